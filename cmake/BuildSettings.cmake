# Settings of the build, handed to the code through one generated header.
set(VELMORA_CATALOG_ROOT "https://catalog.velmora.app/v1/" CACHE STRING "Root address of the catalog host")
set(VELMORA_CORD_FOLDER "cords" CACHE STRING "Remote folder of bead pictures on the catalog host")
set(VELMORA_SOUND_FOLDER "sounds" CACHE STRING "Remote folder of sounds on the catalog host")
set(VELMORA_WEBSITE_BASE "https://velmora.app/" CACHE STRING "Website base address; the update feed lies under it")
set(VELMORA_SUPPORT_MAIL "charms@velmora.app" CACHE STRING "Address that charm suggestions are mailed to")
set(VELMORA_WEBMAIL_COMPOSE "https://mail.google.com/mail/" CACHE STRING "Web-mail compose page")
set(VELMORA_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key (hex) that signs releases; empty disables installs")

string(TOLOWER "${CMAKE_BUILD_TYPE}" _velmora_build_type)
if(VELMORA_CATALOG_ROOT MATCHES "^https://[^/]+")
  # always fine
elseif(NOT _velmora_build_type STREQUAL "release"
       AND VELMORA_CATALOG_ROOT MATCHES "^http://(localhost|127\\.0\\.0\\.1):[0-9]+/")
  # the local catalog host of `make run`
else()
  message(FATAL_ERROR "VELMORA_CATALOG_ROOT must be an https address (debug builds also take http://localhost:PORT/): ${VELMORA_CATALOG_ROOT}")
endif()
if(NOT VELMORA_CATALOG_ROOT MATCHES "/$")
  set(VELMORA_CATALOG_ROOT "${VELMORA_CATALOG_ROOT}/" CACHE STRING "Root address of the catalog host" FORCE)
endif()
foreach(_folder VELMORA_CORD_FOLDER VELMORA_SOUND_FOLDER)
  if(NOT ${_folder} MATCHES "^[A-Za-z0-9_-]+$")
    message(FATAL_ERROR "${_folder} must be one path component: ${${_folder}}")
  endif()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildConfig.hpp.in ${CMAKE_BINARY_DIR}/generated/velmora/BuildConfig.hpp @ONLY)
