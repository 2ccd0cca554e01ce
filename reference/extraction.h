// The reader's oracle: the standard formatted extraction `>>` of an unsigned 64-bit integer in the
// classic locale, whose rules the reader keeps, giving the value or a reason where `>>` would
// wrap a negative number or clamp a large one. A text that begins with a byte-order mark is
// compared as the code units that it marks, as `>>` would read them one byte each: each outside
// ASCII, and an odd last byte of UTF-16, as a byte that is no blank, sign or digit.
//
// Where `>>` stops, the reader refuses on purpose two things that `>>` reads: a NUL byte in a
// text without a mark (UTF-16 or UTF-32 without one), and the odd last byte of a UTF-16 text
// right after a number (half a character, perhaps of a digit).
#pragma once

#include <cstddef>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include "read_number.h"

namespace repdigit::reference {

inline std::string as_the_extraction_reads(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::string(text.substr(3));
  const bool little = text.starts_with("\xFF\xFE");
  if (!little && !text.starts_with("\xFE\xFF")) return std::string(text);
  constexpr char outside_ascii = '\x80';
  std::string units;
  for (std::size_t i = 2; i < text.size(); i += 2) {
    if (i + 1 == text.size()) {
      units += outside_ascii;
      break;
    }
    const unsigned first = static_cast<unsigned char>(text[i]);
    const unsigned second = static_cast<unsigned char>(text[i + 1]);
    const unsigned unit = little ? first | (second << 8) : (first << 8) | second;
    units += unit < 0x80 ? static_cast<char>(unit) : outside_ascii;
  }
  return units;
}

// What stands where `>>` stops: the byte after the blanks, a sign and the digits that it takes.
enum class stop { other, nul_without_mark, half_character };

inline stop where_the_extraction_stops(std::string_view text, std::string_view narrow) {
  std::size_t at = narrow.find_first_not_of(blanks);
  if (at == std::string_view::npos) return stop::other;
  if (narrow[at] == '+' || narrow[at] == '-') ++at;
  while (at < narrow.size() && narrow[at] >= '0' && narrow[at] <= '9') ++at;
  if (at == narrow.size()) return stop::other;
  const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
  const bool marked = utf16 || text.starts_with("\xEF\xBB\xBF");
  if (!marked && narrow[at] == '\0') return stop::nul_without_mark;
  if (utf16 && text.size() % 2 == 1 && at + 1 == narrow.size()) return stop::half_character;
  return stop::other;
}

// Compares the reader's results with what `>>` makes of the same texts, one stream for them all.
class extraction {
 public:
  extraction() { in_.imbue(std::locale::classic()); }

  // What in `ours`, read_number's result for `text`, disagrees with `>>`; nullptr where nothing
  // does: the same value wherever the reader accepts, and a matching reason wherever it rejects;
  // a NUL byte without a mark, or half a character after the number, where `>>` stops, is
  // refused as that, and only where it is.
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
                   : "accepted, with the same value, and no NUL or half character after it";
      case read_error::no_number:
      case read_error::not_a_digit:
        return failed && standard == 0 && stopped != stop::nul_without_mark
                   ? nullptr
                   : "no number where the extraction finds none, and no NUL byte there";
      case read_error::unmarked_utf16:
        return stopped == stop::nul_without_mark ? nullptr : "a NUL byte without a mark";
      case read_error::half_character:
        return !failed && stopped == stop::half_character ? nullptr
                                                          : "a number cut at half a character";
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
