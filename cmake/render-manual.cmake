# The manual page PAGE as plain text in TEXT, as Windows reads text: mandoc's ASCII rendering
# without its overstrikes (bold and underline as a terminal shows them), lines ending in CR LF.
if(NOT MANDOC)
  message(FATAL_ERROR "repdigit.txt, the manual in the Windows zip, is rendered with mandoc, "
                      "which is not installed: install it (apt install mandoc) and build again")
endif()
execute_process(COMMAND ${MANDOC} -T ascii ${PAGE} OUTPUT_VARIABLE text RESULT_VARIABLE status
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR text STREQUAL "")
  message(FATAL_ERROR "mandoc -T ascii ${PAGE} failed (${status}): ${errors}")
endif()
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
