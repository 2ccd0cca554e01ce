// The program's file plumbing over the platform's calls: a descriptor closed at the end of its
// scope, the block reader that hands out a file's bytes one at a time, and a write of a whole
// buffer. The reader and the writer take the call that moves the bytes, so that tests and fuzzers
// can hand them any pattern of short reads and writes without a file.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <span>
#include <utility>

#include "platform.h"
#include "read_number.h"

namespace repdigit {

// An open file, a descriptor on POSIX systems and a handle on Windows, closed at the end of its
// scope unless closed or released first.
class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(platform::file_handle file) : file_(file) {}
  descriptor(descriptor&& other) noexcept : file_(other.release()) {}
  descriptor& operator=(descriptor&& other) noexcept {
    descriptor old(std::exchange(file_, other.release()));
    return *this;
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() { (void)close(); }

  bool is_open() const { return file_ != platform::no_file; }
  platform::file_handle get() const { return file_; }
  platform::file_handle release() { return std::exchange(file_, platform::no_file); }
  // The failure of the close, if any; none when nothing was open.
  platform::failure close() {
    return is_open() ? platform::close_file(release()) : platform::failure{};
  }

 private:
  platform::file_handle file_ = platform::no_file;
};

// Reads into a buffer as platform::read_some does: the failure, if any, and the count read.
template <class F>
concept block_read = requires(F& read, std::span<char> buffer, std::size_t& got) {
  { read(buffer, got) } -> std::convertible_to<platform::failure>;
};

// Hands out the bytes that `read` gives one at a time, asking for them a block at a time, and
// keeps the reason of a failed read. A byte_source for read_number.
template <block_read Read>
class file_bytes {
 public:
  explicit file_bytes(Read read) : read_(std::move(read)) {}

  int operator()() {
    if (next_ == end_) {
      if (error_ || ended_) return end_of_input;
      std::size_t got = 0;
      error_ = read_(std::span<char>(block_), got);
      if (error_ || got == 0) {
        ended_ = true;
        return end_of_input;
      }
      next_ = 0;
      end_ = got < block_.size() ? got : block_.size();
    }
    return static_cast<unsigned char>(block_[next_++]);
  }

  // The failure of a read, if any.
  platform::failure error() const { return error_; }

 private:
  Read read_;
  std::array<char, 4096> block_{};
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  platform::failure error_{};
  bool ended_ = false;
};

// The bytes of the open file `file`.
inline auto bytes_of(platform::file_handle file) {
  return file_bytes([file](std::span<char> buffer, std::size_t& got) {
    return platform::read_some(file, buffer, got);
  });
}

// Writes into a file as platform::write_some does: the failure, if any, and the count written.
template <class F>
concept block_write = requires(F& write, std::span<const char> data, std::size_t& written) {
  { write(data, written) } -> std::convertible_to<platform::failure>;
};

// Writes all of `data` through `write`, as many calls as it takes, and returns the failure, if
// any. A write that takes nothing and says nothing is taken for a full disk, as coreutils take it,
// rather than tried for ever.
template <block_write Write>
platform::failure write_all(Write&& write, std::span<const char> data) {
  while (!data.empty()) {
    std::size_t written = 0;
    if (const platform::failure error = write(data, written)) return error;
    if (written == 0) return platform::failure::disk_full();
    data = data.subspan(written < data.size() ? written : data.size());
  }
  return {};
}

}  // namespace repdigit
