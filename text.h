// The characters of a text, from its bytes: the bytes as they stand, or, where the text begins
// with a byte-order mark, the Unicode characters that it marks as UTF-8 (EF BB BF), UTF-16LE
// (FF FE), UTF-16BE (FE FF), UTF-32LE (FF FE 00 00) or UTF-32BE (00 00 FE FF), as Windows saves
// text: Windows PowerShell 5.1's `echo 12 > input.txt` writes UTF-16LE with a mark, its `Out-File
// -Encoding utf32` UTF-32LE with one, and many editors UTF-8 with one.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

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
// is none, a UTF-32 unit that is none, or the bytes that end a UTF-16 or UTF-32 text short of a
// whole unit), that byte, or the first of them, is handed out as not_a_character plus its value,
// above every Unicode character.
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
// hands out, it asks for no byte but the four that a mark may take at the start, and the rest of
// a sequence that turns out to be no character, or that character_begun_by() reads.
template <byte_source Source>
class text_characters {
 public:
  explicit constexpr text_characters(Source& next) : next_(next) {}

  // The next character, or end_of_input.
  constexpr int operator()() {
    if (!started_) start();
    unit_size_ = 0;
    switch (encoding_) {
      case encoding::bytes:
        return next_byte();
      case encoding::utf8:
        return utf8(next_byte());
      case encoding::utf16le:
      case encoding::utf16be:
        return utf16();
      case encoding::utf32le:
      case encoding::utf32be:
        return utf32();
    }
    return end_of_input;
  }

  // Whether the text began with a mark, so that what it hands out are Unicode characters.
  constexpr bool unicode() const { return encoding_ != encoding::bytes; }

  // Whether the text began with a UTF-8 mark.
  constexpr bool utf8_marked() const { return encoding_ == encoding::utf8; }

  // Whether each ASCII character is one byte here (no mark, or a UTF-8 one), so that a NUL byte
  // beside one may be the rest of a UTF-16 or UTF-32 character.
  constexpr bool ascii_in_bytes() const {
    return encoding_ == encoding::bytes || encoding_ == encoding::utf8;
  }

  // Whether `c`, just handed out, is the bytes that end a UTF-16 or UTF-32 text short of a whole
  // code unit: part of a character, which may have been any.
  constexpr bool cut_short(int c) const { return c >= not_a_character && cut_; }

  // Whether that part, just handed out, is as a digit's code unit begins: where the text was cut,
  // the character may have been a digit.
  constexpr bool cut_may_be_digit() const { return cut_may_be_digit_; }

  // Whether the text is UTF-32, whose code units are four bytes.
  constexpr bool in_utf32() const {
    return encoding_ == encoding::utf32le || encoding_ == encoding::utf32be;
  }

  // In a UTF-16 or UTF-32 text, the bytes of the character just handed out (its units, or the part
  // of one that ends the text), in the order that the text holds them.
  constexpr std::span<const int> last_units() const { return {units_.data(), unit_size_}; }

  // The next byte of the text as it stands, after the character just handed out.
  constexpr int next_byte_as_it_stands() { return next_byte(); }

  // In a text without a mark, the UTF-8 character that `lead`, a byte outside ASCII just handed
  // out, begins with the bytes after it, or not_a_character plus `lead` where they make none: only
  // to say what stood where a digit was expected, since the number has ended there in any case.
  constexpr int character_begun_by(int lead) { return utf8(lead); }

 private:
  enum class encoding { bytes, utf8, utf16le, utf16be, utf32le, utf32be };

  constexpr int byte() { return static_cast<int>(next_()); }
  // The bytes held from the look for a mark first, then the source's.
  constexpr int next_byte() { return held_next_ < held_count_ ? held_[held_next_++] : byte(); }

  // Reads the mark, if there is one; the bytes that begin none are held, to be handed out first.
  // FF FE 00 00 is UTF-32LE's mark, as Windows reads it, not UTF-16LE's before a U+0000.
  constexpr void start() {
    started_ = true;
    const int first = hold(byte());
    if (first == 0xFF) {
      if (hold(byte()) != 0xFE) return;
      take_mark(encoding::utf16le, 2);
      if (hold(byte()) == 0 && hold(byte()) == 0) take_mark(encoding::utf32le, 4);
    } else if (first == 0xFE) {
      if (hold(byte()) == 0xFF) take_mark(encoding::utf16be, 2);
    } else if (first == 0) {
      if (hold(byte()) == 0 && hold(byte()) == 0xFE && hold(byte()) == 0xFF) {
        take_mark(encoding::utf32be, 4);
      }
    } else if (first == 0xEF && hold(byte()) == 0xBB && hold(byte()) == 0xBF) {
      take_mark(encoding::utf8, 3);
    }
  }
  constexpr int hold(int c) {
    held_.at(held_count_++) = c;
    return c;
  }
  // The mark's bytes are the first `length` held; those after it are the text's.
  constexpr void take_mark(encoding e, std::size_t length) {
    encoding_ = e;
    held_next_ = length;
  }

  constexpr int utf8(int lead) {
    auto more = [this] { return next_byte(); };
    return utf8_character(lead, more);
  }

  // One code unit of `size` bytes, or end_of_input; bytes that end the text short of one are no
  // character, handed out as their first, and a digit may have begun so: its units are the ASCII
  // byte and NULs, the NULs first in BE. A UTF-32 unit beyond U+10FFFF, or a surrogate's, is no
  // character either, told by its first byte as a UTF-8 sequence that is none is.
  constexpr int unit(int size, bool little) {
    std::uint32_t code = 0;
    int first = end_of_input;
    bool digit_so_far = true;
    for (int i = 0; i < size; ++i) {
      const int b = next_byte();
      if (b == end_of_input) {
        if (i == 0) return end_of_input;
        cut_ = true;
        cut_may_be_digit_ = digit_so_far;
        return not_a_character + first;
      }
      if (i == 0) first = b;
      units_.at(unit_size_++) = b;
      const bool ascii_byte = little ? i == 0 : i == size - 1;
      digit_so_far = digit_so_far && (ascii_byte ? b >= '0' && b <= '9' : b == 0);
      const auto u = static_cast<std::uint32_t>(b);
      code = little ? code | (u << (8 * i)) : (code << 8) | u;
    }
    if (size == 4 && (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) {
      return not_a_character + first;
    }
    return static_cast<int>(code);
  }

  // One UTF-16 character: a surrogate pair is one, a lone surrogate stands for itself.
  constexpr int utf16() {
    const bool little = encoding_ == encoding::utf16le;
    const int c = unit(2, little);
    if (c < 0xD800 || c > 0xDBFF) return c;
    const int low = unit(2, little);
    if (low < 0xDC00 || low > 0xDFFF) return c;
    return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
  }

  constexpr int utf32() { return unit(4, encoding_ == encoding::utf32le); }

  Source& next_;
  encoding encoding_ = encoding::bytes;
  bool started_ = false;
  bool cut_ = false;
  bool cut_may_be_digit_ = false;
  std::array<int, 4> held_{};
  std::array<int, 8> units_{};  // two UTF-16 units at most: a surrogate and what follows it
  std::size_t unit_size_ = 0;
  std::size_t held_count_ = 0;
  std::size_t held_next_ = 0;
};

}  // namespace repdigit
