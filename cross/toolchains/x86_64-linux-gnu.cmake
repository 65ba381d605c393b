# The build machine itself: x86-64 Linux, 64-bit pointers, little-endian.
# Not a cross build; this file only gives the matrix the same variables as
# the cross targets.
set(CMAKE_C_COMPILER   gcc)
set(CMAKE_CXX_COMPILER g++)
set(VEXMAR_NATIVE_ID linux-x86_64)
set(VEXMAR_POINTER_BITS 64)
set(VEXMAR_BYTE_ORDER little)
