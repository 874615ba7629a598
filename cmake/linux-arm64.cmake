# Cross-builds for Linux on arm64 (64-bit, little-endian), run under
# qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(FERRIK_ARCH arm64)
set(ferrik_triple aarch64-linux-gnu)
set(ferrik_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
