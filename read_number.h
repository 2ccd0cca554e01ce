// Reading N: the first number of a text, as a whole number from 0 to 2^64 - 1. The text is read
// character by character (text.h): bytes as they stand, or the characters that a byte-order mark
// at its start marks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "number.h"
#include "text.h"
#include "unicode_data.h"

namespace repdigit {

// Ctrl-Z marks the end of a text file on Windows, so it ends the text on every platform and the
// same file reads the same everywhere.
inline constexpr int ctrl_z = 0x1A;

enum class read_error {
  none,
  no_number,     // nothing but blanks before the end of the text, or a Ctrl-Z that ends it
  not_a_digit,   // no digit where the number starts
  negative,      // a minus sign before a magnitude other than zero
  out_of_range,  // a magnitude above 2^64 - 1
  // A NUL byte by the number where the bytes read as UTF-16 or UTF-32, without a mark or after a
  // UTF-8 mark, could give another N.
  nul_by_number,
  // A UTF-16 or UTF-32 text whose number is followed by one-byte text that continues it: digits,
  // blanks and line ends to the end of the text, another N where it was appended so.
  one_byte_appended,
  // A UTF-16 text whose number is followed by U+0000 and a digit, as UTF-32 text added to it reads.
  nul_in_utf16,
  // A UTF-16 or UTF-32 text that ends short of a whole code unit where the number should start,
  // or right after it where that part may be a digit's.
  half_character
};

struct read_result {
  number value = 0;
  read_error error = read_error::none;
  // With not_a_digit: the character that stood where a digit was expected (or end_of_input), the
  // sign that came before it ('\0' if none), and whether the text was marked as Unicode. Outside
  // ASCII, `unexpected` is a Unicode character, or not_a_character plus a byte that begins none;
  // within ASCII, a character of a marked text, and a byte of one without a mark. With no_number:
  // ctrl_z where a Ctrl-Z ended the text. With nul_by_number: whether a UTF-8 mark came first, and
  // whether one-byte text came first (`appended`): a mark, or two bytes or more before the NUL,
  // which no UTF-16 or UTF-32 text without a mark begins with.
  // With half_character: not_a_character plus the first byte of the part, the sign before it, and
  // whether it comes after the number and is of a UTF-32 text.
  int unexpected = end_of_input;
  char sign = '\0';
  bool unicode = false;
  bool after_number = false;
  bool utf32 = false;
  bool appended = false;

  friend constexpr bool operator==(const read_result&, const read_result&) = default;
};

// The bytes skipped before the number: those of the classic locale's isspace.
inline constexpr std::string_view blanks = " \t\n\v\f\r";

// `c` is a character or end_of_input; only ASCII ones can be blanks.
constexpr bool is_blank(int c) {
  return c >= 0 && c < 0x80 && blanks.find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

namespace detail {

// The refusals that depend on how the text is encoded (text.h), with what they name; `before` is
// the number of characters, each a byte, before the NUL, counted up to two.
template <class Text>
constexpr read_result nul_by_number(const Text& text, int before) {
  return {.error = read_error::nul_by_number,
          .unicode = text.utf8_marked(),
          .appended = text.utf8_marked() || before >= 2};
}
template <class Text>
constexpr read_result cut_short(const Text& text, int c, char sign, bool after_number) {
  return {.error = read_error::half_character,
          .unexpected = c,
          .sign = sign,
          .unicode = true,
          .after_number = after_number,
          .utf32 = text.in_utf32()};
}

// Why there is no number where `c`, which is no digit, stands after the blanks and `sign`.
template <class Text>
constexpr read_result no_digit(Text& text, int c, char sign, int before) {
  if (text.ascii_in_bytes() && c == 0) return nul_by_number(text, before);
  if (text.cut_short(c)) return cut_short(text, c, sign, false);
  if (!text.unicode() && c >= 0x80) c = text.character_begun_by(c);
  return {
      .error = read_error::not_a_digit, .unexpected = c, .sign = sign, .unicode = text.unicode()};
}

// After a digit and a NUL: whether one NUL, or three, then a digit follow, the rest of that
// digit's UTF-16 or UTF-32 unit and the next digit.
template <class Text>
constexpr bool nuls_then_digit(Text& text) {
  int after = text();
  if (after == 0 && text() == 0) after = text();
  return is_digit(after);
}

// After the number of a UTF-16 or UTF-32 text: whether the bytes of the character that ended it,
// and all the bytes after it up to the end of the text or a Ctrl-Z, are one-byte text that a
// reader sees as the number's continuation: a digit, then digits, blanks and line ends, NULs only
// at the end, and a second digit or a line end among them, as `echo 3 >> input.txt` adds them.
// A character of another script alone ends the number (12 and U+2032, whose bytes are 2 and a
// blank), and so does one that UTF-16 or UTF-32 text follows (a NUL before its end).
template <class Text>
constexpr bool one_byte_text_follows(Text& text) {
  const std::span<const int> units = text.last_units();
  if (units.empty() || !is_digit(units.front())) return false;
  int digits = 0;
  bool line_end = false;
  bool in_nuls = false;
  const auto takes = [&](int b) {
    if (b == 0) {
      in_nuls = true;
      return true;
    }
    const bool ends_a_line = b == '\r' || b == '\n';
    digits += is_digit(b) ? 1 : 0;
    line_end = line_end || ends_a_line;
    return !in_nuls && (is_digit(b) || ends_a_line || b == ' ' || b == '\t');
  };
  for (const int b : units) {
    if (b == ctrl_z) return digits >= 2 || line_end;
    if (!takes(b)) return false;
  }
  for (int b = text.next_byte_as_it_stands(); b != end_of_input && b != ctrl_z;
       b = text.next_byte_as_it_stands()) {
    if (!takes(b)) return false;
  }
  return digits >= 2 || line_end;
}

}  // namespace detail

// Reads N from a text whose bytes `next` hands out. Leading blanks are skipped; an optional sign
// and decimal digits follow; the number ends at the first character that is not a digit (any
// outside ASCII among them), and nothing after it is asked for. Reading also stops as soon as the
// verdict is certain (a negative or overlong number), so a hostile text costs no more than its
// leading blanks and zeros, a few digits, and after a UTF-16 or UTF-32 number the run of one-byte
// digits and blanks that may continue it.
//
// UTF-16 and UTF-32 without a mark put NUL bytes beside every ASCII character: before it (BE) or
// after it (LE); Windows PowerShell's >> appends them so to one-byte text, after a UTF-8 mark or
// none. Read a byte at a time, 12 in UTF-16LE (31 00 32 00) would be N = 1, and 1 with 12 appended
// (31 31 00 32 00) N = 11. So where ASCII is a byte a character, a NUL is refused wherever such a
// reading could give another N: where the number should start (first, or after a blank or a
// sign), and after the number's digits when one or three NULs, then a digit, follow. Elsewhere the
// NUL ends the number as `>>` ends it: `12` in a C string with its NUL, or padded with NULs to a
// size. The other way round, one-byte digits and line ends added to a marked UTF-16 or UTF-32
// text are no character of it that may end its number: FF FE 31 00 32 0A is refused, not N = 1;
// nor is the U+0000 that UTF-32 added to UTF-16 text puts after each digit.
template <byte_source Source>
constexpr read_result read_number(Source&& next) {
  text_characters text(next);

  // The characters taken before the one in `c`, counted up to two: the NUL rule asks whether one
  // byte, or two or more, came before a NUL.
  int before = 0;
  int c = text();
  const auto take = [&text, &c, &before] {
    before = std::min(before + 1, 2);
    c = text();
  };
  while (is_blank(c)) take();
  if (c == end_of_input || c == ctrl_z) return {.error = read_error::no_number, .unexpected = c};

  char sign = '\0';
  if (c == '+' || c == '-') {
    sign = static_cast<char>(c);
    take();
  }
  if (!is_digit(c)) return detail::no_digit(text, c, sign, before);

  number value = 0;
  for (; is_digit(c); take()) {
    const auto digit = static_cast<number>(c - '0');
    if (sign == '-' && digit != 0) return {.error = read_error::negative};
    if (value > (max_number - digit) / 10) return {.error = read_error::out_of_range};
    value = value * 10 + digit;
  }
  if (text.ascii_in_bytes()) {
    if (c == 0 && detail::nuls_then_digit(text)) return detail::nul_by_number(text, before);
  } else if (c == 0 && !text.in_utf32()) {
    if (is_digit(text())) return {.error = read_error::nul_in_utf16};
  } else if (c != end_of_input && detail::one_byte_text_follows(text)) {
    return {.error = read_error::one_byte_appended};
  }
  // Half of a digit is no digit, but the whole one may have been: the number is not certain.
  if (text.cut_short(c) && text.cut_may_be_digit()) return detail::cut_short(text, c, '\0', true);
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
    {0x2212, 0x2212, "a minus sign"},
    {0x3000, 0x3000, "an ideographic space"},
    {0xFF10, 0xFF19, "a full-width digit; write N with the digits 0 to 9"},
};

// How a character is shown to the user: printable ASCII ones as themselves, a line end and a tab
// in words, the others by their code, as a byte or as a Unicode character (see read_result).
inline std::string describe_character(int c, bool unicode) {
  if (c == end_of_input) return "the end of the input";
  if (c == '\n' || c == '\r') return "the end of the line";
  if (c == '\t') return "a tab";
  if (c == ctrl_z) return "a Ctrl-Z, which ends the text";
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
  if (known != std::end(known_characters)) return std::string(code) + ", " + known->what;
  if (c == 0xFEFF) {
    // A mark is read only at the very start of the text.
    return std::string(code) + (unicode ? ", a second byte-order mark; save the text with one"
                                        : ", a byte-order mark after the start of the text");
  }
  if (c >= 0x80 && c < not_a_character &&
      repdigit::unicode::in(repdigit::unicode::decimal_digits, c)) {
    return std::string(code) + ", a digit of another script; write N with the digits 0 to 9";
  }
  return code;
}

// Why a text holds no valid N, in words for the user.
inline std::string describe(const read_result& r) {
  switch (r.error) {
    case read_error::none:
      return "a valid number";
    case read_error::no_number:
      if (r.unexpected == ctrl_z) return "no number: the text ends at a Ctrl-Z before any number";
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
    case read_error::nul_by_number:
      if (r.unicode) {
        return "a NUL byte stands by the number after a UTF-8 byte-order mark, as where UTF-16 or "
               "UTF-32 was added to UTF-8 text; save the text anew in one encoding";
      }
      if (r.appended) {
        return "a NUL byte stands by the number after one-byte text, as where UTF-16 or UTF-32 was "
               "added to ANSI or UTF-8 text; save the text anew in one encoding";
      }
      return "a NUL byte stands by the number, as in UTF-16 or UTF-32 without a byte-order mark; "
             "save the text as UTF-8, ANSI, or Unicode with a mark";
    case read_error::one_byte_appended:
      return "one-byte text follows the number, as where ANSI or UTF-8 text was added to UTF-16 or "
             "UTF-32 text; save the text anew in one encoding";
    case read_error::nul_in_utf16:
      return "a U+0000 stands by the number, as where UTF-32 text was added to UTF-16 text; save "
             "the text anew in one encoding";
    case read_error::half_character: {
      std::string said = r.utf32 ? "the text ends in part of a character, "
                                 : "the text ends in half a character, ";
      said += describe_character(r.unexpected, r.unicode);
      if (r.after_number) {
        said += ", right after the number";
      } else if (r.sign != '\0') {
        said += ", right after '";
        said += r.sign;
        said += '\'';
      } else {
        said += ", where the number should start";
      }
      return said + "; it may have been cut short";
    }
  }
  return "unknown error";
}

}  // namespace repdigit
