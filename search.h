// The search: the first of N, 2N, 3N, ... whose decimal digits are all the same digit.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "number.h"

namespace repdigit {

// Values of the state flag `f` in a search result.
inline constexpr std::int32_t not_found = 1;
inline constexpr std::int32_t found = 2;

// `c1` is the digit and `k` the number of digits of the repdigit found; both are 0 when `f` is
// not_found.
struct search_result {
  std::int32_t f = not_found;
  std::int32_t c1 = 0;
  std::int32_t k = 0;

  friend constexpr bool operator==(const search_result&, const search_result&) = default;
};

// N itself is always tried; every further multiple only while it does not exceed this.
inline constexpr number bound = 999'999'999;

namespace detail {

struct repdigit_entry {
  number value = 0;
  std::int32_t digit = 0;
  std::int32_t count = 0;
};

// Every positive repdigit that fits in 64 bits, in increasing order: for each length, the digits
// 1 to 9, as long as the value fits (of the 20-digit ones only 11...1 does).
inline constexpr auto repdigits = [] {
  std::array<repdigit_entry, 19 * 9 + 1> table{};
  std::size_t i = 0;
  number ones = 0;
  for (std::int32_t count = 1; count <= 20; ++count) {
    ones = ones * 10 + 1;
    for (std::int32_t digit = 1; digit <= 9 && ones <= max_number / static_cast<number>(digit);
         ++digit) {
      table.at(i++) = {ones * static_cast<number>(digit), digit, count};
    }
  }
  return table;  // a table too small stops the build at table.at()
}();
static_assert(repdigits.back().value == 11'111'111'111'111'111'111u, "table too large");

// Those within the bound, the 81 of at most nine digits, and those above it.
inline constexpr std::span<const repdigit_entry> small_repdigits =
    std::span(repdigits).first(std::size_t{9} * 9);
inline constexpr std::span<const repdigit_entry> large_repdigits =
    std::span(repdigits).subspan(small_repdigits.size());
static_assert(small_repdigits.back().value == bound && large_repdigits.front().value > bound);

// Whether d divides x by one multiplication: with c = ceil(2^64 / d) taken mod 2^64, d divides x
// exactly when x * c mod 2^64 <= c - 1. Lemire, Kaser and Kurz prove this for every divisor and
// numerator below 2^32 in 64-bit arithmetic ("Faster remainder by direct computation", 2019);
// the search uses it only for d and x up to the bound, which lies below 2^32.
static_assert(bound < (number{1} << 32));
class divisibility_test {
 public:
  constexpr explicit divisibility_test(number d) : c_(max_number / d + 1) {}

  constexpr bool divides(number x) const { return x * c_ <= c_ - 1; }

 private:
  number c_;  // 0 for d = 1, which makes every x pass
};

// The answer given by the first entry of `table` that qualifies.
constexpr search_result first_of(std::span<const repdigit_entry> table, auto qualifies) {
  const auto first = std::ranges::find_if(table, qualifies);
  if (first == table.end()) return {not_found, 0, 0};
  return {found, first->digit, first->count};
}

}  // namespace detail

// The first repdigit among N, 2N, 3N, ...: N itself whatever its size, then the multiples up to
// the bound. For N above the bound that is N alone. Otherwise the multiples rise, so it is the
// smallest repdigit up to the bound that N divides, N itself included: one of only 81, so no
// multiple is walked through.
constexpr search_result search(number n) {
  // 0 is its own first multiple; it has no digits, and the digit reported for it is 0.
  if (n == 0) return {found, 0, 0};

  if (n > bound) {
    return detail::first_of(detail::large_repdigits,
                            [n](const detail::repdigit_entry& r) { return r.value == n; });
  }
  const detail::divisibility_test test(n);
  return detail::first_of(detail::small_repdigits, [&test](const detail::repdigit_entry& r) {
    return test.divides(r.value);
  });
}

// The answer as the line that output.txt holds. It ends in CR LF on every platform, as text files
// do on Windows, and the program writes it in binary so that nothing is translated on the way.
inline std::string answer_line(const search_result& r) {
  if (r.f != found) return "Impossible\r\n";
  return std::to_string(r.c1) + ' ' + std::to_string(r.k) + "\r\n";
}

}  // namespace repdigit
