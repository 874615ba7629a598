# The end-to-end suite once more, natively built, against the cross-built
# ferrik.exe under Wine: the program's messages end in CR LF, the file's
# bytes still go out as they are.  Windows-only cases (a Windows writer,
# double-byte names) join the suite here.

find_program(FERRIK_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(FERRIK_WINESERVER wineserver64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(FERRIK_LOCALEDEF localedef)
find_program(FERRIK_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(FERRIK_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
foreach(tool FERRIK_WINE FERRIK_WINESERVER FERRIK_LOCALEDEF FERRIK_MINGW_CXX FERRIK_MINGW_OBJDUMP)
  if(NOT ${tool})
    message(FATAL_ERROR "The Wine tests need ${tool}; setup/install-packages.sh test "
                        "installs it")
  endif()
endforeach()

# ferrik.exe is cross-built by the windows-exe preset, so that the tested
# program is built as the windows-exe workflow builds it, in a tree of this
# build's own: windows-exe under this build directory.
include(ExternalProject)
set(windows_dir ${CMAKE_BINARY_DIR}/windows-exe)
ExternalProject_Add(windows_exe
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${windows_dir}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} --preset windows-exe -S <SOURCE_DIR> -B <BINARY_DIR>
                    -DFERRIK_WERROR=${FERRIK_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${windows_dir}/ferrik.exe
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

# The other Windows process of the tests, the writer: a test tool, so it is
# built here, with the same compiler and flags as ferrik.exe, and never by
# the windows-exe preset.
set(win_writer ${CMAKE_CURRENT_BINARY_DIR}/win_writer.exe)
add_custom_command(OUTPUT ${win_writer}
  COMMAND ${FERRIK_MINGW_CXX} -std=c++20 -O2 -Wall -Wextra -Wpedantic
          $<$<BOOL:${FERRIK_WERROR}>:-Werror> -static -static-libgcc -static-libstdc++
          -o ${win_writer} ${tools}/win_writer.cpp -lversion
  DEPENDS ${tools}/win_writer.cpp
  COMMENT "Cross-building win_writer.exe"
  VERBATIM)
add_custom_target(win_writer ALL DEPENDS ${win_writer})

# The real windows.cpp with its system calls failing on request
# (unit/windows_fault_test.cpp), a Windows program of the tests: built here
# like the writer, with the sources of ferrik_core, and run under Wine.
get_target_property(core_sources ferrik_core SOURCES)
list(TRANSFORM core_sources PREPEND ${PROJECT_SOURCE_DIR}/)
set(windows_faults ${CMAKE_CURRENT_BINARY_DIR}/windows_faults.exe)
set(windows_fault_sources ${CMAKE_CURRENT_SOURCE_DIR}/unit/windows_fault_test.cpp
    ${PROJECT_SOURCE_DIR}/platform/windows.cpp ${core_sources})
file(GLOB project_headers ${PROJECT_SOURCE_DIR}/*/*.h)
add_custom_command(OUTPUT ${windows_faults}
  COMMAND ${FERRIK_MINGW_CXX} -std=c++20 -O1 -Wall -Wextra -Wpedantic
          $<$<BOOL:${FERRIK_WERROR}>:-Werror> -static -static-libgcc -static-libstdc++
          -I${PROJECT_SOURCE_DIR} -I${PROJECT_BINARY_DIR}/generated
          -o ${windows_faults} ${windows_fault_sources} -lshell32
  DEPENDS ${windows_fault_sources} ${project_headers}
  COMMENT "Cross-building windows_faults.exe"
  VERBATIM)
add_custom_target(windows_faults ALL DEPENDS ${windows_faults})

target_sources(e2e_tests PRIVATE e2e/windows_test.cpp)
target_compile_definitions(e2e_tests PRIVATE FERRIK_BINARY="${windows_dir}/ferrik.exe")
add_dependencies(e2e_tests windows_exe win_writer)

# A prefix of its own keeps the runs apart from any user's Wine setup.
# Mono, Gecko and the menu builder are never needed and only slow the first
# start.  C.UTF-8 fixes how Wine reads the command line and file names, and
# with it the ANSI code page (1252), whatever the caller's locale.
set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
set(wine_env
  WINEPREFIX=${wine_prefix}
  WINEDEBUG=-all
  "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d"
  LC_ALL=C.UTF-8)
set(ferrik_env ${wine_env}
  FERRIK_RUNNER=${FERRIK_WINE}
  FERRIK_UNDER_TEST=${windows_dir}/ferrik.exe
  FERRIK_WIN_WRITER=${win_writer}
  FERRIK_LINE_END=crlf
  FERRIK_WINE_LOCPATH=${CMAKE_BINARY_DIR}/locale)

# One Wine session for the whole run: the server is started first, kept
# while the tests run, and ended after them.  Each test's own start of Wine
# then takes a fraction of a second, and no server or service started on
# the way holds a test's output pipes open.
add_test(NAME wine.start
  COMMAND sh ${tools}/wine-session.sh start
          ${FERRIK_WINESERVER} ${FERRIK_WINE})
set_tests_properties(wine.start PROPERTIES
  FIXTURES_SETUP wine ENVIRONMENT "${wine_env}" TIMEOUT 600)
add_test(NAME wine.stop
  COMMAND sh ${tools}/wine-session.sh stop ${FERRIK_WINESERVER})
set_tests_properties(wine.stop PROPERTIES
  FIXTURES_CLEANUP wine ENVIRONMENT "${wine_env}" TIMEOUT 60)

add_test(NAME wine.faults COMMAND env ${wine_env} ${FERRIK_WINE} ${windows_faults})
set_tests_properties(wine.faults PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)

# The Japanese, Russian and German locales that make Wine use code pages
# 932, 1251 and 1252, compiled into the build tree: nothing is installed on
# the machine.
add_test(NAME wine.locale
  COMMAND sh ${tools}/wine-session.sh locale ${CMAKE_BINARY_DIR}/locale)
set_tests_properties(wine.locale PROPERTIES FIXTURES_SETUP wine)

# gtest_discover_tests would split the environment list at its semicolons,
# so each discovered test gets it through `env` as the executor.
set_property(TARGET e2e_tests PROPERTY CROSSCOMPILING_EMULATOR env ${ferrik_env})
# Alone on the machine (label alone, as in tests/CMakeLists.txt), and also
# rotations 0.7 s apart, each new file 300 ms after the rename that
# replaced log.1 (tests/e2e/windows_test.cpp).
set(alone ${alone_tests}:*RotationsRenamingTheLogOverTheLastOne*)
gtest_discover_tests(e2e_tests TEST_PREFIX wine. NO_PRETTY_VALUES TEST_FILTER -${alone}:${long_tests}
  PROPERTIES TIMEOUT 180 FIXTURES_REQUIRED wine)
gtest_discover_tests(e2e_tests TEST_PREFIX wine. NO_PRETTY_VALUES TEST_FILTER ${long_tests}
  PROPERTIES TIMEOUT 180 FIXTURES_REQUIRED wine COST 1000)
gtest_discover_tests(e2e_tests TEST_PREFIX wine. NO_PRETTY_VALUES TEST_FILTER ${alone}-${busiest_test}
  PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine LABELS alone)
gtest_discover_tests(e2e_tests TEST_PREFIX wine. NO_PRETTY_VALUES TEST_FILTER ${busiest_test}
  PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED wine RUN_SERIAL ON LABELS alone)

# The zip for Windows users, made from the cross-build tree and run as
# README.txt says in a fresh prefix of its own (tests/zip.sh): it needs no
# session, and keeps its own server apart from the session's.
add_test(NAME wine.zip
  COMMAND bash ${tools}/zip.sh ${CMAKE_CPACK_COMMAND} ${windows_dir}
          ${PROJECT_VERSION} ${FERRIK_WINE} ${FERRIK_WINESERVER} ${FERRIK_MINGW_OBJDUMP}
          ${win_writer} $<TARGET_FILE:print_texts>)
set_tests_properties(wine.zip PROPERTIES ENVIRONMENT LC_ALL=C.UTF-8 TIMEOUT 600)
