// The search: the first of N, 2N, 3N, ... whose decimal digits are all the same digit.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace repdigit {

// Values of the state flag `f` in a search result.
inline constexpr int not_found = 1;
inline constexpr int found = 2;

// `c1` is the digit and `k` the number of digits of the repdigit found; both are 0 when `f` is
// not_found.
struct search_result {
  int f = not_found;
  std::int32_t c1 = 0;
  std::int32_t k = 0;

  friend constexpr bool operator==(const search_result&, const search_result&) = default;
};

// N itself is always tried; every further multiple only while it does not exceed this.
inline constexpr std::uint64_t bound = 999'999'999;

namespace detail {

struct repdigit_entry {
  std::uint64_t value = 0;
  std::int32_t digit = 0;
  std::int32_t count = 0;
};

// Every positive repdigit that fits in 64 bits, in increasing order: for each length, the digits
// 1 to 9, as long as the value fits (of the 20-digit ones only 11...1 does).
inline constexpr auto repdigits = [] {
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::array<repdigit_entry, 19 * 9 + 1> table{};
  std::size_t i = 0;
  std::uint64_t ones = 0;
  for (std::int32_t count = 1; count <= 20; ++count) {
    ones = ones * 10 + 1;
    for (std::int32_t digit = 1; digit <= 9 && ones <= max / static_cast<std::uint64_t>(digit);
         ++digit) {
      table.at(i++) = {ones * static_cast<std::uint64_t>(digit), digit, count};
    }
  }
  return table;  // a table too small stops the build at table.at()
}();
static_assert(repdigits.back().value == 11'111'111'111'111'111'111u, "table too large");

// How many of them lie within the bound: those of at most nine digits.
inline constexpr std::size_t small_repdigits = std::size_t{9} * 9;
static_assert(repdigits[small_repdigits - 1].value == bound &&
              repdigits[small_repdigits].value > bound);

// Tells by one multiplication whether n (1 or more) divides a candidate x of at most the bound.
// With d = min(n, bound + 1), below 2^32, and c = ceil(2^64 / d) taken mod 2^64, d divides x
// exactly when x * c mod 2^64 <= c - 1 (Lemire, Kaser and Kurz, "Faster remainder by direct
// computation", 2019). Taking bound + 1 for a larger n changes no answer: neither divides any
// candidate, since every candidate is smaller.
class multiple_test {
 public:
  constexpr explicit multiple_test(std::uint64_t n)
      : c_(std::numeric_limits<std::uint64_t>::max() / std::min(n, bound + 1) + 1) {}

  constexpr bool divides(std::uint64_t x) const { return x * c_ <= c_ - 1; }

 private:
  std::uint64_t c_;  // 0 for n = 1, which makes every x pass
};

}  // namespace detail

// The first repdigit among N, 2N, 3N, ...: N itself whatever its size, then the multiples up to
// the bound. Since the multiples rise, that is N when N is a repdigit, and otherwise the smallest
// repdigit up to the bound that N divides: one of only 81, so no multiple is ever walked through.
// Every N takes the same steps, so the time does not depend on N.
constexpr search_result search(std::uint64_t n) {
  // 0 is its own first multiple; it has no digits, and the digit reported for it is 0.
  if (n == 0) return {found, 0, 0};

  const auto& all = detail::repdigits;
  const detail::multiple_test test(n);
  // From the largest down, so what remains is the smallest that qualifies; a select, not a
  // branch, so that no N pays for mispredictions.
  std::size_t first = all.size();
  for (std::size_t i = detail::small_repdigits; i-- > 0;) {
    first = test.divides(all[i].value) ? i : first;
  }
  // N itself comes first; it is looked up after the multiples, not instead of them, only so that
  // every N costs the same.
  const auto self = static_cast<std::size_t>(
      std::ranges::lower_bound(all, n, {}, &detail::repdigit_entry::value) - all.begin());
  if (self < all.size() && all[self].value == n) first = self;
  if (first == all.size()) return {not_found, 0, 0};
  return {found, all[first].digit, all[first].count};
}

}  // namespace repdigit
