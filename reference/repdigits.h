// Every positive repdigit that fits in 64 bits, made from their decimal spellings, apart from the
// search's own table and its arithmetic.
#pragma once

#include <charconv>
#include <string>
#include <system_error>
#include <vector>

#include "number.h"

namespace repdigit::reference {

// In increasing order: each digit 1 to 9 written 1 to 20 times, kept where it fits in 64 bits.
inline std::vector<number> all_repdigits() {
  std::vector<number> all;
  for (std::size_t count = 1; count <= 20; ++count) {
    for (char digit = '1'; digit <= '9'; ++digit) {
      const std::string spelled(count, digit);
      number value = 0;
      const auto [end, error] =
          std::from_chars(spelled.data(), spelled.data() + spelled.size(), value);
      if (error == std::errc{} && end == spelled.data() + spelled.size()) all.push_back(value);
    }
  }
  return all;
}

}  // namespace repdigit::reference
