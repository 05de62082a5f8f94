# The build's include check of the layers, run over a table of include lines:
# each case is written to a file of its own and checked as a file of a layer
# that may not use Qt Widgets or Qt Network.
#
# cmake -DCHECK=check_layer_includes.cmake -DWORK=folder -P tst_layer_includes.cmake
cmake_minimum_required(VERSION 3.25)

set(refused
  "<QtWidgets/QWidget>"
  "<QtWidgets>"
  "<qt6/QtWidgets/QWidget>"
  "<qt6/QtWidgets>"
  "<QtNetwork/QNetworkReply>"
  "\"../screens/home_shell.h\""
  "<core/../screens/home_shell.h>")
set(allowed
  "<QtCore/QString>"
  "<qt6/QtCore/QString>"
  "<QString>"
  "<QtWidgetsLike/header.h>"
  "\"core/value.h\"")

file(MAKE_DIRECTORY ${WORK})
set(failures "")
set(index 0)
foreach(kind IN ITEMS refused allowed)
  foreach(include IN LISTS ${kind})
    math(EXPR index "${index} + 1")
    set(source ${WORK}/case_${index}.cpp)
    file(WRITE ${source} "#include ${include}\n")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -DLAYER=core -DSOURCES=${source}
              -DFORBIDDEN_MODULES=QtWidgets\;QtNetwork -DSTAMP=${WORK}/stamp_${index}
              -P ${CHECK}
      RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(kind STREQUAL "refused" AND result EQUAL 0)
      string(APPEND failures "\n  passed, should be refused: #include ${include}")
    elseif(kind STREQUAL "allowed" AND NOT result EQUAL 0)
      string(APPEND failures "\n  refused, should pass: #include ${include}")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "The layer include check is wrong:${failures}")
endif()
message(STATUS "${index} include lines checked")
