# unicode_data.h from the Unicode Character Database's UnicodeData.txt, as Debian's unicode-data
# package ships it: the ranges of the decimal digits (general category Nd), and of the code points
# that a message shows by their codes (controls, format characters, the line and paragraph
# separators, surrogates, and every code point that the file does not assign, noncharacters among
# them).
#
#   cmake -D WRITE=ON -P tools/unicode_data.cmake    writes unicode_data.h anew
#   cmake -P tools/unicode_data.cmake                fails where unicode_data.h is not what it writes
#
# UNICODE_DATA names another UnicodeData.txt, HEADER another header. Where the file is missing the
# check says so and is skipped, but in CI (where CI is set), where it fails.

cmake_minimum_required(VERSION 3.25)

if(NOT UNICODE_DATA)
  set(UNICODE_DATA /usr/share/unicode/UnicodeData.txt)
endif()
if(NOT HEADER)
  get_filename_component(HEADER ${CMAKE_CURRENT_LIST_DIR}/../unicode_data.h ABSOLUTE)
endif()

if(NOT EXISTS ${UNICODE_DATA})
  set(missing "no ${UNICODE_DATA}: install unicode-data, or set UNICODE_DATA")
  if(NOT WRITE AND "$ENV{CI}" STREQUAL "")
    message("skipped: ${missing}")
    return()
  endif()
  message(FATAL_ERROR "${missing}")
endif()

# Each line is "code;name;category;...": a character, or with "<..., First>" and "<..., Last>" in
# its name, the first and the last of a range of them.
file(STRINGS ${UNICODE_DATA} lines REGEX "^[0-9A-F]+;[^;]*;[A-Z][a-z];")

# Ranges are kept as "first-last" of decimal numbers; each new one that follows on from the last
# is merged with it.
function(add_range list first last)
  set(ranges ${${list}})
  list(LENGTH ranges count)
  if(count GREATER 0)
    list(POP_BACK ranges previous)
    string(REPLACE "-" ";" previous ${previous})
    list(GET previous 0 previous_first)
    list(GET previous 1 previous_last)
    math(EXPR after "${previous_last} + 1")
    if(after EQUAL first)
      set(first ${previous_first})
    else()
      list(APPEND ranges "${previous_first}-${previous_last}")
    endif()
  endif()
  list(APPEND ranges "${first}-${last}")
  set(${list} ${ranges} PARENT_SCOPE)
endfunction()

set(digits "")
set(shown_by_code "")
set(next 0)  # the first code point that no line has covered yet
set(range_first "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+);([^;]*);([A-Z][a-z]);" _ "${line}")
  math(EXPR code "0x${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(category "${CMAKE_MATCH_3}")
  if(name MATCHES ", First>$")
    set(range_first ${code})
    continue()
  endif()
  set(first ${code})
  if(name MATCHES ", Last>$")
    set(first ${range_first})
  endif()
  if(first GREATER next)
    math(EXPR gap_last "${first} - 1")
    add_range(shown_by_code ${next} ${gap_last})
  endif()
  if(category MATCHES "^(Cc|Cf|Cs|Zl|Zp)$")
    add_range(shown_by_code ${first} ${code})
  elseif(category STREQUAL "Nd")
    add_range(digits ${first} ${code})
  endif()
  math(EXPR next "${code} + 1")
endforeach()
if(next LESS_EQUAL 1114111)
  add_range(shown_by_code ${next} 1114111)
endif()

# The ranges as C++, four to a line.
function(as_cpp list out)
  set(text "")
  set(in_line 0)
  foreach(range IN LISTS ${list})
    string(REPLACE "-" ";" range ${range})
    list(GET range 0 first)
    list(GET range 1 last)
    math(EXPR first "${first}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR last "${last}" OUTPUT_FORMAT HEXADECIMAL)
    string(TOUPPER "${first}" first)
    string(TOUPPER "${last}" last)
    string(REPLACE "0X" "0x" first "${first}")
    string(REPLACE "0X" "0x" last "${last}")
    if(in_line EQUAL 0)
      string(APPEND text "   ")
    endif()
    string(APPEND text " {${first}, ${last}},")
    math(EXPR in_line "(${in_line} + 1) % 4")
    if(in_line EQUAL 0)
      string(APPEND text "\n")
    endif()
  endforeach()
  if(NOT in_line EQUAL 0)
    string(APPEND text "\n")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
as_cpp(digits digit_lines)
as_cpp(shown_by_code shown_lines)

set(header "// Made by tools/unicode_data.cmake from the Unicode Character Database's UnicodeData.txt, as
// Debian's unicode-data package ships it; not to be changed by hand. `cmake -D WRITE=ON -P
// tools/unicode_data.cmake` makes it anew from that file, and the test unicode_data fails where
// the two differ.
#pragma once

#include <algorithm>
#include <iterator>
#include <span>

namespace repdigit::unicode {

// The code points from `first` to `last`.
struct range {
  int first;
  int last;
};

// clang-format off
// The decimal digits of every script (general category Nd), ASCII's among them.
inline constexpr range decimal_digits[] = {
${digit_lines}};

// What has no visible form of its own, or can reorder or hide the characters around it: controls
// (Cc), format characters (Cf: zero-width and bidirectional controls among them), the line and
// paragraph separators (Zl, Zp), surrogates (Cs), and every code point that Unicode assigns no
// character, noncharacters among them.
inline constexpr range shown_by_code[] = {
${shown_lines}};
// clang-format on

// Whether `c` is in one of `ranges`, which are in order and apart.
constexpr bool in(std::span<const range> ranges, int c) {
  const auto after = std::ranges::upper_bound(ranges, c, {}, &range::first);
  return after != ranges.begin() && c <= std::prev(after)->last;
}

}  // namespace repdigit::unicode
")

if(WRITE)
  file(WRITE ${HEADER} "${header}")
  message("wrote ${HEADER}")
  return()
endif()
file(READ ${HEADER} kept)
if(NOT kept STREQUAL header)
  message(FATAL_ERROR "${HEADER} is not what ${UNICODE_DATA} gives: make it anew with\n"
                      "  cmake -D WRITE=ON -P tools/unicode_data.cmake")
endif()
message("${HEADER} is what ${UNICODE_DATA} gives")
