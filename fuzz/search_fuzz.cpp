// The search against the walk over the multiples, for fuzzer-chosen N, wherever the walk ends
// within a bounded number of candidates.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "reference/walk.h"
#include "search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  repdigit::number n = 0;
  std::memcpy(&n, data, size < sizeof n ? size : sizeof n);
  const repdigit::search_result ours = repdigit::search(n);
  if (const auto walked = repdigit::reference::walk(n, 1'000'000); walked && *walked != ours) {
    (void)std::fprintf(stderr, "search disagrees with the walk for N = %llu\n",
                       static_cast<unsigned long long>(n));
    std::abort();
  }
  return 0;
}
