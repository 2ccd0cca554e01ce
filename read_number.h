// Reading N: the first number of a text, as a whole number from 0 to 2^64 - 1. The text is read
// character by character (text.h): bytes as they stand, or the characters that a byte-order mark
// at its start marks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "number.h"
#include "text.h"

namespace repdigit {

// Ctrl-Z marks the end of a text file on Windows, so it ends the text on every platform and the
// same file reads the same everywhere.
inline constexpr int ctrl_z = 0x1A;

enum class read_error {
  none,
  no_number,     // nothing but blanks before the end of the text
  not_a_digit,   // no digit where the number starts
  negative,      // a minus sign before a magnitude other than zero
  out_of_range,  // a magnitude above 2^64 - 1
  // A NUL byte among the bytes read, in a text without a mark: UTF-16 or UTF-32 without one.
  unmarked_utf16,
  half_character  // the number ends at the odd last byte of a marked UTF-16 text
};

struct read_result {
  number value = 0;
  read_error error = read_error::none;
  // With not_a_digit: the character that stood where a digit was expected (or end_of_input), the
  // sign that came before it ('\0' if none), and whether the text was marked as Unicode. Outside
  // ASCII, `unexpected` is a Unicode character, or not_a_character plus a byte that begins none;
  // within ASCII, a character of a marked text, and a byte of one without a mark. With
  // half_character: not_a_character plus the odd byte.
  int unexpected = end_of_input;
  char sign = '\0';
  bool unicode = false;

  friend constexpr bool operator==(const read_result&, const read_result&) = default;
};

// The bytes skipped before the number: those of the classic locale's isspace.
inline constexpr std::string_view blanks = " \t\n\v\f\r";

// `c` is a character or end_of_input; only ASCII ones can be blanks.
constexpr bool is_blank(int c) {
  return c >= 0 && c < 0x80 && blanks.find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Reads N from a text whose bytes `next` hands out. Leading blanks are skipped; an optional sign
// and decimal digits follow; the number ends at the first character that is not a digit (any
// outside ASCII among them), and nothing after it is asked for. Reading also stops as soon as the
// verdict is certain (a negative or overlong number), so a hostile text costs no more than its
// leading blanks and zeros and a few digits.
//
// UTF-16 and UTF-32 without a mark put a NUL byte beside every ASCII character: before it (BE)
// or after it (LE). Read as bytes, 12 in UTF-16LE (31 00 32 00) would be N = 1, so a text
// without a mark in which any byte read, the one that ends the number included, is NUL, is
// refused. No other byte is read to tell: a NUL is what no one-byte text holds.
template <byte_source Source>
constexpr read_result read_number(Source&& next) {
  text_characters text(next);
  const auto get = [&text]() -> int {
    const int c = text();
    return c == ctrl_z ? end_of_input : c;
  };

  int c = get();
  while (is_blank(c)) c = get();
  if (c == end_of_input) return {.error = read_error::no_number};

  char sign = '\0';
  if (c == '+' || c == '-') {
    sign = static_cast<char>(c);
    c = get();
  }
  if (!is_digit(c)) {
    if (!text.unicode() && c == 0) return {.error = read_error::unmarked_utf16};
    if (!text.unicode() && c >= 0x80) c = text.character_begun_by(c);
    return {
        .error = read_error::not_a_digit, .unexpected = c, .sign = sign, .unicode = text.unicode()};
  }

  number value = 0;
  for (; is_digit(c); c = get()) {
    const auto digit = static_cast<number>(c - '0');
    if (sign == '-' && digit != 0) return {.error = read_error::negative};
    if (value > (max_number - digit) / 10) return {.error = read_error::out_of_range};
    value = value * 10 + digit;
  }
  if (!text.unicode() && c == 0) return {.error = read_error::unmarked_utf16};
  // Half of a digit is no digit, but the whole one may have been: the number is not certain.
  if (text.half_character(c)) return {.error = read_error::half_character, .unexpected = c};
  return {.value = value};
}

constexpr read_result read_number(std::string_view text) {
  std::size_t i = 0;
  return read_number([&text, &i]() -> int {
    return i < text.size() ? static_cast<unsigned char>(text[i++]) : end_of_input;
  });
}

// What some characters are that people paste or type where a number should be.
struct known_character {
  int first;
  int last;
  const char* what;
};
inline constexpr known_character known_characters[] = {
    {0x00A0, 0x00A0, "a no-break space"},
    {0x3000, 0x3000, "an ideographic space"},
    {0xFF10, 0xFF19, "a full-width digit; write N with the digits 0 to 9"},
};

// How a character is shown to the user: printable ASCII ones as themselves, a line end and a tab
// in words, the others by their code, as a byte or as a Unicode character (see read_result).
inline std::string describe_character(int c, bool unicode) {
  if (c == end_of_input) return "the end of the input";
  if (c == '\n' || c == '\r') return "the end of the line";
  if (c == '\t') return "a tab";
  // A quote is shown between double quotes, so that it can be read.
  if (c == '\'') return "\"'\"";
  if (c >= 0x20 && c < 0x7F) return std::string{'\'', static_cast<char>(c), '\''};
  char code[16] = {};
  if (c >= not_a_character) {
    (void)std::snprintf(code, sizeof code, "byte 0x%02X",
                        static_cast<unsigned>(c - not_a_character));
  } else if (unicode || c >= 0x80) {
    (void)std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  } else {
    (void)std::snprintf(code, sizeof code, "byte 0x%02X", static_cast<unsigned>(c));
  }
  const auto* known = std::ranges::find_if(
      known_characters, [c](const known_character& k) { return c >= k.first && c <= k.last; });
  if (known == std::end(known_characters)) return code;
  return std::string(code) + ", " + known->what;
}

// Why a text holds no valid N, in words for the user.
inline std::string describe(const read_result& r) {
  switch (r.error) {
    case read_error::none:
      return "a valid number";
    case read_error::no_number:
      return "no number: the input is empty or holds only blanks";
    case read_error::not_a_digit:
      if (r.sign != '\0') {
        return "expected a digit after '" + std::string{r.sign} + "', found " +
               describe_character(r.unexpected, r.unicode);
      }
      return "expected a number, found " + describe_character(r.unexpected, r.unicode);
    case read_error::negative:
      return "the number is negative; expected a whole number from 0 to 18446744073709551615";
    case read_error::out_of_range:
      return "the number is larger than 18446744073709551615";
    case read_error::unmarked_utf16:
      return "a NUL byte stands by the number, as in UTF-16 or UTF-32 without a byte-order mark; "
             "save the text as UTF-8, ANSI, or Unicode with a mark";
    case read_error::half_character:
      return "the text ends in half a character, " + describe_character(r.unexpected, r.unicode) +
             ", right after the number; it may have been cut short";
  }
  return "unknown error";
}

}  // namespace repdigit
