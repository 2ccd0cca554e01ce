# The emulator that runs a cross build's programs on this machine, where the toolchain names none:
# the one of the installed qemu-user programs that runs a program built here. Trying them finds
# it for every architecture, whatever qemu calls its processor (ppc64le for Debian's ppc64el, i386
# for GNU's i686); each refuses at once a program of another architecture or byte order.
if(NOT CMAKE_CROSSCOMPILING OR WIN32 OR CMAKE_CROSSCOMPILING_EMULATOR)
  return()
endif()
if(NOT REPDIGIT_QEMU)
  set(probe ${PROJECT_BINARY_DIR}/emulator-probe)
  file(WRITE ${probe}/probe.cpp "int main() { return 0; }\n")
  try_compile(probe_built ${probe}/build ${probe}/probe.cpp LINK_OPTIONS -static
              COPY_FILE ${probe}/probe OUTPUT_VARIABLE probe_log)
  if(NOT probe_built)
    message(FATAL_ERROR "Cannot build a program to find the emulator with:\n${probe_log}")
  endif()
  file(GLOB candidates /usr/bin/qemu-*)
  list(FILTER candidates INCLUDE REGEX "/qemu-[a-z0-9_]+$")
  list(FILTER candidates EXCLUDE REGEX "/qemu-(img|io|nbd|edid|ga|keymap|pr-helper|storage-daemon)$")
  foreach(qemu IN LISTS candidates)
    execute_process(COMMAND ${qemu} ${probe}/probe RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET
                    TIMEOUT 30)
    if(status STREQUAL "0")
      set(REPDIGIT_QEMU ${qemu} CACHE FILEPATH "The qemu-user program that runs this build's programs")
      break()
    endif()
  endforeach()
  if(NOT REPDIGIT_QEMU)
    message(FATAL_ERROR "None of the qemu-user programs runs this build's programs (tried: ${candidates}): install qemu-user")
  endif()
endif()
message(STATUS "The build's programs run under ${REPDIGIT_QEMU}")
# -L lets qemu find the target's own libraries, should a program of the build be linked
# dynamically.
set(CMAKE_CROSSCOMPILING_EMULATOR ${REPDIGIT_QEMU} -L ${CMAKE_FIND_ROOT_PATH})
