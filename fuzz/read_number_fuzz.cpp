// Reading N against the standard formatted extraction of an unsigned 64-bit integer in the
// classic locale: the same value wherever we accept, and a reason that matches whatever made us
// reject. The text comes through the program's own block reader, in reads whose sizes the fuzzer
// chooses, so that every way of splitting a text into reads is tried: the first byte of the
// input picks how many sizes follow (1 to 4), each two bytes (1 to 65536), taken in turn; the
// rest is the text. A text that begins with a byte-order mark is compared as the code units it
// marks (UTF-8, UTF-16LE or UTF-16BE), as the extraction would read them one byte each.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "file.h"
#include "read_number.h"

namespace {

void require(bool holds, const char* what) {
  if (!holds) {
    (void)std::fprintf(stderr, "read_number disagrees with the standard extraction: %s\n", what);
    std::abort();
  }
}

// The text, handed out in reads of the chosen sizes.
class split_file {
 public:
  split_file(std::span<const std::size_t> sizes, std::string_view text)
      : sizes_(sizes), text_(text) {}

  int operator()(std::span<char> buffer, std::size_t& got) {
    got = std::min({sizes_[next_++ % sizes_.size()], buffer.size(), text_.size()});
    std::copy_n(text_.begin(), got, buffer.begin());
    text_.remove_prefix(got);
    return 0;
  }

 private:
  std::span<const std::size_t> sizes_;
  std::size_t next_ = 0;
  std::string_view text_;
};

// The text as the extraction sees it: where a mark says that it is UTF-8 or UTF-16, its code
// units after the mark, each outside ASCII, and an odd last byte of UTF-16, as a byte that is no
// blank, sign or digit.
std::string as_the_extraction_reads(std::string_view text) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  std::array<std::size_t, 4> sizes{};
  const std::size_t count = static_cast<unsigned char>(input[0]) % sizes.size() + 1;
  input.remove_prefix(1);
  if (input.size() < 2 * count) return 0;
  for (std::size_t i = 0; i < count; ++i) {
    sizes.at(i) = static_cast<unsigned char>(input[2 * i]) +
                  (std::size_t{static_cast<unsigned char>(input[2 * i + 1])} << 8) + 1;
  }
  const std::string_view text = input.substr(2 * count);

  repdigit::file_bytes bytes(split_file(std::span(sizes).first(count), text));
  const repdigit::read_result ours = repdigit::read_number(bytes);
  require(bytes.error() == 0, "no read fails");
  require(ours == repdigit::read_number(text), "the same in any reads as from one string");

  const std::string narrow = as_the_extraction_reads(text);
  std::istringstream in{narrow};
  in.imbue(std::locale::classic());
  repdigit::number standard = 0;
  in >> standard;
  const bool failed = in.fail();

  const std::size_t start = narrow.find_first_not_of(repdigit::blanks);
  const bool minus = start != std::string::npos && narrow[start] == '-';

  switch (ours.error) {
    case repdigit::read_error::none:
      require(!failed && standard == ours.value, "accepted, with the same value");
      break;
    case repdigit::read_error::no_number:
    case repdigit::read_error::not_a_digit:
      require(failed && standard == 0, "no number where the extraction finds none");
      break;
    case repdigit::read_error::negative:
      // The extraction negates modulo 2^64, or fails on a magnitude beyond 64 bits.
      require(minus && (failed ? standard == repdigit::max_number : standard != 0), "negative");
      break;
    case repdigit::read_error::out_of_range:
      require(!minus && failed && standard == repdigit::max_number, "out of range");
      break;
  }
  return 0;
}
