# Cross-builds for Linux on s390x (64-bit, big-endian), run under
# qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(FERRIK_ARCH s390x)
set(ferrik_triple s390x-linux-gnu)
set(ferrik_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
