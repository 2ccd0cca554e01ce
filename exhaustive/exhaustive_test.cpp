// The search against the walk for every N from 1 to 10^9, and for every repdigit that fits in
// 64 bits with its neighbours: every N for which the walk looks past N itself, and every N whose
// answer above that depends on the repdigit table. Work is handed out in small ranges to as many
// threads as the machine has (REPDIGIT_THREADS sets another number), since small N walk long.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "repdigits.h"
#include "search.h"
#include "walk.h"

namespace {

using repdigit::number;
using repdigit::search_result;
using clock_type = std::chrono::steady_clock;

constexpr number last = 1'000'000'000;

struct mismatch {
  number n = 0;
  search_result ours;
  search_result walked;
};

// Every N whose answer differs, of which the ten smallest are kept.
class mismatches {
 public:
  void add(const mismatch& m) {
    const std::lock_guard lock(mutex_);
    ++count_;
    first_.push_back(m);
    std::ranges::sort(first_, {}, &mismatch::n);
    if (first_.size() > 10) first_.pop_back();
  }
  std::uint64_t count() const {
    const std::lock_guard lock(mutex_);
    return count_;
  }
  std::vector<mismatch> first() const {
    const std::lock_guard lock(mutex_);
    return first_;
  }

 private:
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  std::vector<mismatch> first_;
};

void compare(number n, mismatches& found) {
  const search_result ours = repdigit::search(n);
  const search_result walked = *repdigit::reference::walk(n);
  if (ours != walked) found.add({n, ours, walked});
}

// About how long comparing every N in [a, b) takes, in units of one candidate of the walk: the
// walk examines N itself and the multiples up to the bound, some 10^9 / N, and the search and the
// setting up of the walk cost about as much for each N as 30 candidates do (as measured on 2 and
// 15 threads). Only for the estimate of the time left.
double cost(number a, number b) {
  constexpr double per_n = 30;
  const auto harmonic = [](double x) {
    return x < 1 ? 0.0 : std::log(x) + 0.5772156649 + 1 / (2 * x);
  };
  return per_n * static_cast<double>(b - a) +
         static_cast<double>(repdigit::bound) *
             (harmonic(static_cast<double>(b - 1)) - harmonic(static_cast<double>(a - 1)));
}

// Hands out [1, last] in ranges that cost about the same: a range's length grows with N.
class work {
 public:
  std::optional<std::pair<number, number>> next() {
    number start = next_.load();
    number end = 0;
    do {
      if (start > last) return std::nullopt;
      end = std::min(last + 1, start + std::max<number>(1, start / 512));
    } while (!next_.compare_exchange_weak(start, end));
    return std::pair{start, end};
  }

 private:
  std::atomic<number> next_{1};
};

unsigned thread_count() {
  if (const char* given = std::getenv("REPDIGIT_THREADS")) {
    const long wanted = std::strtol(given, nullptr, 10);
    if (wanted > 0) return static_cast<unsigned>(wanted);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main() {
  const unsigned threads = thread_count();
  const double total_cost = cost(1, last + 1);
  const bool terminal = isatty(2) == 1;
  const auto started = clock_type::now();

  mismatches found;
  work ranges;
  std::atomic<number> done{0};
  std::atomic<std::uint64_t> done_cost{0};
  std::mutex finished_mutex;
  std::condition_variable finished_changed;
  unsigned finished = 0;

  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (const auto range = ranges.next()) {
        for (number n = range->first; n < range->second; ++n) compare(n, found);
        done += range->second - range->first;
        done_cost += static_cast<std::uint64_t>(cost(range->first, range->second));
      }
      const std::lock_guard lock(finished_mutex);
      ++finished;
      finished_changed.notify_all();
    });
  }

  // A progress line every 15 seconds: a plain line where standard error is no terminal.
  {
    std::unique_lock lock(finished_mutex);
    while (!finished_changed.wait_for(lock, std::chrono::seconds(15),
                                      [&] { return finished == threads; })) {
      const double seconds = std::chrono::duration<double>(clock_type::now() - started).count();
      const double share = static_cast<double>(done_cost.load()) / total_cost;
      const double left = share > 0 ? seconds * (1 - share) / share : 0;
      (void)std::fprintf(
          stderr, "%sexhaustive: %" PRIu64 " of %" PRIu64 " N done (%.1f%%), about %.0f s left%s",
          terminal ? "\r\033[K" : "", static_cast<std::uint64_t>(done.load()),
          static_cast<std::uint64_t>(last), 100 * share, left, terminal ? "" : "\n");
    }
  }
  workers.clear();  // joins them
  if (terminal) (void)std::fprintf(stderr, "\r\033[K");

  // Above the bound the walk looks at N alone: every repdigit there and its neighbours, and the
  // largest N.
  std::uint64_t extra = 0;
  for (const number r : repdigit::reference::all_repdigits()) {
    for (number n = r - 3; n != r + 4; ++n) {
      if (n > last) {
        compare(n, found);
        ++extra;
      }
    }
  }
  for (number n = repdigit::max_number - 3; n != 0; ++n, ++extra) compare(n, found);
  compare(0, found);
  ++extra;

  const double seconds = std::chrono::duration<double>(clock_type::now() - started).count();
  const std::uint64_t compared = static_cast<std::uint64_t>(last) + extra;
  (void)std::printf("Compared the search with the walk for every N from 1 to %" PRIu64
                    " and %" PRIu64 " more, on %u threads, in %.1f s.\n",
                    static_cast<std::uint64_t>(last), extra, threads, seconds);
  for (const mismatch& m : found.first()) {
    (void)std::printf("mismatch: N = %" PRIu64
                      ": search {f %d, c1 %d, k %d}, walk {f %d, c1 %d, k %d}\n",
                      static_cast<std::uint64_t>(m.n), m.ours.f, m.ours.c1, m.ours.k, m.walked.f,
                      m.walked.c1, m.walked.k);
  }
  const std::uint64_t failed = found.count();
  (void)std::printf("%" PRIu64 " passed, %" PRIu64 " failed\n", compared - failed, failed);
  return failed == 0 ? 0 : 1;
}
