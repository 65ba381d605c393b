# aarch64-linux-gnu: Linux, 64-bit pointers, little-endian. Compiler: Debian's g++-aarch64-linux-gnu.
set(VEXMAR_TRIPLE aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VEXMAR_NATIVE_ID linux-aarch64)
set(VEXMAR_POINTER_BITS 64)
set(VEXMAR_BYTE_ORDER little)
set(VEXMAR_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
