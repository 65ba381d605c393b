# i686-linux-gnu: Linux, 32-bit pointers, little-endian. Compiler: Debian's g++-i686-linux-gnu.
set(VEXMAR_TRIPLE i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VEXMAR_NATIVE_ID linux-x86)
set(VEXMAR_POINTER_BITS 32)
set(VEXMAR_BYTE_ORDER little)
set(VEXMAR_QEMU qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
