# Fails when a file of a layer includes what its layer may not use: a Qt
# module it does not link, named through the module's folder
# (<QtWidgets/QWidget>, <QtNetwork>, or from the system's include folder as
# <qt6/QtWidgets/QWidget>), which the include path alone cannot
# stop because every module's folder sits under the one Qt include folder;
# or a header reached by a relative path ("../screens/x.h") past the
# layer's own include root.
#
# cmake -DLAYER=core -DSOURCES=a.cpp;b.h -DFORBIDDEN_MODULES=QtWidgets;...
#       -DSTAMP=file -P check_layer_includes.cmake
set(offences "")
foreach(source IN LISTS SOURCES)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" target "${line}")
    set(wrong FALSE)
    if(target MATCHES "(^|/)\\.\\./")
      set(wrong TRUE)
    endif()
    foreach(module IN LISTS FORBIDDEN_MODULES)
      if(target MATCHES "^(qt6/)?${module}(/|$)")
        set(wrong TRUE)
      endif()
    endforeach()
    if(wrong)
      string(APPEND offences "\n  ${source}: #include ${target}")
    endif()
  endforeach()
endforeach()
if(offences)
  message(FATAL_ERROR "${LAYER}/ includes what its layer may not use:${offences}")
endif()
file(TOUCH ${STAMP})
