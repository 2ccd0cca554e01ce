// Reading N against the standard formatted extraction of an unsigned 64-bit integer in the
// classic locale: the same value wherever we accept, and a reason that matches whatever made us
// reject.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include "read_number.h"

namespace {

void require(bool holds, const char* what) {
  if (!holds) {
    (void)std::fprintf(stderr, "read_number disagrees with the standard extraction: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const repdigit::read_result ours = repdigit::read_number(text);

  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  repdigit::number standard = 0;
  in >> standard;
  const bool failed = in.fail();

  const std::size_t start = text.find_first_not_of(repdigit::blanks);
  const bool minus = start != std::string_view::npos && text[start] == '-';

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
