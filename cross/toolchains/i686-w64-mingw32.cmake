# 32-bit Windows on x86 with Debian's g++-mingw-w64-i686; tests run under wine.
# The posix thread model gives the full C++11 thread library (std::mutex,
# std::call_once); winpthread is linked statically like libgcc and libstdc++.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VEXMAR_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER   i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(VEXMAR_NATIVE_ID windows-x86)
set(VEXMAR_POINTER_BITS 32)
set(VEXMAR_BYTE_ORDER little)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../win32/wine-run.sh win32)
