#include "file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "read_number.h"

namespace repdigit {
namespace {

// A file that hands out `text` in reads of at most `chunk` bytes each, then `error` if one is
// given, then the end.
struct chunked_file {
  std::string text;
  std::size_t chunk = 1;
  platform::failure error{};
  std::size_t at = 0;
  int reads = 0;

  platform::failure operator()(std::span<char> buffer, std::size_t& got) {
    ++reads;
    got = std::min({chunk, buffer.size(), text.size() - at});
    if (got == 0 && error) return error;
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(at), got, buffer.begin());
    at += got;
    return {};
  }
};

read_result read_in_chunks(const std::string& text, std::size_t chunk) {
  chunked_file file{text, chunk};
  file_bytes bytes([&file](std::span<char> buffer, std::size_t& got) { return file(buffer, got); });
  return read_number(bytes);
}

const std::size_t block = 4096;

// Numbers, signs, blanks and Ctrl-Z at and across the edges of the first two blocks.
std::vector<std::string> texts_at_block_edges() {
  const std::string ctrl_z_byte(1, static_cast<char>(ctrl_z));
  const std::vector<std::string> endings{"12",
                                         "+12",
                                         "-0 5",
                                         "-1",
                                         "18446744073709551616",
                                         ctrl_z_byte + "12",
                                         "12" + ctrl_z_byte + "3",
                                         "x"};
  std::vector<std::string> texts;
  for (const std::size_t edge : {block, 2 * block}) {
    for (std::size_t before = edge - 3; before <= edge + 1; ++before) {
      const std::string spaces(before, ' ');
      std::ranges::transform(endings, std::back_inserter(texts),
                             [&spaces](const std::string& ending) { return spaces + ending; });
    }
  }
  return texts;
}

TEST(FileBytes, ReadsAcrossBlockEdgesAsFromOneString) {
  for (const std::string& text : texts_at_block_edges()) {
    const read_result whole = read_number(text);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, block - 1, block, block + 1}) {
      EXPECT_EQ(read_in_chunks(text, chunk), whole)
          << text.size() << " bytes, ending " << testing::PrintToString(text.substr(block - 4))
          << ", in reads of " << chunk;
    }
  }
}

TEST(FileBytes, KeepsTheReasonOfAFailedRead) {
  chunked_file file{"  12", 3, platform::failure::of(EIO)};
  file_bytes bytes([&file](std::span<char> buffer, std::size_t& got) { return file(buffer, got); });
  EXPECT_EQ(bytes(), ' ');
  EXPECT_EQ(bytes(), ' ');
  EXPECT_EQ(bytes(), '1');
  EXPECT_EQ(bytes(), '2');
  EXPECT_EQ(bytes(), end_of_input);
  EXPECT_EQ(bytes.error(), platform::failure::of(EIO));
  // Nothing is asked of a file that has failed or ended.
  EXPECT_EQ(bytes(), end_of_input);
  EXPECT_EQ(file.reads, 3);
}

TEST(FileBytes, HandsOutEveryByteValue) {
  std::string text;
  for (int c = 0; c < 256; ++c) text += static_cast<char>(c);
  chunked_file file{text, 100};
  file_bytes bytes([&file](std::span<char> buffer, std::size_t& got) { return file(buffer, got); });
  for (int c = 0; c < 256; ++c) EXPECT_EQ(bytes(), c);
  EXPECT_EQ(bytes(), end_of_input);
  EXPECT_FALSE(bytes.error());
}

// A file that takes at most `chunk` bytes a write, or fails with `error` once `limit` bytes are
// in it.
struct limited_file {
  std::size_t chunk = 1;
  std::size_t limit = 1000;
  platform::failure error{};
  std::string written{};
  int writes = 0;

  platform::failure operator()(std::span<const char> data, std::size_t& count) {
    if (++writes > 100) return platform::failure::of(ELOOP);  // a writer that would never stop
    count = std::min({chunk, data.size(), limit - written.size()});
    if (count == 0 && error) return error;
    written.append(data.data(), count);
    return {};
  }
};

TEST(WriteAll, WritesEverythingInShortWrites) {
  limited_file file{.chunk = 2};
  EXPECT_FALSE(write_all(file, std::string_view("4 3\r\n")));
  EXPECT_EQ(file.written, "4 3\r\n");
  EXPECT_EQ(file.writes, 3);
}

TEST(WriteAll, StopsAtTheFirstFailure) {
  limited_file file{.chunk = 2, .limit = 3, .error = platform::failure::of(EFBIG)};
  EXPECT_EQ(write_all(file, std::string_view("4 3\r\n")), platform::failure::of(EFBIG));
  EXPECT_EQ(file.written, "4 3");
}

TEST(WriteAll, TakesAWriteOfNothingForAFullDisk) {
  limited_file file{.chunk = 2, .limit = 3};
  EXPECT_EQ(write_all(file, std::string_view("4 3\r\n")), platform::failure::disk_full());
  EXPECT_EQ(file.writes, 3);
}

}  // namespace
}  // namespace repdigit
