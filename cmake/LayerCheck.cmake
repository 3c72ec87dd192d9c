# cmake -DROOT=<source dir> [-DCORE=<sources under src/, joined by |>] [-DSTAMP=<file>] -P LayerCheck.cmake
# Fails on an include that the layers' include paths cannot stop:
# - in src/, a path with ".." that leaves the including file's layer folder (or an absolute path);
# - the display system's headers (xcb, Xlib) and platform/x11/ headers anywhere but src/platform/x11/ and the tests
#   that run on a real server (tests/desktop/, files named *X11* or *Xvfb*);
# - in the records and readers that link Qt Core alone (CORE: their sources), a header of another Qt module.
# STAMP is touched when all is well, so the build runs this again only when a source changes.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "LayerCheck: ROOT not given")
endif()

set(_faults)
macro(_fault file text why)
  file(RELATIVE_PATH _rel ${ROOT} ${file})
  list(APPEND _faults "${_rel}: #include ${text}: ${why}")
endmacro()

set(_core_files)
string(REPLACE "|" ";" CORE "${CORE}")
foreach(_src IN LISTS CORE)
  string(REGEX REPLACE "\\.cpp$" "" _base ${ROOT}/src/${_src})
  list(APPEND _core_files ${_base}.cpp ${_base}.hpp)
endforeach()

file(GLOB_RECURSE _files ${ROOT}/src/*.cpp ${ROOT}/src/*.hpp ${ROOT}/tests/*.cpp ${ROOT}/tests/*.hpp
  ${ROOT}/bench/*.cpp ${ROOT}/bench/*.hpp ${ROOT}/tools/*.cpp ${ROOT}/tools/*.hpp)
foreach(_file IN LISTS _files)
  file(RELATIVE_PATH _rel ${ROOT} ${_file})
  get_filename_component(_dir ${_file} DIRECTORY)
  get_filename_component(_name ${_file} NAME)
  set(_layer "")
  set(_layer_dir "")
  if(_rel MATCHES "^src/([^/]+)/")
    set(_layer ${CMAKE_MATCH_1})
    set(_layer_dir ${ROOT}/src/${_layer})
  endif()
  set(_x11_allowed FALSE)
  if(_rel MATCHES "^src/platform/x11/" OR _rel MATCHES "^tests/desktop/"
     OR (_rel MATCHES "^tests/" AND _name MATCHES "X11|Xvfb"))
    set(_x11_allowed TRUE)
  endif()

  file(STRINGS ${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(_line IN LISTS _lines)
    if(NOT _line MATCHES "include[ \t]*([<\"])([^>\"]*)[>\"]")
      continue()
    endif()
    set(_quote ${CMAKE_MATCH_1})
    set(_path ${CMAKE_MATCH_2})
    if(_quote STREQUAL "<")
      set(_text "<${_path}>")
    else()
      set(_text "\"${_path}\"")
    endif()

    # Where a quoted include lands when it is found beside the including file.
    set(_beside "")
    if(_quote STREQUAL "\"")
      cmake_path(ABSOLUTE_PATH _path BASE_DIRECTORY ${_dir} NORMALIZE OUTPUT_VARIABLE _beside)
    endif()

    if(_layer_dir)
      if(IS_ABSOLUTE "${_path}")
        _fault(${_file} "${_text}" "an absolute path")
      elseif(_path MATCHES "(^|/)\\.\\.(/|$)")
        cmake_path(IS_PREFIX _layer_dir "${_beside}" NORMALIZE _inside)
        if(_quote STREQUAL "<" OR NOT EXISTS "${_beside}" OR NOT _inside)
          _fault(${_file} "${_text}" "climbs out of src/${_layer} (a lower layer is included as \"layer/File.hpp\")")
        endif()
      endif()
    endif()

    if(NOT _x11_allowed)
      set(_x11 FALSE)
      if(_path MATCHES "^(xcb|X11)/" OR _path MATCHES "(^|/)platform/x11/")
        set(_x11 TRUE)
      elseif(_beside AND EXISTS "${_beside}")
        file(RELATIVE_PATH _landed ${ROOT} ${_beside})
        if(_landed MATCHES "^src/platform/x11/")
          set(_x11 TRUE)
        endif()
      endif()
      if(_x11)
        _fault(${_file} "${_text}" "the display system is reached through src/platform/x11/ alone")
      endif()
    endif()

    if(_file IN_LIST _core_files AND _path MATCHES "^Qt([A-Za-z]+)/" AND NOT CMAKE_MATCH_1 STREQUAL "Core")
      _fault(${_file} "${_text}" "the records and readers link Qt Core alone")
    endif()
  endforeach()
endforeach()

if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "Layer check failed:\n  ${_text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
