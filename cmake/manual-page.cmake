# The manual page for one system, made from its one source: the lines after a line `.\" unix` or
# `.\" windows` are that system's page's alone, up to the next such line or `.\" both`, after which
# the lines are both pages' again. The marks themselves are in neither page. The project's version
# is filled in, as configure_file fills it in. As a script, it makes the page of SYSTEM from SOURCE
# as PAGE, with PROJECT_VERSION: cmake -D SOURCE=... -D SYSTEM=windows -D PAGE=... -D
# PROJECT_VERSION=1.0 -P cmake/manual-page.cmake.
function(repdigit_manual_page source system page)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endif()
  file(READ ${source} text)
  # Each mark as one character that no page holds, so that a block runs up to the next.
  string(ASCII 1 mark)
  foreach(kind IN ITEMS unix windows both)
    string(REPLACE "\n.\\\" ${kind}\n" "\n${mark}${kind}\n" text "${text}")
  endforeach()
  foreach(other IN ITEMS unix windows)
    if(NOT other STREQUAL system)
      string(REGEX REPLACE "${mark}${other}\n[^${mark}]*" "" text "${text}")
    endif()
  endforeach()
  string(REGEX REPLACE "${mark}[a-z]+\n" "" text "${text}")
  file(CONFIGURE OUTPUT ${page} CONTENT "${text}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  repdigit_manual_page(${SOURCE} ${SYSTEM} ${PAGE})
endif()
