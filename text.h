// The characters of a text, from its bytes: the bytes as they stand, or, where the text begins
// with a byte-order mark, the Unicode characters that it marks as UTF-8 (EF BB BF), UTF-16LE
// (FF FE) or UTF-16BE (FE FF), as Windows saves text: Windows PowerShell 5.1's `echo 12 >
// input.txt` writes UTF-16LE with a mark, and many editors UTF-8 with one.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>

namespace repdigit {

// What a source hands out when the text has ended.
inline constexpr int end_of_input = -1;

// A source of text, one byte at a time: each call returns the next byte as an unsigned char
// value, or end_of_input, and end_of_input again after that.
template <class F>
concept byte_source = requires(F& next) {
  { next() } -> std::convertible_to<int>;
};

// Where a marked text holds a byte that is no character of its encoding (a UTF-8 sequence that
// is none, or the odd last byte of a UTF-16 text), that byte is handed out as not_a_character
// plus its value, above every Unicode character.
inline constexpr int not_a_character = 0x110000;

// The UTF-8 character that begins with `lead`, with the bytes after it that `next_byte` hands out;
// a sequence that is none (too short, overlong, a surrogate, beyond U+10FFFF) is its first byte,
// which no character is.
template <byte_source Source>
constexpr int utf8_character(int lead, Source& next_byte) {
  if (lead < 0x80) return lead;  // end_of_input too
  int more = 0;
  int code = 0;
  int low = 0x80;  // the least and the most that the second byte may be
  int high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return not_a_character + lead;
  }
  for (int i = 0; i < more; ++i, low = 0x80, high = 0xBF) {
    const int c = next_byte();
    if (c < low || c > high) return not_a_character + lead;
    code = (code << 6) | (c & 0x3F);
  }
  return code;
}

// Hands out the characters of the text that `next` hands out as bytes. Beyond the character it
// hands out, it asks for no byte but the three that a mark may take at the start, and the rest of
// a sequence that turns out to be no character, or that character_begun_by() reads.
template <byte_source Source>
class text_characters {
 public:
  explicit constexpr text_characters(Source& next) : next_(next) {}

  // The next character, or end_of_input.
  constexpr int operator()() {
    if (!started_) start();
    switch (encoding_) {
      case encoding::bytes:
        return next_byte();
      case encoding::utf8:
        return utf8(next_byte());
      case encoding::utf16le:
      case encoding::utf16be:
        return utf16();
    }
    return end_of_input;
  }

  // Whether the text began with a mark, so that what it hands out are Unicode characters.
  constexpr bool unicode() const { return encoding_ != encoding::bytes; }

  // Whether `c`, just handed out, is the odd last byte of a UTF-16 text: half of a character
  // that may have been a digit, where the text was cut short.
  constexpr bool half_character(int c) const {
    return (encoding_ == encoding::utf16le || encoding_ == encoding::utf16be) &&
           c >= not_a_character;
  }

  // In a text without a mark, the UTF-8 character that `lead`, a byte outside ASCII just handed
  // out, begins with the bytes after it, or not_a_character plus `lead` where they make none: only
  // to say what stood where a digit was expected, since the number has ended there in any case.
  constexpr int character_begun_by(int lead) { return utf8(lead); }

 private:
  enum class encoding { bytes, utf8, utf16le, utf16be };

  constexpr int byte() { return static_cast<int>(next_()); }
  // The bytes held from the look for a mark first, then the source's.
  constexpr int next_byte() { return held_next_ < held_count_ ? held_[held_next_++] : byte(); }

  // Reads the mark, if there is one; the bytes that begin none are held, to be handed out first.
  constexpr void start() {
    started_ = true;
    const int first = hold(byte());
    if (first == 0xFF || first == 0xFE) {
      const int second = hold(byte());
      if (first == 0xFF && second == 0xFE) take_mark(encoding::utf16le);
      if (first == 0xFE && second == 0xFF) take_mark(encoding::utf16be);
    } else if (first == 0xEF && hold(byte()) == 0xBB && hold(byte()) == 0xBF) {
      take_mark(encoding::utf8);
    }
  }
  constexpr int hold(int c) {
    held_.at(held_count_++) = c;
    return c;
  }
  constexpr void take_mark(encoding e) {
    encoding_ = e;
    held_count_ = 0;
  }

  constexpr int utf8(int lead) {
    auto more = [this] { return next_byte(); };
    return utf8_character(lead, more);
  }

  // One UTF-16 code unit, or end_of_input; an odd last byte is no character.
  constexpr int unit() {
    const int first = byte();
    if (first == end_of_input) return end_of_input;
    const int second = byte();
    if (second == end_of_input) return not_a_character + first;
    return encoding_ == encoding::utf16le ? first | (second << 8) : (first << 8) | second;
  }

  // One UTF-16 character: a surrogate pair is one, a lone surrogate stands for itself.
  constexpr int utf16() {
    const int c = unit();
    if (c < 0xD800 || c > 0xDBFF) return c;
    const int low = unit();
    if (low < 0xDC00 || low > 0xDFFF) return c;
    return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
  }

  Source& next_;
  encoding encoding_ = encoding::bytes;
  bool started_ = false;
  std::array<int, 3> held_{};
  std::size_t held_count_ = 0;
  std::size_t held_next_ = 0;
};

}  // namespace repdigit
