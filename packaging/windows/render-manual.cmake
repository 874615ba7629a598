# Renders the manual page PAGE with GROFF as the Windows build's manual:
# with the register W set to 1, so that the page's Windows text takes the
# place of its POSIX text, as plain ASCII with CR LF line ends into OUTPUT.
# ASCII, since Notepad and `type` show it the same in every code page; no
# bold, underline or overstrike, which Windows' text tools would show as
# stray characters.  Debian's groff renders \- as the ASCII hyphen-minus,
# so that options can be copied as they stand.
#   cmake -DGROFF=... -DPAGE=... -DOUTPUT=... -P render-manual.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -rW1 -P-cbou ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (${status}): ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
