# Shared part of the Windows cross toolchains (Debian's mingw-w64). The including file sets
# VEXMAR_TRIPLE, CMAKE_SYSTEM_PROCESSOR, VEXMAR_NATIVE_ID, VEXMAR_POINTER_BITS, VEXMAR_BYTE_ORDER and VEXMAR_WINE
# (win32 or win64: the kind of wine prefix the tests run in).
# The posix thread model gives the full C++11 thread library (std::mutex, std::call_once);
# winpthread is linked statically like libgcc and libstdc++.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER   ${VEXMAR_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXMAR_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VEXMAR_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VEXMAR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../win32/wine-run.sh ${VEXMAR_WINE})
