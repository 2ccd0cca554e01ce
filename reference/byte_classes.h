// One byte for each class of bytes that the reader tells apart, so that the texts made of these
// alone stand for all texts: the exhaustive check compares those of up to seven bytes with `>>`,
// read_number_test those of up to three.
#pragma once

#include <array>

namespace repdigit::reference {

// Blanks, signs, digits, Ctrl-Z, NUL, other ASCII; a continuation byte and one that continues
// only some leads (0xA0); the bytes of the marks (EF BB BF, FF FE, FE FF); and leads of two-,
// three- and four-byte sequences.
inline constexpr std::array<char, 19> class_bytes = {
    ' ',    '\n',   '+',    '-',    '0',    '1',    '9',    '\x1A', '\0',  'x',
    '\x80', '\xA0', '\xBB', '\xBF', '\xC3', '\xEF', '\xF0', '\xFE', '\xFF'};

}  // namespace repdigit::reference
