# 64-bit Windows on x86-64 with Debian's g++-mingw-w64-x86-64; tests run under wine64.
set(VEXMAR_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
# The loader's name for os.name "Windows ..." and os.arch "amd64".
set(VEXMAR_NATIVE_ID windows-x86_64)
set(VEXMAR_POINTER_BITS 64)
set(VEXMAR_BYTE_ORDER little)
set(VEXMAR_WINE win64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-common.cmake)
