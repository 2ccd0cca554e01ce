// The platform layer on Windows, through the Microsoft C run time's descriptors and the Windows
// API.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform.h"
#include "system_call.h"

namespace repdigit::platform {

#ifdef REPDIGIT_FAULT_INJECTION
// In the test build's seam (tests/fault_injection.cpp): whether every file is to read as one of a
// file system without file indexes.
bool index_reads_zero();
#endif

namespace {

// At most what one call of the C run time takes.
unsigned clamped(std::size_t size) {
  return static_cast<unsigned>(size < INT_MAX ? size : INT_MAX);
}

// The range that every lock of the program covers, the whole file: Windows lets go of a lock only
// by an unlock of exactly its range.
constexpr DWORD whole_file_low = MAXDWORD;
constexpr DWORD whole_file_high = MAXDWORD;

HANDLE handle_of(int fd) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C run time hands out the handle as a number
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

// The Microsoft C run time's _dosmaperr, which its own calls report their failures by, and two
// codes that it leaves as EINVAL where POSIX has a name.
int errno_of(unsigned long error) {
  switch (error) {
    case ERROR_DIRECTORY:  // a path through a file that is not a folder, as wine reports it
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:  // too many symbolic links
      return ELOOP;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
      return EACCES;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_TARGET_HANDLE:
    case ERROR_DIRECT_ACCESS_HANDLE:
      return EBADF;
    case ERROR_ARENA_TRASHED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_INVALID_BLOCK:
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    case ERROR_BAD_ENVIRONMENT:
      return E2BIG;
    case ERROR_BAD_FORMAT:
      return ENOEXEC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NO_PROC_SLOTS:
    case ERROR_MAX_THRDS_REACHED:
    case ERROR_NESTING_NOT_ALLOWED:
      return EAGAIN;
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_WAIT_NO_CHILDREN:
    case ERROR_CHILD_NOT_COMPLETE:
      return ECHILD;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    // Another program holds the file open without sharing it, or has locked the part that a read
    // or a write met: not a right that is missing, as the C run time's EACCES would say.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return ETXTBSY;
    default:
      break;
  }
  if (error >= ERROR_WRITE_PROTECT && error <= ERROR_SHARING_BUFFER_EXCEEDED) return EACCES;
  if (error >= ERROR_INVALID_STARTING_CODESEG && error <= ERROR_INFLOOP_IN_RELOC_CHAIN) {
    return ENOEXEC;
  }
  return EINVAL;
}

namespace {

int last_error() { return errno_of(GetLastError()); }

// The errno value of a failed call of the C run time, with the Windows error code behind its
// EACCES where that says that another program has the file.
int crt_error() {
  const int error = errno;
  return error == EACCES && errno_of(_doserrno) == ETXTBSY ? ETXTBSY : error;
}

// The reason of a failed query on `handle`, a handle of the program's own: wine calls it invalid
// once a program outside wine has deleted its file, which is then gone as a deleted name is.
int query_error() {
  const DWORD error = GetLastError();
  return error == ERROR_INVALID_HANDLE ? ENOENT : errno_of(error);
}

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

int final_path(HANDLE handle, const subject& about, std::wstring& path) {
  path.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = system_call("GetFinalPathNameByHandleW", about, DWORD{0}, [&] {
      return GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    });
    if (length == 0) return last_error();
    const bool fits = length < path.size();
    path.resize(length);  // when it does not fit: the size needed, the terminating L'\0' included
    if (fits) return 0;
  }
}

// The 128-bit id, where the system knows it (Windows 8 on); where it does not, the 64-bit index
// stands alone, so a failure here is no failure of the run.
void add_long_id(HANDLE handle, const subject& about, file_id& id) {
  FILE_ID_INFO full{};
  if (system_call("GetFileInformationByHandleEx", about, FALSE, [&] {
        return GetFileInformationByHandleEx(handle, FileIdInfo, &full, sizeof full);
      }) == 0) {
    return;
  }
  static_assert(sizeof full.FileId.Identifier == 2 * sizeof(std::uint64_t));
  id.has_long_id = true;
  std::memcpy(&id.long_id_low, full.FileId.Identifier, sizeof id.long_id_low);
  std::memcpy(&id.long_id_high, full.FileId.Identifier + sizeof id.long_id_low,
              sizeof id.long_id_high);
}

int identify(HANDLE handle, const subject& about, file_id& id) {
  id = {};
  const DWORD type = system_call("GetFileType", about, DWORD{FILE_TYPE_UNKNOWN},
                                 [&] { return GetFileType(handle); });
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return last_error();
  // A pipe has an id only where it is a file of a Unix system under wine; a device has none.
  if (type == FILE_TYPE_PIPE) {
    add_long_id(handle, about, id);
    if (id.long_id_low != 0 || id.long_id_high != 0) id.kind = file_kind::pipe;
    return 0;
  }
  if (type != FILE_TYPE_DISK) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (system_call("GetFileInformationByHandle", about, FALSE,
                  [&] { return GetFileInformationByHandle(handle, &info); }) == 0) {
    return query_error();
  }
  id.kind = file_kind::disk;
  id.index = joined(info.nFileIndexHigh, info.nFileIndexLow);
  add_long_id(handle, about, id);
#ifdef REPDIGIT_FAULT_INJECTION
  // As a file system that gives no index would, so that the test build reaches the calls that
  // only such a file makes.
  if (index_reads_zero()) {
    id.index = 0;
    id.has_long_id = false;
    id.long_id_low = 0;
    id.long_id_high = 0;
  }
#endif
  return identity::needs_path(id) ? final_path(handle, about, id.final_path) : 0;
}

// What the C run time's failed open reports, as POSIX systems say it: Windows says that a folder
// may not be opened as a file (EACCES), and the C run time leaves some codes as EINVAL.
int open_error(const char* name) {
  const int error = errno == EINVAL ? errno_of(_doserrno) : crt_error();
  if (error != EACCES) return error;
  const DWORD attributes = system_call("GetFileAttributesA", name, DWORD{INVALID_FILE_ATTRIBUTES},
                                       [&] { return GetFileAttributesA(name); });
  const bool folder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return folder ? EISDIR : error;
}

}  // namespace

int prepare_process() { return 0; }

int open_for_reading(const char* name, int& fd) {
  fd = system_call("_open", name, -1, [&] { return _open(name, _O_RDONLY | _O_BINARY); });
  return fd >= 0 ? 0 : open_error(name);
}

// The C run time opens a file without FILE_SHARE_DELETE, so no other Windows program can rename a
// file over output.txt while a run holds it open.
int open_for_writing(const char* name, missing_target target, int& fd, bool& made) {
  const auto open = [&](int flags) {
    return system_call("_open", name, -1, [&] {
      return _open(name, _O_WRONLY | _O_BINARY | flags, _S_IREAD | _S_IWRITE);
    });
  };
  // _O_EXCL creates only a file of this name itself; a name that is already there, a symbolic
  // link among them, is then opened without creating anything.
  made = true;
  fd = open(_O_CREAT | _O_EXCL);
  if (fd >= 0) return 0;
  if (errno != EEXIST) return open_error(name);
  made = false;
  fd = open(0);
  if (fd >= 0) return 0;
  const int error = open_error(name);
  if (error != ENOENT || target == missing_target::fail) return error;
  // A symbolic link whose target is missing: the target is made.
  made = true;
  fd = open(_O_CREAT);
  return fd >= 0 ? 0 : open_error(name);
}

int remove_file(const char* name) {
  return system_call("DeleteFileA", name, FALSE, [&] { return DeleteFileA(name); }) != 0
             ? 0
             : last_error();
}

int read_some(int fd, std::span<char> buffer, std::size_t& got) {
  got = 0;
  const int read = system_call("_read", fd, -1,
                               [&] { return _read(fd, buffer.data(), clamped(buffer.size())); });
  if (read < 0) return crt_error();
  got = static_cast<std::size_t>(read);
  return 0;
}

int write_some(int fd, std::span<const char> data, std::size_t& written) {
  written = 0;
  const int wrote =
      system_call("_write", fd, -1, [&] { return _write(fd, data.data(), clamped(data.size())); });
  if (wrote < 0) return crt_error();
  written = static_cast<std::size_t>(wrote);
  return 0;
}

int unlock(int fd) {
  OVERLAPPED whole{};
  return system_call("UnlockFileEx", fd, FALSE,
                     [&] {
                       return UnlockFileEx(handle_of(fd), 0, whole_file_low, whole_file_high,
                                           &whole);
                     }) != 0
             ? 0
             : last_error();
}

// Windows lets go of a lock at close only "depending on available resources", so that the next
// run could wait on, and asks that it be let go of first. A descriptor without a lock fails to
// unlock, and a failed unlock leaves the lock to the close: neither changes the outcome.
int close_file(int fd) {
  (void)unlock(fd);
  return system_call("_close", fd, -1, [&] { return _close(fd); }) == 0 ? 0 : errno;
}

int identify(int fd, file_id& id) { return identify(handle_of(fd), fd, id); }

int identify(const char* name, file_id& id) {
  // No access asked for: the file's identity can be had even where its contents cannot. Backup
  // semantics let a folder be opened too.
  HANDLE handle = system_call("CreateFileA", name, INVALID_HANDLE_VALUE, [&] {
    return CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  });
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const int error = identify(handle, name, id);
  // Only asked for the identity: nothing is lost should the close fail.
  (void)system_call("CloseHandle", name, FALSE, [&] { return CloseHandle(handle); });
  return error;
}

int identify_link(const char* name, file_id& id) {
  // As identify() does, but of a symbolic link itself.
  HANDLE handle = system_call("CreateFileA", name, INVALID_HANDLE_VALUE, [&] {
    return CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
  });
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const int error = identify(handle, name, id);
  (void)system_call("CloseHandle", name, FALSE, [&] { return CloseHandle(handle); });
  return error;
}

int final_path(int fd, std::wstring& path) { return final_path(handle_of(fd), fd, path); }

// LockFileEx waits without being interrupted: Windows has no signals to interrupt it.
int lock(int fd) {
  OVERLAPPED whole{};
  if (system_call("LockFileEx", fd, FALSE, [&] {
        return LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, whole_file_low,
                          whole_file_high, &whole);
      }) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  // What a file system that keeps no locks says.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return 0;
  // Another holder's lock, where a file system reports it rather than waiting: not a right that
  // is missing, as the C run time's EACCES would say.
  return error == ERROR_LOCK_VIOLATION ? EAGAIN : errno_of(error);
}

// The C run time has words only for the errno values of its own calls.
std::string reason(int error) {
  if (error == ELOOP) return "Too many levels of symbolic links";
  if (error == ETXTBSY) return "another program has the file open";
  return std::strerror(error);
}

namespace {

// UTF-8, as every message of the program is. An unpaired surrogate, which a Windows name may hold,
// becomes U+FFFD, as WideCharToMultiByte makes it: the name is only shown, never opened.
std::string utf8_of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(clamped(wide.size()));
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    (void)WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, narrow.data(), length, nullptr,
                              nullptr);
  }
  return narrow;
}

}  // namespace

// From the wide current directory, which holds every name as Windows has it, where the ANSI one
// turns what the code page lacks into '?'.
std::string full_path(const char* name) {
  std::wstring directory(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = system_call("GetCurrentDirectoryW", ".", DWORD{0}, [&] {
      return GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data());
    });
    if (length == 0) return name;
    const bool fits = length < directory.size();
    directory.resize(length);  // when it does not fit: the size needed, the terminating L'\0' too
    if (fits) break;
  }
  std::string path = utf8_of(directory);
  // A root such as C:\ ends in its separator already.
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + name;
}

namespace {

// GetStdHandle's answer where a process has no standard error is null, and where it fails, invalid.
// cppcheck's Windows library takes no handle for null.
// cppcheck-suppress [knownConditionTrueFalse, constParameter]
bool usable(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

}  // namespace

// A console takes UTF-16, whatever its code page. A file or a pipe gets UTF-8 as it is: one
// encoding on every platform, and what a reader on a current system expects of a pipe.
void write_error_line(const std::string& line) {
  HANDLE error = system_call("GetStdHandle", 2, INVALID_HANDLE_VALUE,
                             [] { return GetStdHandle(STD_ERROR_HANDLE); });
  if (!usable(error)) return;
  // CR LF, as a text line ends on Windows, whatever mode the C run time keeps standard error in.
  const std::string whole = line + "\r\n";
  DWORD written = 0;
  DWORD mode = 0;
  if (system_call("GetConsoleMode", 2, FALSE, [&] { return GetConsoleMode(error, &mode); }) == 0) {
    (void)system_call("WriteFile", 2, FALSE, [&] {
      return WriteFile(error, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
    });
    return;
  }
  const int size = static_cast<int>(clamped(whole.size()));
  const int length = MultiByteToWideChar(CP_UTF8, 0, whole.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) (void)MultiByteToWideChar(CP_UTF8, 0, whole.data(), size, wide.data(), length);
  (void)system_call("WriteConsoleW", 2, FALSE, [&] {
    return WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  });
}

// Through the handle, not the C run time's _chsize, which reports every failure to cut a file as
// EACCES, a full disk included.
int truncate(int fd) {
  HANDLE handle = handle_of(fd);
  const LARGE_INTEGER start{};
  if (system_call("SetFilePointerEx", fd, FALSE,
                  [&] { return SetFilePointerEx(handle, start, nullptr, FILE_BEGIN); }) == 0 ||
      system_call("SetEndOfFile", fd, FALSE, [&] { return SetEndOfFile(handle); }) == 0) {
    return last_error();
  }
  return 0;
}

}  // namespace repdigit::platform
