# macOS 11 and later on x86-64, with Zig (its oldest macOS). Built and inspected only.
set(VEXMAR_ZIG_TARGET x86_64-macos.11.0)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEXMAR_NATIVE_ID macos-x86_64)
set(VEXMAR_POINTER_BITS 64)
set(VEXMAR_BYTE_ORDER little)
set(VEXMAR_MACOS_MIN 11.0)
include(${CMAKE_CURRENT_LIST_DIR}/macos-common.cmake)
