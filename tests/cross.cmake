# The tests of a tree cross-built for another architecture (the presets
# cross-arm64 and cross-s390x, with the toolchain files cmake/linux-*.cmake),
# run under qemu-user: every unit and fault test, and, where
# FERRIK_CROSS_E2E is on (s390x, whose byte order differs), the end-to-end
# tests that need no terminal.  Each binary runs whole, or in a few shards, under
# one emulator each: started once per case, the emulator would take longer
# than the cases.  The tests are named after the architecture
# (arm64.unit_tests, s390x.e2e_tests.2_of_4).  Included from
# tests/CMakeLists.txt.

set(qemu ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME ${FERRIK_ARCH}.unit_tests COMMAND ${qemu} $<TARGET_FILE:unit_tests>)
add_test(NAME ${FERRIK_ARCH}.fault_tests COMMAND ${qemu} $<TARGET_FILE:fault_tests>)
if(NOT FERRIK_CROSS_E2E)
  set_target_properties(e2e_tests PROPERTIES EXCLUDE_FROM_ALL ON)
  return()
endif()

# The C.UTF-8 locale in the target's byte order, for LOCPATH: the machine's
# own locale files are in its byte order, which the target's C library
# refuses when the two differ.
if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
  set(byte_order --big-endian)
else()
  set(byte_order --little-endian)
endif()
set(locales ${CMAKE_CURRENT_BINARY_DIR}/locale)
file(MAKE_DIRECTORY ${locales})
add_test(NAME ${FERRIK_ARCH}.locale
         COMMAND localedef ${byte_order} -i C -f UTF-8 ${locales}/C.UTF-8)
set_tests_properties(${FERRIK_ARCH}.locale PROPERTIES FIXTURES_SETUP locale)

# ferrik under the emulator too (FERRIK_RUNNER).  Left out: what a person
# sees in a terminal (tmux); the busy writers of FollowKeepup and
# FollowStall, which take a minute under the emulator and try the
# follower's pace, not the machine's byte order; iconv, whose modules for the target are not installed;
# and the unreadable file, which is run as another user without the runner.
set(left_out Terminal.*:*FollowKeepup*:*FollowStall*:Utf16.AnotherEncodingGoesThroughIconv
             :BadInput.UnreadableFileIsReportedAsSuch)
string(REPLACE ";" "" left_out "${left_out}")
set(shards 4)
foreach(shard RANGE 1 ${shards})
  math(EXPR index "${shard} - 1")
  set(name ${FERRIK_ARCH}.e2e_tests.${shard}_of_${shards})
  add_test(NAME ${name} COMMAND ${qemu} $<TARGET_FILE:e2e_tests> --gtest_filter=-${left_out})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 FIXTURES_REQUIRED locale ENVIRONMENT
    "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};FERRIK_RUNNER=${FERRIK_QEMU};QEMU_LD_PREFIX=${FERRIK_QEMU_ROOT};LOCPATH=${locales}")
endforeach()
