# cmake -DCHECK=<cmake/LayerCheck.cmake> -DWORK=<scratch folder> -P LayerCheckTest.cmake
# The layer check on small trees: clean ones pass, and each hole fails with its own reason.
cmake_minimum_required(VERSION 3.25)

set(_failures)

# check(<name> <expect: pass|fail> <reason or ""> <file> <text> [<file> <text>...])
function(check name expect reason)
  set(_root ${WORK}/${name})
  file(REMOVE_RECURSE ${_root})
  file(WRITE ${_root}/src/app/UrlCommand.hpp "#pragma once\n")
  file(WRITE ${_root}/src/ui/Brand.hpp "#pragma once\n")
  file(WRITE ${_root}/src/platform/SafeName.cpp "#include \"platform/SafeName.hpp\"\n")
  file(WRITE ${_root}/src/platform/x11/X11Window.hpp "#pragma once\n#include <xcb/xcb.h>\n")
  set(_pairs ${ARGN})
  while(_pairs)
    list(POP_FRONT _pairs _file _text)
    file(WRITE ${_root}/${_file} "${_text}\n")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${_root} -DCORE=platform/SafeName.cpp -P ${CHECK}
    RESULT_VARIABLE _result ERROR_VARIABLE _err OUTPUT_QUIET)
  if(expect STREQUAL "pass" AND NOT _result EQUAL 0)
    set(_failures ${_failures} "${name}: should pass, failed with: ${_err}" PARENT_SCOPE)
  elseif(expect STREQUAL "fail" AND (_result EQUAL 0 OR NOT _err MATCHES "${reason}"))
    set(_failures ${_failures} "${name}: should fail with \"${reason}\", gave ${_result}: ${_err}" PARENT_SCOPE)
  endif()
endfunction()

check(clean pass ""
  src/ui/Brand.cpp "#include \"ui/Brand.hpp\"\n#include \"app/UrlCommand.hpp\"\n#include <QWidget>"
  src/platform/x11/X11Window.cpp "#include \"../SafeName.hpp\"\n#include \"platform/x11/X11Window.hpp\""
  tests/platform/X11WindowX11Test.cpp "#include <xcb/xcb.h>\n#include \"platform/x11/X11Window.hpp\""
  tests/desktop/Matrix.cpp "#include <X11/Xlib.h>"
  src/platform/SafeName.hpp "#include <QtCore/QString>")
check(climbing fail "climbs out of src/ui" src/ui/Brand.cpp "#include \"../app/UrlCommand.hpp\"")
check(climbing_through_a_layer fail "climbs out of src/ui" src/ui/Brand.cpp "#include \"ui/../app/UrlCommand.hpp\"")
check(climbing_far fail "climbs out of src/platform" src/platform/x11/X11Window.cpp "#include \"../../app/UrlCommand.hpp\"")
check(absolute fail "an absolute path" src/ui/Brand.cpp "#include \"/usr/include/stdio.h\"")
check(xcb_in_ui fail "the display system" src/ui/Brand.cpp "#include <xcb/xcb.h>")
check(xlib_in_ui fail "the display system" src/ui/Brand.cpp "#  include <X11/Xlib.h>")
check(x11_header_in_ui fail "the display system" src/ui/Brand.cpp "#include \"platform/x11/X11Window.hpp\"")
check(x11_beside_in_platform fail "the display system" src/platform/Tray.cpp "#include \"x11/X11Window.hpp\"")
check(xcb_in_an_offscreen_test fail "the display system" tests/ui/BrandTest.cpp "#include <xcb/xcb.h>")
check(gui_in_the_records fail "link Qt Core alone" src/platform/SafeName.cpp "#include <QtGui/QColor>")

if(_failures)
  list(JOIN _failures "\n" _text)
  message(FATAL_ERROR "${_text}")
endif()
