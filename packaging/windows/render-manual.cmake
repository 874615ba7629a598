# Renders the manual page PAGE with GROFF as plain UTF-8 text with CR LF
# line ends into OUTPUT: no bold, underline or overstrike, which Windows'
# text tools would show as stray characters.  Debian's groff renders \- as
# the ASCII hyphen-minus, so that options can be copied as they stand.
#   cmake -DGROFF=... -DPAGE=... -DOUTPUT=... -P render-manual.cmake
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-cbou ${PAGE}
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "groff could not render ${PAGE} (${status}): ${errors}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
