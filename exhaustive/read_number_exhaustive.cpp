// Compares the reader with the standard extraction `>>` (reference/extraction.h) on every text of
// up to three bytes, over all 256 byte values, and on every text of four bytes up to LENGTH (7
// unless given) over bytes that stand for each class that the reader tells apart: blanks, signs,
// digits, Ctrl-Z, NUL, other ASCII, bytes that continue and begin UTF-8 sequences, and the bytes
// of the byte-order marks. Where the reader refuses what `>>` reads, a NUL byte by the number or
// part of a UTF-16 or UTF-32 character after it, it must be where `>>` stops and the rule says,
// and wherever the rule says, it must refuse. The texts are handed out by their first byte to as
// many threads as the machine has (REPDIGIT_THREADS sets another number).

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "read_number.h"
#include "reference/byte_classes.h"
#include "reference/extraction.h"

namespace {

constexpr const auto& classes = repdigit::reference::class_bytes;
constexpr std::size_t every_byte_up_to = 3;

struct findings {
  std::mutex mutex;
  std::vector<std::string> first;  // the first texts that disagree, ten at most
  std::atomic<std::uint64_t> texts{0};
  std::atomic<std::uint64_t> disagreeing{0};

  void add(std::string_view text, const char* what) {
    ++disagreeing;
    const std::lock_guard lock(mutex);
    if (first.size() >= 10) return;
    std::string shown;
    for (const char c : text) {
      char hex[4] = {};
      (void)std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(c));
      shown += hex;
    }
    first.push_back(shown + "(" + what + ")");
  }
};

// Compares every text that begins with `text`, made longer one byte at a time from `bytes` up to
// `length`.
void compare_from(std::string& text, std::span<const char> bytes, std::size_t length,
                  repdigit::reference::extraction& standard, findings& found,
                  std::uint64_t& count) {
  if (text.size() >= length) return;
  text.push_back('\0');
  for (const char b : bytes) {
    text.back() = b;
    if (const char* what = standard.disagreement(text, repdigit::read_number(text))) {
      found.add(text, what);
    }
    ++count;
    compare_from(text, bytes, length, standard, found, count);
  }
  text.pop_back();
}

std::array<char, 256> every_byte() {
  std::array<char, 256> all{};
  for (std::size_t b = 0; b < all.size(); ++b) all.at(b) = static_cast<char>(b);
  return all;
}

// Every text up to three bytes that begins with `first`, and every longer one over the classes.
void compare_texts_beginning(char first, std::size_t length, findings& found) {
  static const std::array<char, 256> all = every_byte();
  repdigit::reference::extraction standard;
  std::uint64_t count = 0;
  std::string text(1, first);
  if (const char* what = standard.disagreement(text, repdigit::read_number(text))) {
    found.add(text, what);
  }
  ++count;
  compare_from(text, all, every_byte_up_to, standard, found, count);
  // Of the longer texts, those whose first byte is one of the classes.
  if (std::find(classes.begin(), classes.end(), first) != classes.end()) {
    for (const char b : classes) {
      for (const char c : classes) {
        std::string start{first, b, c};
        compare_from(start, classes, length, standard, found, count);
      }
    }
  }
  found.texts += count;
}

unsigned thread_count() {
  if (const char* given = std::getenv("REPDIGIT_THREADS")) {
    const long wanted = std::strtol(given, nullptr, 10);
    if (wanted > 0) return static_cast<unsigned>(wanted);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t length = 7;
  if (argc == 2) length = std::strtoul(argv[1], nullptr, 10);
  if (argc > 2 || length < every_byte_up_to + 1 || length > 8) {
    (void)std::fprintf(stderr, "usage: read_number_exhaustive [LENGTH], 4 <= LENGTH <= 8\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  findings found;
  {
    repdigit::reference::extraction standard;
    if (const char* what = standard.disagreement("", repdigit::read_number(""))) {
      found.add("", what);
    }
    ++found.texts;
  }
  std::atomic<int> next_first{0};
  const unsigned threads = thread_count();
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        for (int first = next_first++; first < 256; first = next_first++) {
          compare_texts_beginning(static_cast<char>(first), length, found);
        }
      });
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  (void)std::printf("Compared the reader with >> on %" PRIu64
                    " texts: every text of up to %zu bytes, and every one of %zu to %zu bytes over "
                    "%zu bytes that stand for their classes, on %u threads, in %.1f s.\n",
                    found.texts.load(), every_byte_up_to, every_byte_up_to + 1, length,
                    classes.size(), threads, seconds);
  for (const std::string& text : found.first) (void)std::printf("disagrees: %s\n", text.c_str());
  (void)std::printf("%" PRIu64 " disagree\n", found.disagreeing.load());
  return found.disagreeing.load() == 0 ? 0 : 1;
}
