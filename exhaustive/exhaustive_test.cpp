// Compares the search, and the table of the walk's answers (reference/walk_answers.h), with the
// walk for every N from 1 to 10^9, every N whose walk goes past N itself; or, given FIRST and
// LAST, from FIRST to LAST. Then, above that, for every repdigit that fits in 64 bits and its
// three neighbours on either side, the four largest 64-bit numbers, and 0: there the walk examines
// N alone, and the search's answer comes from its table of repdigits. The N are handed out in
// small ranges to as many threads as the machine has (REPDIGIT_THREADS sets another number), since
// small N walk long.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "reference/repdigits.h"
#include "reference/walk.h"
#include "reference/walk_answers.h"
#include "search.h"

namespace {

using repdigit::number;
using repdigit::search_result;
using clock_type = std::chrono::steady_clock;

constexpr number every_walk = 1'000'000'000;

struct mismatch {
  number n = 0;
  const char* which = "";  // "search", or "table" for reference/walk_answers.h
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

// The answer that reference/walk_answers.h gives N, from 1 to the bound.
search_result listed(number n) {
  const auto& table = repdigit::reference::walk_answers;
  const auto* entry = std::ranges::lower_bound(table, n, {}, &repdigit::reference::walk_answer::n);
  if (entry == std::end(table) || entry->n != n) return {repdigit::not_found, 0, 0};
  return {repdigit::found, entry->digit, entry->count};
}

// The search, and for N up to the bound the table of the walk's answers, against the walk.
void compare(number n, mismatches& found) {
  const search_result walked = *repdigit::reference::walk(n);
  if (const search_result ours = repdigit::search(n); ours != walked) {
    found.add({n, "search", ours, walked});
  }
  if (n >= 1 && n <= repdigit::bound) {
    if (const search_result table = listed(n); table != walked) {
      found.add({n, "table", table, walked});
    }
  }
}

// The work of comparing every N in [first, end), in steps of the walk: the walk over N examines up
// to 10^9 / N multiples, and every N costs about 28 steps more, whatever its walk (measured on
// x86-64: N from 1 to 1,000, nearly all walk, against N from 5 * 10^8 to 10^9, nearly none). The
// sum of 1 / N is the harmonic number, H(n) = ln n + 0.5772... + 1 / 2n - 1 / 12n^2.
double work_of(number first, number end) {
  constexpr double steps_per_n = 28;
  const auto harmonic = [](number n) {
    if (n == 0) return 0.0;
    const auto x = static_cast<double>(n);
    return std::log(x) + 0.57721566490153286 + 1 / (2 * x) - 1 / (12 * x * x);
  };
  return static_cast<double>(repdigit::bound) * (harmonic(end - 1) - harmonic(first - 1)) +
         steps_per_n * static_cast<double>(end - first);
}

// Hands out [first, last] in ranges that cost about the same: a range's length grows with N.
class work {
 public:
  work(number first, number last) : last_(last), next_(first) {}

  std::optional<std::pair<number, number>> next() {
    number start = next_.load();
    number end = 0;
    do {
      if (start > last_) return std::nullopt;
      end = std::min(last_ + 1, start + std::max<number>(1, start / 512));
    } while (!next_.compare_exchange_weak(start, end));
    return std::pair{start, end};
  }

 private:
  number last_;
  std::atomic<number> next_;
};

unsigned thread_count() {
  if (const char* given = std::getenv("REPDIGIT_THREADS")) {
    const long wanted = std::strtol(given, nullptr, 10);
    if (wanted > 0) return static_cast<unsigned>(wanted);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// The number that `text` spells, from 1 to every_walk, or nothing.
std::optional<number> range_end(std::string_view text) {
  number n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || n == 0 || n > every_walk) {
    return std::nullopt;
  }
  return n;
}

// The range that the command line gives, FIRST LAST, or every N whose walk goes past N itself;
// nothing when the command line is wrong.
std::optional<std::pair<number, number>> range_of(int argc, char** argv) {
  if (argc == 1) return std::pair<number, number>{1, every_walk};
  if (argc != 3) return std::nullopt;
  const auto first = range_end(argv[1]);
  const auto last = range_end(argv[2]);
  if (!first || !last || *first > *last) return std::nullopt;
  return std::pair{*first, *last};
}

// A line on the share of the work done and the time left: a plain line where standard error is no
// terminal, and one that replaces the last where it is one.
void report_progress(double share, clock_type::time_point started, bool terminal) {
  const double seconds = std::chrono::duration<double>(clock_type::now() - started).count();
  share = std::min(1.0, share);
  const double left = share > 0 ? seconds * (1 - share) / share : 0.0;
  (void)std::fprintf(stderr, "%sexhaustive: %.1f%% of the work done in %.0f s, about %.0f s left%s",
                     terminal ? "\r\033[K" : "", 100 * share, seconds, left, terminal ? "" : "\n");
}

}  // namespace

int main(int argc, char** argv) {
  const auto asked = range_of(argc, argv);
  if (!asked) {
    (void)std::fprintf(stderr,
                       "usage: exhaustive_test [FIRST LAST], 1 <= FIRST <= LAST <= %" PRIu64 "\n",
                       every_walk);
    return 2;
  }
  const auto [first, last] = *asked;
  const unsigned threads = thread_count();
  const bool terminal = isatty(2) == 1;
  const auto started = clock_type::now();

  mismatches found;
  const number count = last - first + 1;
  work ranges(first, last);
  // The work done, in whole steps: an integer, so that the threads can add to it atomically.
  std::atomic<std::uint64_t> done{0};
  const double work = work_of(first, last + 1);
  std::mutex finished_mutex;
  std::condition_variable finished_changed;
  unsigned finished = 0;

  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (const auto range = ranges.next()) {
        for (number n = range->first; n < range->second; ++n) compare(n, found);
        done += static_cast<std::uint64_t>(work_of(range->first, range->second));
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
      report_progress(static_cast<double>(done.load()) / work, started, terminal);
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
  const std::uint64_t compared = count + extra;
  (void)std::printf("Compared the search with the walk for every N from %" PRIu64 " to %" PRIu64
                    " and %" PRIu64 " more, on %u threads, in %.1f s.\n",
                    first, last, extra, threads, seconds);
  for (const mismatch& m : found.first()) {
    (void)std::printf("mismatch: N = %" PRIu64 ": %s {f %" PRId32 ", c1 %" PRId32 ", k %" PRId32
                      "}, walk {f %" PRId32 ", c1 %" PRId32 ", k %" PRId32 "}\n",
                      m.n, m.which, m.ours.f, m.ours.c1, m.ours.k, m.walked.f, m.walked.c1,
                      m.walked.k);
  }
  const std::uint64_t failed = found.count();
  (void)std::printf("%" PRIu64 " passed, %" PRIu64 " failed\n", compared - failed, failed);
  return failed == 0 ? 0 : 1;
}
