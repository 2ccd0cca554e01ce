// One byte for each class of bytes that the reader tells apart, so that the texts made of these
// alone stand for all texts: the exhaustive check compares those of up to seven bytes with `>>`,
// read_number_test those of up to three.
#pragma once

#include <array>

namespace repdigit::reference {

// Blanks, signs, digits, Ctrl-Z, NUL, other ASCII; a continuation byte, one that continues only
// some leads (0xA0), and one that ends a sequence of a digit's bits (0xB1: C0 B1 and E0 80 B1 are
// overlong 1s); the bytes of the marks (EF BB BF, FF FE, FE FF); and leads of two-, three- and
// four-byte sequences, those whose second byte is narrowed (E0, ED, F0, F4) among them.
inline constexpr std::array<char, 23> class_bytes = {
    ' ',    '\n',   '+',    '-',    '0',    '1',    '9',    '\x1A', '\0',   'x',    '\x80', '\xA0',
    '\xB1', '\xBB', '\xBF', '\xC3', '\xE0', '\xED', '\xEF', '\xF0', '\xF4', '\xFE', '\xFF'};

}  // namespace repdigit::reference
