// What the program asks of the operating system, on POSIX systems and on Windows. Files are plain
// descriptors: every call is one the program makes itself, so every failure is seen where it
// happens, with its reason. Every call returns 0 or the errno value of its failure, and hands
// back what it found through its last parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#ifdef _WIN32
#include <string>
#endif

namespace repdigit::platform {

// Readies the process before any file is opened: each of the descriptors 0, 1 and 2 that is
// closed is opened on the null device, so that the program's own files never get those numbers
// and so never receive what is written to standard output or error; and a write beyond a
// file-size limit or into a pipe without a reader fails with its reason instead of killing the
// process. The only failure is one to open the null device. Nothing to do on Windows.
int prepare_process();

// Opens `name` for reading in binary mode.
int open_for_reading(const char* name, int& fd);

// Opens `name` for writing in binary mode, creating it where it does not exist but leaving its
// contents as they are, and following a symbolic link to its target.
int open_for_writing(const char* name, int& fd);

// Reads at most `buffer.size()` bytes; `got` is 0 at the end of the file. An interrupted read is
// tried again.
int read_some(int fd, std::span<char> buffer, std::size_t& got);

// Writes at most `data.size()` bytes, and at least one unless it fails. An interrupted write is
// tried again.
int write_some(int fd, std::span<const char> data, std::size_t& written);

// Closes `fd`, letting go of its lock first where the system asks for that.
int close_file(int fd);

// What tells one file from every other, whatever names and links lead to it: on POSIX systems
// its device and inode numbers, on Windows its volume's serial number and its file index.
struct file_id {
  bool disk_file = false;  // a file on a disk (a regular file on POSIX); no identity otherwise
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
#ifdef _WIN32
  // The volume's 64-bit serial number and the 128-bit file id, where the system gives them
  // (Windows 8 on): unique where the 64-bit index is not (ReFS).
  bool has_long_id = false;
  std::uint64_t long_volume = 0;
  std::uint64_t long_id_low = 0;
  std::uint64_t long_id_high = 0;
  // What else there is to go on where the index is 0, as some file systems give every file: the
  // full path, every link followed.
  std::wstring final_path;
#endif
};

// Whether `a` and `b` are one file. Only disk files can be; a device or a pipe is never the file
// of a name on disk.
bool same_file(const file_id& a, const file_id& b);

// The identity of an open file.
int identify(int fd, file_id& id);

// The identity of the file that `name` leads to, found without opening it for reading or writing,
// so that it is found even for a file that cannot be read. ENOENT when no file has that name.
int identify(const char* name, file_id& id);

enum class lock_state { locked, not_supported };

// Takes an exclusive lock on the whole of `fd`, a disk file, waiting while another run holds it;
// the lock lasts until the file is closed. `state` says whether the file system keeps locks at
// all; an interrupted wait is tried again.
int lock(int fd, lock_state& state);

// Cuts `fd`, a disk file, to length zero.
int truncate(int fd);

#ifdef _WIN32
// The errno value that the Microsoft C run time gives the Windows error code `error` (its
// _dosmaperr), so that a failure reads the same whichever call met it.
int errno_of(unsigned long error);

// The full path of the open file `fd`, every link followed, as identify() takes it where a file
// has no index.
int final_path(int fd, std::wstring& path);
#endif

}  // namespace repdigit::platform
