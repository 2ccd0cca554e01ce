// What the program asks of the operating system, on POSIX systems and on Windows. Files are plain
// descriptors: every call is one the program makes itself, so every failure is seen where it
// happens, with its reason.
#pragma once

#include <cstddef>
#include <cstdint>

namespace repdigit::platform {

// Readies the process before any file is opened: each of the descriptors 0, 1 and 2 that is
// closed is opened on the null device, so that no file of the program's takes its place and
// receives its messages; and a write beyond a file-size limit or into a pipe without a reader
// fails with its reason instead of killing the process. Returns 0, or the errno value of a
// failure to open the null device. Nothing to do on Windows.
int prepare_process();

// Opens `name` for reading in binary mode. A descriptor, or -1 and errno.
int open_for_reading(const char* name);

// Opens `name` for writing in binary mode, creating it where it does not exist but leaving its
// contents as they are, and following a symbolic link to its target. A descriptor, or -1 and
// errno.
int open_for_writing(const char* name);

// Reads at most `size` bytes: how many were read, 0 at the end of the file, or -1 and errno.
std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size);

// Writes all of `size` bytes. Returns 0, or the errno value of a failure.
int write_all(int fd, const char* data, std::size_t size);

// Closes `fd`. Returns 0, or the errno value of a failure.
int close_file(int fd);

// What tells one file from every other, whatever names and links lead to it.
struct file_id {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  friend constexpr bool operator==(const file_id&, const file_id&) = default;
};

// The identity of an open file. Returns 0, or the errno value of a failure.
int identify(int fd, file_id& id);

// The identity of the file that `name` leads to, found without opening it for reading or writing,
// so that it is found even for a file that cannot be read. Returns 0, or the errno value of a
// failure: ENOENT when no file has that name.
int identify(const char* name, file_id& id);

// Takes an exclusive lock on `fd`, waiting while another run holds it; the lock lasts until the
// file is closed, so that two runs never write into one output at once. A device or a pipe is not
// locked, nor is a file where the file system keeps no locks. Returns 0, or the errno value of a
// failure.
int lock(int fd);

// Cuts `fd` to length zero; a device or a pipe is left as it is. Returns 0, or the errno value of
// a failure.
int empty(int fd);

}  // namespace repdigit::platform
