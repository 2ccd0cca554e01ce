// N: the number read from input.txt and searched, a whole number from 0 to 2^64 - 1.
#pragma once

#include <cstdint>
#include <limits>

namespace repdigit {

using number = std::uint64_t;

inline constexpr number max_number = std::numeric_limits<number>::max();

}  // namespace repdigit
