# 32-bit Windows on x86 with Debian's g++-mingw-w64-i686; tests run under wine.
set(VEXMAR_TRIPLE i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VEXMAR_NATIVE_ID windows-x86)
set(VEXMAR_POINTER_BITS 32)
set(VEXMAR_BYTE_ORDER little)
set(VEXMAR_WINE win32)
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
