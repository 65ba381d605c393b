# Linux with musl libc (Alpine) on x86-64, with Zig. The fake JNI host runs natively through
# Debian's musl loader.
set(VEXMAR_ZIG_TARGET x86_64-linux-musl)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEXMAR_NATIVE_ID linux-musl-x86_64)
set(VEXMAR_POINTER_BITS 64)
set(VEXMAR_BYTE_ORDER little)
set(VEXMAR_LIBC musl)
set(VEXMAR_MUSL_LIBC /usr/lib/x86_64-linux-musl/libc.so)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
