# Cross build for another Debian architecture with Debian's cross compilers (g++-<triplet>); the
# build's programs run under qemu-user (cmake/emulator.cmake). The preset names the architecture
# in REPDIGIT_DEBIAN_ARCH, and dpkg-architecture gives what Debian names its tools after.
if(NOT REPDIGIT_DEBIAN_ARCH)
  message(FATAL_ERROR "Set REPDIGIT_DEBIAN_ARCH to the Debian architecture to build for")
endif()
execute_process(COMMAND dpkg-architecture -a ${REPDIGIT_DEBIAN_ARCH} -qDEB_HOST_GNU_TYPE
                OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-architecture -a ${REPDIGIT_DEBIAN_ARCH} -qDEB_HOST_GNU_CPU
                OUTPUT_VARIABLE cpu OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)

# try_compile reads this file again, in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES REPDIGIT_DEBIAN_ARCH)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${cpu})
set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
