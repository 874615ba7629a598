# What the Windows build installs, and the zip that CPack's ZIP generator
# makes of it for Windows users (`cpack --preset windows-zip`, or `cmake
# --workflow --preset windows-zip` from a clean tree): ferrik-VERSION-win64.zip
# holding a folder ferrik-VERSION-win64 with ferrik.exe (stripped of its
# debug sections), README.txt, LICENSE.txt and the manual as text, and
# beside the zip its SHA-256 as sha256sum writes it.  The texts have CR LF
# line ends, as Windows' own tools expect.

set(zip_docs ${PROJECT_BINARY_DIR}/zip)
# The banner's length, which README.txt tells how to drop.
string(LENGTH "ferrik ${PROJECT_VERSION}\r\n" FERRIK_BANNER_BYTES)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${zip_docs}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${zip_docs}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# The manual page's source rendered by groff as the Windows build's manual,
# in plain ASCII text (packaging/windows/render-manual.cmake).
find_program(FERRIK_GROFF groff)
if(NOT FERRIK_GROFF)
  message(FATAL_ERROR "The Windows build renders its manual with groff (package groff-base); "
                      "setup/install-packages.sh build installs it")
endif()
add_custom_command(OUTPUT ${zip_docs}/ferrik-manual.txt
  COMMAND ${CMAKE_COMMAND} -DGROFF=${FERRIK_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/doc/ferrik.1
          -DOUTPUT=${zip_docs}/ferrik-manual.txt
          -P ${PROJECT_SOURCE_DIR}/packaging/windows/render-manual.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/ferrik.1 ${PROJECT_SOURCE_DIR}/packaging/windows/render-manual.cmake
  VERBATIM)
add_custom_target(windows_manual ALL DEPENDS ${zip_docs}/ferrik-manual.txt)

install(TARGETS ferrik RUNTIME DESTINATION .)
install(FILES ${zip_docs}/README.txt ${zip_docs}/LICENSE.txt ${zip_docs}/ferrik-manual.txt
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ferrik)
set(CPACK_PACKAGE_VENDOR "ferrik developers")
set(CPACK_PACKAGE_FILE_NAME ferrik-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

include(CPack)
