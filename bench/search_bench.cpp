// The search against the walk over the multiples, on the same row of N.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "reference/walk.h"
#include "search.h"

namespace {

// The walk's worst cases, cases found late, cases found at once, and the largest N.
constexpr std::array<repdigit::number, 10> row = {10u,
                                                  16u,
                                                  17u,
                                                  123'456'789u,
                                                  73u,
                                                  12'345'679u,
                                                  7u,
                                                  999'999'999u,
                                                  11'111'111'111'111'111'111u,
                                                  18'446'744'073'709'551'615u};

// Times `solve` on the row entry that the benchmark's argument names.
template <class Solve>
void time_on_row(benchmark::State& state, Solve solve) {
  const repdigit::number n = row.at(static_cast<std::size_t>(state.range(0)));
  state.SetLabel("N=" + std::to_string(n));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the library's idiom
    repdigit::number input = n;
    benchmark::DoNotOptimize(input);  // keeps the work from being done once at compile time
    benchmark::DoNotOptimize(solve(input));
  }
}

void search(benchmark::State& state) {
  time_on_row(state, [](repdigit::number n) { return repdigit::search(n); });
}

void walk(benchmark::State& state) {
  time_on_row(state, [](repdigit::number n) { return repdigit::reference::walk(n); });
}

BENCHMARK(search)->DenseRange(0, row.size() - 1);
BENCHMARK(walk)->DenseRange(0, row.size() - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
