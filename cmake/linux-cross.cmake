# Cross-builds for Linux on another Debian architecture with Debian's cross
# compiler (package g++-TRIPLE), and runs what it built under qemu-user with
# the target's library root (/usr/TRIPLE, from the cross compiler's
# libc6-dev-ARCH-cross).  Included by each architecture's toolchain file,
# which sets ferrik_triple and ferrik_qemu first.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${ferrik_triple}-gcc)
set(CMAKE_CXX_COMPILER ${ferrik_triple}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ferrik_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest, and gtest_discover_tests at build time, run the target's programs
# through this; the tests that start ferrik themselves take the emulator
# from FERRIK_QEMU and the library root from QEMU_LD_PREFIX.
set(FERRIK_QEMU /usr/bin/${ferrik_qemu})
set(FERRIK_QEMU_ROOT /usr/${ferrik_triple})
set(CMAKE_CROSSCOMPILING_EMULATOR ${FERRIK_QEMU} -L ${FERRIK_QEMU_ROOT})
