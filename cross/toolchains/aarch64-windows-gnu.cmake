# Windows on arm64, with Zig (mingw-w64's headers and import libraries). Built and inspected
# only: no arm64 Windows or wine here.
set(VEXMAR_ZIG_TARGET aarch64-windows-gnu)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(VEXMAR_NATIVE_ID windows-aarch64)
set(VEXMAR_POINTER_BITS 64)
set(VEXMAR_BYTE_ORDER little)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
