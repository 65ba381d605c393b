# macOS 11 and later on arm64 (Apple silicon), with Zig. Built and inspected only: no macOS here.
set(VEXMAR_ZIG_TARGET aarch64-macos.11.0)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(VEXMAR_NATIVE_ID macos-aarch64)
set(VEXMAR_POINTER_BITS 64)
set(VEXMAR_BYTE_ORDER little)
set(VEXMAR_MACOS_MIN 11.0)
include(${CMAKE_CURRENT_LIST_DIR}/macos-common.cmake)
