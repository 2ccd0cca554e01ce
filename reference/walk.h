// The walk over the multiples that the search replaces: examine N, 2N, 3N, ... one at a time,
// scanning each from its units digit leftwards. It follows the original program's walk step for
// step, state flag and lagging digit included, on purpose: the search is checked against that
// program's own answers, its corners (N = 0, the bound tested on the exact sum) with them, not
// against a restatement of them. The reference for the tests, the fuzzers and the benchmarks.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "search.h"

namespace repdigit::reference {

// The walk, giving up (nullopt) once it has examined `max_candidates` without ending.
constexpr std::optional<search_result> walk(
    number n, std::uint64_t max_candidates = std::numeric_limits<std::uint64_t>::max()) {
  number s = n;
  int f = 0;
  std::int32_t c1 = 0;  // stays 0 when the candidate is 0, which has no digit to take
  std::int32_t k = 0;
  for (std::uint64_t examined = 0;; ++examined) {
    if (examined == max_candidates) return std::nullopt;
    f = 0;
    number temp = s;
    auto c2 = static_cast<std::int32_t>(temp % 10);
    k = 0;
    while (temp != 0 && f == 0) {
      c1 = static_cast<std::int32_t>(temp % 10);
      ++k;
      if (c1 != c2) f = 1;
      temp /= 10;
      c2 = c1;
    }
    if (f == 0) f = 2;
    // The next multiple, s + n, is compared with the bound exactly, without wrapping.
    const bool next_beyond_bound = s > bound || n > bound - s;
    if (f == 2 || next_beyond_bound) break;
    s += n;
  }
  if (f == 2) return search_result{found, c1, k};
  return search_result{not_found, 0, 0};
}

}  // namespace repdigit::reference
