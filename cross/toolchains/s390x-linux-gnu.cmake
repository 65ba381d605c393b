# s390x-linux-gnu: Linux, 64-bit pointers, big-endian. Compiler: Debian's g++-s390x-linux-gnu.
set(VEXMAR_TRIPLE s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VEXMAR_NATIVE_ID linux-s390x)
set(VEXMAR_POINTER_BITS 64)
set(VEXMAR_BYTE_ORDER big)
set(VEXMAR_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
