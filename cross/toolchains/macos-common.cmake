# Shared part of the macOS toolchains. The library is found by its file name alone (@rpath in
# its install name), never by the folder it was built in.
set(CMAKE_INSTALL_NAME_DIR @rpath)
set(CMAKE_BUILD_WITH_INSTALL_NAME_DIR ON)
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
