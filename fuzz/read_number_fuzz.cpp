// Reading N against the standard formatted extraction of an unsigned 64-bit integer in the
// classic locale (reference/extraction.h): the same value wherever we accept, and a reason that
// matches whatever made us reject, a NUL byte by the number or part of a UTF-16 or UTF-32
// character where `>>` stops among them, refused wherever the rule says and nowhere else. The text
// comes through the program's own block reader, in reads whose sizes the fuzzer chooses, so that
// every way of splitting a text into reads is tried: the first byte of the input picks how many
// sizes follow (1 to 4), each two bytes (1 to 65536), taken in turn; the rest is the text.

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
#include "reference/extraction.h"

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

  repdigit::platform::failure operator()(std::span<char> buffer, std::size_t& got) {
    got = std::min({sizes_[next_++ % sizes_.size()], buffer.size(), text_.size()});
    std::copy_n(text_.begin(), got, buffer.begin());
    text_.remove_prefix(got);
    return {};
  }

 private:
  std::span<const std::size_t> sizes_;
  std::size_t next_ = 0;
  std::string_view text_;
};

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
  require(!bytes.error(), "no read fails");
  require(ours == repdigit::read_number(text), "the same in any reads as from one string");

  static repdigit::reference::extraction standard;
  const char* const disagreement = standard.disagreement(text, ours);
  require(disagreement == nullptr, disagreement);
  return 0;
}
