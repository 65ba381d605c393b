# powerpc-linux-gnu: Linux, 32-bit pointers, big-endian. Compiler: Debian's g++-powerpc-linux-gnu.
set(VEXMAR_TRIPLE powerpc-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc)
set(VEXMAR_NATIVE_ID linux-ppc)
set(VEXMAR_POINTER_BITS 32)
set(VEXMAR_BYTE_ORDER big)
set(VEXMAR_QEMU qemu-ppc-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-common.cmake)
