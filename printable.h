// Text from outside (a folder's name) made safe to show on a terminal as part of one line:
// printable UTF-8 stays as it is; control characters, C1 ones included, and bytes that begin no
// UTF-8 character are shown by their codes, as `\n` or `\x1B`, so that no name can end a line or
// drive the terminal; and so are the characters that could move or hide the words around them
// (the line and paragraph separators, bidirectional controls and other format characters) and
// the code points that are no character (unicode_data.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text.h"
#include "unicode_data.h"

namespace repdigit {

inline std::string printable(std::string_view text) {
  std::string shown;
  std::size_t at = 0;
  const auto next = [&text, &at]() -> int {
    return at < text.size() ? static_cast<unsigned char>(text[at++]) : end_of_input;
  };
  const auto escaped = [&shown](unsigned char byte) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    shown += "\\x";
    shown += digits[byte >> 4];
    shown += digits[byte & 0xF];
  };
  while (at < text.size()) {
    const std::size_t start = at;
    const int c = utf8_character(next(), next);
    if (c >= not_a_character) {  // no character: its first byte is shown, and the rest read again
      escaped(static_cast<unsigned char>(text[start]));
      at = start + 1;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (unicode::in(unicode::shown_by_code, c)) {
      for (std::size_t i = start; i < at; ++i) escaped(static_cast<unsigned char>(text[i]));
    } else {
      shown.append(text.substr(start, at - start));
    }
  }
  return shown;
}

}  // namespace repdigit
