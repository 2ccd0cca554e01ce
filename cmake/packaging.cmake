# What is installed, and the packages CPack makes of it: a .deb on Linux, with a .tar.gz for this
# machine's own architecture, and a .zip on Windows. Every package rebuilds bit for bit (see packaging/cpack-options.cmake.in).

set(REPDIGIT_MAINTAINER "The repdigit authors <repdigit@example.org>"
    CACHE STRING "The maintainer named in the packages: a placeholder, to be replaced when publishing")

set(CPACK_PACKAGE_NAME repdigit)
set(CPACK_PACKAGE_VENDOR "The repdigit authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "first multiple of a number whose decimal digits are all the same")
# Wrapped as Debian's control files want it; a line that is only "." is an empty one.
set(CPACK_PACKAGE_DESCRIPTION [[repdigit reads a whole number N from input.txt in the current directory
and writes to output.txt there the digit and the number of digits of the
first multiple of N (N, 2N, 3N, ...) whose decimal digits are all one and
the same digit, or Impossible when there is none: N itself is always tried,
and every further multiple only while it does not exceed 999,999,999.
.
For N = 12 the answer is 444, the 37th multiple, so output.txt holds 4 3.
The line ends in CR LF, as text files do on Windows.]])
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

# The packages' time stamps: the date of the latest changelog entry, as Debian's own tools take
# it, unless SOURCE_DATE_EPOCH is given when the packages are made.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.in changelog_dates REGEX "^ -- .*  ")
list(GET changelog_dates 0 latest)
string(REGEX REPLACE "^ -- .*  " "" latest "${latest}")
execute_process(COMMAND date -u -d "${latest}" +%s OUTPUT_VARIABLE CPACK_REPDIGIT_SOURCE_DATE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_REPDIGIT_BINARY_DIR ${PROJECT_BINARY_DIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack-options.cmake.in
               ${PROJECT_BINARY_DIR}/packaging/cpack-options.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/cpack-options.cmake)

# The manual page with the project's version filled in, for each system: the Unix one is what
# `man -l build/packaging/repdigit.1` reads and what the .deb holds; the Windows one, whose examples
# are cmd's and PowerShell's, is rendered as text for the zips. Both are made in every build, so
# that the tests check both.
include(${PROJECT_SOURCE_DIR}/cmake/manual-page.cmake)
set(packaging ${PROJECT_BINARY_DIR}/packaging)
repdigit_manual_page(${PROJECT_SOURCE_DIR}/doc/repdigit.1.in unix ${packaging}/repdigit.1)
repdigit_manual_page(${PROJECT_SOURCE_DIR}/doc/repdigit.1.in windows
                     ${packaging}/repdigit-windows.1)

if(WIN32)
  # The files that `cmake --install` takes from the build, for the check below.
  set(built_files $<TARGET_FILE:repdigit> ${packaging}/repdigit.txt)
else()
  set(built_files $<TARGET_FILE:repdigit> ${packaging}/repdigit.1.gz ${packaging}/changelog.gz)
endif()
# First of the install rules: where a file is not built yet (the quick start builds the program
# alone), `cmake --install` stops before it installs anything, rather than leaving a part
# installed.
install(CODE "set(built_files \"${built_files}\")
set(build_dir \"${PROJECT_BINARY_DIR}\")")
install(CODE [[
  set(missing "")
  foreach(file IN LISTS built_files)
    if(NOT EXISTS "${file}")
      list(APPEND missing "${file}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "Nothing installed: the build is not whole (not built: ${missing}). "
                        "Build all of it first: cmake --build ${build_dir}")
  endif()
]])

if(WIN32)
  # The program, a short README, the manual as text and the license, in Windows text.
  install(TARGETS repdigit RUNTIME DESTINATION .)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt packaging/README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE packaging/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  # A Windows user has no man: the whole manual goes beside the program, rendered from the page.
  find_program(MANDOC mandoc)
  if(NOT MANDOC)
    message(WARNING "No mandoc: the build cannot render repdigit.txt, the manual in the zip, and "
                    "fails there. Install mandoc (apt install mandoc).")
  endif()
  add_custom_command(
    OUTPUT ${packaging}/repdigit.txt
    COMMAND ${CMAKE_COMMAND} -D MANDOC=${MANDOC} -D PAGE=${packaging}/repdigit-windows.1
            -D TEXT=${packaging}/repdigit.txt -P ${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake
    DEPENDS ${packaging}/repdigit-windows.1 ${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake
    COMMENT "Rendering the manual as text")
  add_custom_target(manual_text ALL DEPENDS ${packaging}/repdigit.txt)
  install(FILES ${packaging}/README.txt ${packaging}/repdigit.txt ${packaging}/LICENSE.txt
          DESTINATION .)
  # The link time stamp would come from the clock.
  target_link_options(repdigit PRIVATE -Wl,--no-insert-timestamp)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  # Unpacked into a folder of its own, repdigit-1.0-win32/, as the .tar.gz is.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  include(GNUInstallDirs)
  install(TARGETS repdigit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Debian installs manual pages and changelogs compressed, the same bytes on every build. The
  # version in both comes from the project's.
  find_program(GZIP gzip REQUIRED)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in packaging/changelog @ONLY)
  add_custom_command(
    OUTPUT ${packaging}/repdigit.1.gz ${packaging}/changelog.gz
    COMMAND ${GZIP} -9nc ${packaging}/repdigit.1 > ${packaging}/repdigit.1.gz
    COMMAND ${GZIP} -9nc ${packaging}/changelog > ${packaging}/changelog.gz
    DEPENDS ${packaging}/repdigit.1 ${packaging}/changelog
    COMMENT "Compressing the manual page and the changelog")
  add_custom_target(compressed_docs ALL DEPENDS ${packaging}/repdigit.1.gz ${packaging}/changelog.gz)

  install(FILES ${packaging}/repdigit.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/repdigit)
  # Only the .deb takes this component (packaging/cpack-options.cmake.in): lintian reads it there.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME repdigit
          COMPONENT lintian EXCLUDE_FROM_ALL)

  # A .tar.gz for this machine's own architecture only; elsewhere the .deb is what users install.
  if(REPDIGIT_DEBIAN_ARCH)
    set(CPACK_GENERATOR DEB)
  else()
    set(CPACK_GENERATOR DEB TGZ)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # A cross build's package is for its target; a native one's for this machine, as dpkg says.
  if(REPDIGIT_DEBIAN_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${REPDIGIT_DEBIAN_ARCH})
  endif()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${REPDIGIT_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION math)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # none for the static program, computed otherwise
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# What the packages are made of, built alone when packaging/reproduce builds them again.
add_custom_target(packaged)
add_dependencies(packaged repdigit)
foreach(docs IN ITEMS compressed_docs manual_text)
  if(TARGET ${docs})
    add_dependencies(packaged ${docs})
  endif()
endforeach()

include(CPack)
