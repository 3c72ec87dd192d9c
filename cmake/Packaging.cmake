# The Debian package (`make package`, or `cpack -G DEB` in a build folder) and `uninstall`, which removes what
# the last `cmake --install` of this build folder put in place.
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velmora <${VELMORA_SUPPORT_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "charm on a cord that swings from the top of the screen")
# Lines of at most 80 characters, as Debian's tools read them.
set(CPACK_PACKAGE_DESCRIPTION "Velmora hangs a small charm on the desktop: a pendant on a cord that
drops from the top edge of the screen, swings under a rope simulation and
can be grabbed, thrown, poked and nudged. A tray icon opens a panel to
choose charms, and velmora: links and two global hot keys reach it from
anywhere.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELMORA_WEBSITE_BASE})
# Depends are read off the built binary by dpkg-shlibdeps; the Qt plugins it loads at run time are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

# Debian's own documents of the package: the copyright file and the changelog, made from the version.
set(_doc ${CMAKE_BINARY_DIR}/share/doc/velmora)
string(TIMESTAMP _changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(CONFIGURE OUTPUT ${_doc}/changelog CONTENT
"velmora (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_PACKAGE_CONTACT}  ${_changelog_date}
")
add_custom_command(OUTPUT ${_doc}/changelog.gz
  COMMAND gzip -9nkf ${_doc}/changelog
  DEPENDS ${_doc}/changelog
  VERBATIM)
# The manual page says what `velmora --help` says.
set(_man ${CMAKE_BINARY_DIR}/share/man/man1)
add_custom_command(OUTPUT ${_man}/velmora.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_man}
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" gzip ${PROJECT_SOURCE_DIR}/resources/debian/velmora.1 ${_man}/velmora.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/debian/velmora.1
  VERBATIM)
add_custom_target(velmora_package_docs ALL DEPENDS ${_doc}/changelog.gz ${_man}/velmora.1.gz)
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${_doc}/changelog.gz DESTINATION share/doc/velmora)
install(FILES ${_man}/velmora.1.gz DESTINATION share/man/man1)

configure_file(${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake.in ${CMAKE_BINARY_DIR}/cmake_uninstall.cmake @ONLY)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DVELMORA_MANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt -P ${CMAKE_BINARY_DIR}/cmake_uninstall.cmake
  COMMENT "Removing what the last install put in place"
  VERBATIM)
