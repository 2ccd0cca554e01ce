// The reader's oracle: the standard formatted extraction `>>` of an unsigned 64-bit integer in the
// classic locale, whose rules the reader keeps, giving the value or a reason where `>>` would
// wrap a negative number or clamp a large one. A text that begins with a byte-order mark is
// compared as the code units that it marks, as `>>` would read them one byte each: each outside
// ASCII, and the bytes that end a UTF-16 or UTF-32 text short of a whole unit, as a byte that is
// no blank, sign or digit.
//
// Where `>>` stops, the reader refuses on purpose four things that `>>` reads: a NUL byte where
// ASCII is a byte a character (no mark, or a UTF-8 one) and a reading as UTF-16 or UTF-32 could
// give another N; one-byte text that continues the number of a UTF-16 or UTF-32 text; U+0000 and
// a digit after the number of a UTF-16 text; and the part of a unit that ends a UTF-16 or UTF-32
// text right after a number, where it may be a digit's. It also names that part where the number
// should start.
#pragma once

#include <cstddef>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include "read_number.h"

namespace repdigit::reference {

// How a text is laid out: its mark's length, and the size and order of its code units.
struct layout {
  std::size_t mark = 0;
  std::size_t unit = 1;
  bool little = true;
};

inline layout layout_of(std::string_view text) {
  using namespace std::string_view_literals;
  if (text.starts_with("\xFF\xFE\0\0"sv)) return {.mark = 4, .unit = 4, .little = true};
  if (text.starts_with("\0\0\xFE\xFF"sv)) return {.mark = 4, .unit = 4, .little = false};
  if (text.starts_with("\xFF\xFE"sv)) return {.mark = 2, .unit = 2, .little = true};
  if (text.starts_with("\xFE\xFF"sv)) return {.mark = 2, .unit = 2, .little = false};
  if (text.starts_with("\xEF\xBB\xBF"sv)) return {.mark = 3};
  return {};
}

inline std::string as_the_extraction_reads(std::string_view text) {
  const layout l = layout_of(text);
  if (l.unit == 1) return std::string(text.substr(l.mark));
  constexpr char outside_ascii = '\x80';
  std::string units;
  for (std::size_t i = l.mark; i < text.size(); i += l.unit) {
    if (i + l.unit > text.size()) {
      units += outside_ascii;
      break;
    }
    unsigned long unit = 0;
    for (std::size_t b = 0; b < l.unit; ++b) {
      const unsigned long byte = static_cast<unsigned char>(text[i + b]);
      unit |= byte << (8 * (l.little ? b : l.unit - 1 - b));
    }
    units += unit < 0x80 ? static_cast<char>(unit) : outside_ascii;
  }
  return units;
}

// What the reader must refuse where `>>` stops, after the blanks, a sign and the digits that it
// takes.
enum class stop { other, nul_by_number, one_byte_appended, nul_in_utf16, half_character };

// Whether the NUL at `at`, after `digits` digits, is one where UTF-16 or UTF-32 would read another
// N: where the number should start, or after the digits when one or three NULs, then a digit,
// follow.
inline bool nul_to_refuse(std::string_view narrow, std::size_t at, std::size_t digits) {
  const auto is = [&narrow](std::size_t i, char c) { return i < narrow.size() && narrow[i] == c; };
  const auto digit = [&narrow](std::size_t i) {
    return i < narrow.size() && narrow[i] >= '0' && narrow[i] <= '9';
  };
  if (!is(at, '\0')) return false;
  if (digits == 0) return true;
  const bool one_nul_then_digit = digit(at + 1);
  const bool three_nuls_then_digit = is(at + 1, '\0') && is(at + 2, '\0') && digit(at + 3);
  return one_nul_then_digit || three_nuls_then_digit;
}

// Whether the last `part` bytes of `text`, short of a code unit of `l`, may begin a digit's unit,
// which is its ASCII byte and NULs, the NULs first in BE.
inline bool may_begin_a_digit(std::string_view text, std::size_t part, const layout& l) {
  const std::string_view bytes = text.substr(text.size() - part);
  for (std::size_t b = 0; b < part; ++b) {
    const bool ascii_byte = l.little ? b == 0 : b == l.unit - 1;
    const bool fits = ascii_byte ? bytes[b] >= '0' && bytes[b] <= '9' : bytes[b] == '\0';
    if (!fits) return false;
  }
  return true;
}

// Whether `rest`, the bytes of a UTF-16 or UTF-32 text from the unit that ends its number, is
// one-byte text that continues it: up to a Ctrl-Z, and but for NULs at its end, a digit, then
// digits, blanks and line ends, with a second digit or a line end among them.
inline bool one_byte_text(std::string_view rest) {
  rest = rest.substr(0, rest.find('\x1A'));
  rest = rest.substr(0, rest.find_last_not_of('\0') + 1);
  if (rest.empty() || rest[0] < '0' || rest[0] > '9') return false;
  if (rest.find_first_not_of("0123456789 \t\r\n") != std::string_view::npos) return false;
  return rest.find_first_of("\r\n") != std::string_view::npos ||
         rest.find_first_of("0123456789", 1) != std::string_view::npos;
}

inline stop where_the_extraction_stops(std::string_view text, std::string_view narrow) {
  std::size_t at = narrow.find_first_not_of(blanks);
  if (at == std::string_view::npos) return stop::other;
  if (narrow[at] == '+' || narrow[at] == '-') ++at;
  const std::size_t digits_from = at;
  while (at < narrow.size() && narrow[at] >= '0' && narrow[at] <= '9') ++at;
  const std::size_t digits = at - digits_from;

  const layout l = layout_of(text);
  if (l.unit == 1) return nul_to_refuse(narrow, at, digits) ? stop::nul_by_number : stop::other;
  const auto digit_at = [&narrow](std::size_t i) {
    return i < narrow.size() && narrow[i] >= '0' && narrow[i] <= '9';
  };
  if (digits > 0 && l.unit == 2 && at < narrow.size() && narrow[at] == '\0') {
    return digit_at(at + 1) ? stop::nul_in_utf16 : stop::other;
  }
  if (digits > 0 && at < narrow.size() && one_byte_text(text.substr(l.mark + at * l.unit))) {
    return stop::one_byte_appended;
  }
  // A part of a unit at the end is the last of the narrow text.
  const std::size_t part = (text.size() - l.mark) % l.unit;
  if (part == 0 || at + 1 != narrow.size()) return stop::other;
  return digits == 0 || may_begin_a_digit(text, part, l) ? stop::half_character : stop::other;
}

// Whether a NUL by the number is said to come after a UTF-8 mark where it does, and after one-byte
// text where that mark, or two bytes or more, come before it.
inline bool names_what_came_first(std::string_view text, std::string_view narrow,
                                  const read_result& ours) {
  const bool marked = layout_of(text).mark == 3;
  return ours.unicode == marked && ours.appended == (marked || narrow.find('\0') >= 2);
}

// Where the extraction stops at text appended in another encoding, which of it the reader names.
constexpr stop appended_as(read_error e) {
  return e == read_error::nul_in_utf16 ? stop::nul_in_utf16 : stop::one_byte_appended;
}

// Compares the reader's results with what `>>` makes of the same texts, one stream for them all.
class extraction {
 public:
  extraction() { in_.imbue(std::locale::classic()); }

  // What in `ours`, read_number's result for `text`, disagrees with `>>`; nullptr where nothing
  // does: the same value wherever the reader accepts, and a matching reason wherever it rejects;
  // a NUL byte, or part of a character, where `>>` stops is refused as that where the rule says,
  // and only there.
  const char* disagreement(std::string_view text, const read_result& ours) {
    const std::string narrow = as_the_extraction_reads(text);
    in_.clear();
    in_.str(narrow);
    number standard = 0;
    in_ >> standard;
    const bool failed = in_.fail();
    const std::size_t start = narrow.find_first_not_of(blanks);
    const bool minus = start != std::string::npos && narrow[start] == '-';
    const stop stopped = where_the_extraction_stops(text, narrow);
    switch (ours.error) {
      case read_error::none:
        return !failed && standard == ours.value && stopped == stop::other
                   ? nullptr
                   : "accepted, with the same value, and no NUL or part of a character to refuse";
      case read_error::no_number:
      case read_error::not_a_digit:
        return failed && standard == 0 && stopped == stop::other
                   ? nullptr
                   : "no number where the extraction finds none, and no NUL or part of a "
                     "character to refuse there";
      case read_error::nul_by_number:
        return stopped == stop::nul_by_number && names_what_came_first(text, narrow, ours)
                   ? nullptr
                   : "a NUL byte by the number, after one-byte text where two bytes or a mark "
                     "come first";
      case read_error::one_byte_appended:
      case read_error::nul_in_utf16:
        return stopped == appended_as(ours.error)
                   ? nullptr
                   : "text in another encoding after a UTF-16 or UTF-32 number";
      case read_error::half_character:
        return stopped == stop::half_character && failed != ours.after_number
                   ? nullptr
                   : "part of a character where the text ends";
      case read_error::negative:
        // The extraction negates modulo 2^64, or fails on a magnitude beyond 64 bits.
        return minus && (failed ? standard == max_number : standard != 0) ? nullptr : "negative";
      case read_error::out_of_range:
        return !minus && failed && standard == max_number ? nullptr : "out of range";
    }
    return "an error that the reader does not give";
  }

 private:
  std::istringstream in_;
};

}  // namespace repdigit::reference
