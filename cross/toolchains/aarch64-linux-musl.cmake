# Linux with musl libc (Alpine) on aarch64, with Zig. The fake JNI host runs under qemu-aarch64
# with Debian's arm64 musl as its root.
set(VEXMAR_ZIG_TARGET aarch64-linux-musl)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VEXMAR_NATIVE_ID linux-musl-aarch64)
set(VEXMAR_POINTER_BITS 64)
set(VEXMAR_BYTE_ORDER little)
set(VEXMAR_LIBC musl)
set(VEXMAR_MUSL_LIBC /usr/lib/aarch64-linux-musl/libc.so)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
