# Shared part of the Linux cross toolchains. The including file sets
# VEXMAR_TRIPLE, CMAKE_SYSTEM_PROCESSOR, VEXMAR_NATIVE_ID and VEXMAR_QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER   ${VEXMAR_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VEXMAR_TRIPLE}-g++)
# Debian's cross toolchains keep the target's libc and libstdc++ here.
set(VEXMAR_SYSROOT /usr/${VEXMAR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${VEXMAR_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Target programs built here (tests) run under user-mode qemu with the sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXMAR_QEMU} -L ${VEXMAR_SYSROOT})
