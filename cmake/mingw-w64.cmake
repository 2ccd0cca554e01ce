# Cross build for Windows with Debian's mingw-w64 (g++-mingw-w64-<cpu>-posix); the build's programs
# run under wine. The preset names the processor in REPDIGIT_WINDOWS_CPU: i686 for 32-bit Windows,
# x86_64 for 64-bit Windows.
if(NOT REPDIGIT_WINDOWS_CPU)
  message(FATAL_ERROR "Set REPDIGIT_WINDOWS_CPU to i686 or x86_64")
endif()
set(triplet ${REPDIGIT_WINDOWS_CPU}-w64-mingw32)

# try_compile reads this file again, in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES REPDIGIT_WINDOWS_CPU)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${REPDIGIT_WINDOWS_CPU})

# The posix thread model: GoogleTest needs std::mutex, which the win32 one lacks in GCC 12.
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
