# cmake -DHEADERS=<dir> -DSOURCE=<file> -P CheckJniHeaders.cmake
#
# Fails when a header that javac -h wrote into HEADERS (one per class with natives) is not included
# by SOURCE: the compiler checks a native's definition against its Java declaration only through
# the generated header, so a class whose header is left out would have unchecked natives.
file(GLOB headers RELATIVE ${HEADERS} ${HEADERS}/vexmar_*.h)
file(STRINGS ${SOURCE} includes REGEX "^#include \"vexmar_[A-Za-z0-9_]+\\.h\"")
set(missing)
foreach(header ${headers})
  if(NOT "${includes}" MATCHES "#include \"${header}\"")
    list(APPEND missing ${header})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${SOURCE} does not include the generated JNI headers ${missing}: "
    "its natives would not be checked against their Java declarations")
endif()
