# The platforms that cmake/platforms.cmake reads from CMakePresets.json are the eleven that the
# project ships, so that a list that comes out short or empty fails here, where the scripts that
# loop over it would pass having checked nothing. A new platform is a new line here too.
#   cmake -D SOURCE_DIR=<the sources> -P tests/platforms_test.cmake
set(expected [[
windows windows i686
i386 debian i386
armhf debian armhf
arm64 debian arm64
riscv64 debian riscv64
s390x debian s390x
armel debian armel
mips64el debian mips64el
ppc64el debian ppc64el
windows-x64 windows x86_64
package native -
]])
execute_process(COMMAND ${CMAKE_COMMAND} -P ${SOURCE_DIR}/cmake/platforms.cmake
                OUTPUT_VARIABLE listed RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT listed STREQUAL expected)
  message(FATAL_ERROR "cmake/platforms.cmake listed (status ${status}):\n${listed}\nnot:\n${expected}")
endif()
