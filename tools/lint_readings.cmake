# The compile commands of the build DB (a folder), with one entry for each way that a source reads
# there: where two entries of a source have the same flags but the defines and preprocess to the
# same text (as the build's compiler preprocesses it), clang-tidy would analyse the same text twice
# (main.cpp in the program and in its test build, which differ by a define that only other sources
# read). Written to OUT/compile_commands.json, for tools/lint's clang-tidy.
#   cmake -D DB=<build folder> -D OUT=<folder> -P tools/lint_readings.cmake
cmake_minimum_required(VERSION 3.25)
# Absolute, since each command runs in its own entry's folder.
file(REAL_PATH ${OUT} OUT)
file(READ ${DB}/compile_commands.json entries)
string(JSON count LENGTH "${entries}")
math(EXPR last "${count} - 1")
set(sources "")
foreach(i RANGE ${last})
  string(JSON source GET "${entries}" ${i} file)
  list(APPEND sources "${source}")
endforeach()
set(kept "[]")
set(seen "")
foreach(i RANGE ${last})
  string(JSON entry GET "${entries}" ${i})
  string(JSON source GET "${entry}" file)
  string(JSON command GET "${entry}" command)
  string(JSON directory GET "${entry}" directory)
  set(others "${sources}")
  list(REMOVE_ITEM others "${source}")
  list(LENGTH others left)
  math(EXPR readings "${count} - ${left}")
  if(readings GREATER 1)
    # The entry's own command, preprocessing instead of compiling.
    separate_arguments(arguments UNIX_COMMAND "${command}")
    list(FIND arguments -o at)
    math(EXPR at "${at} + 1")
    list(REMOVE_AT arguments ${at})
    list(INSERT arguments ${at} ${OUT}/preprocessed)
    list(APPEND arguments -E -P)
    execute_process(COMMAND ${arguments} WORKING_DIRECTORY ${directory} RESULT_VARIABLE status
                    ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot preprocess ${source} as ${DB} compiles it: ${error}")
    endif()
    file(SHA256 ${OUT}/preprocessed text)
    # And the same flags but the defines, which the text shows: -std, warnings and the rest shape
    # what clang-tidy reports too.
    list(FILTER arguments EXCLUDE REGEX "^-D|^${OUT}/preprocessed$")
    string(SHA256 flags "${arguments}")
    if("${source} ${text} ${flags}" IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${source} ${text} ${flags}")
  endif()
  string(JSON at LENGTH "${kept}")
  string(JSON kept SET "${kept}" ${at} "${entry}")
endforeach()
file(REMOVE ${OUT}/preprocessed)
file(WRITE ${OUT}/compile_commands.json "${kept}\n")
