// The platform layer on Windows, on handles alone: every file is opened by CreateFileW, every
// failure is the thread's last error, and errno_of() turns it into the words that users read.
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform.h"
#include "system_call.h"

namespace repdigit::platform {

#ifdef REPDIGIT_FAULT_INJECTION
// In the test build's seam (tests/fault_injection.cpp): whether every file is to read as one of a
// file system without file indexes.
bool index_reads_zero();
#endif

namespace {

static_assert(std::is_same_v<file_handle, HANDLE>, "platform.h names HANDLE without windows.h");

// At most what one ReadFile, WriteFile or conversion between encodings takes.
int clamped(std::size_t size) { return static_cast<int>(size < INT_MAX ? size : INT_MAX); }

// The range that every lock of the program covers, the whole file: Windows lets go of a lock only
// by an unlock of exactly its range.
constexpr DWORD whole_file_low = MAXDWORD;
constexpr DWORD whole_file_high = MAXDWORD;

}  // namespace

// The Microsoft C run time's _dosmaperr, whose errno values reason() has the words for, and two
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
    // A write into a pipe whose reader has gone, as Windows and as wine say it.
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_WAIT_NO_CHILDREN:
    case ERROR_CHILD_NOT_COMPLETE:
      return ECHILD;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    // Another program holds the file open without sharing it, or has locked the part that a read
    // or a write met: not a right that is missing, as _dosmaperr's EACCES would say.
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
  id.kind =
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::folder : file_kind::disk;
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

// The program's names, ASCII or UTF-8, as the wide names that Windows keeps; a name that is not
// UTF-8 becomes empty, which no file has.
std::wstring wide_of(const char* name) {
  const int size = clamped(std::strlen(name));
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    (void)MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, size, wide.data(), length);
  }
  return wide;
}

// The one place where a file is opened. `sharing` is what other programs may do with the file
// while this handle is open; each caller says why it lets them.
HANDLE create_file(const char* name, DWORD access, DWORD sharing, DWORD disposition, DWORD flags) {
  const std::wstring wide = wide_of(name);
  return system_call("CreateFileW", name, INVALID_HANDLE_VALUE, [&] {
    return CreateFileW(wide.c_str(), access, sharing, nullptr, disposition, flags, nullptr);
  });
}

// A failed open's reason, as POSIX systems say it: Windows says that a folder may not be opened as
// a file (ERROR_ACCESS_DENIED), where POSIX says EISDIR.
int open_error(const char* name) {
  const int error = last_error();
  if (error != EACCES) return error;
  const std::wstring wide = wide_of(name);
  const DWORD attributes = system_call("GetFileAttributesW", name, DWORD{INVALID_FILE_ATTRIBUTES},
                                       [&] { return GetFileAttributesW(wide.c_str()); });
  const bool folder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return folder ? EISDIR : error;
}

// Others may read and write input.txt and output.txt while a run holds them, but not delete or
// rename them: no Windows program can put another file in their place until the run lets go.
constexpr DWORD share_all_but_delete = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A handle that only asks for an identity keeps no other program from anything.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

int prepare_process() { return 0; }

int open_for_reading(const char* name, file_handle& file) {
  file =
      create_file(name, GENERIC_READ, share_all_but_delete, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  return file != INVALID_HANDLE_VALUE ? 0 : open_error(name);
}

// FILE_ATTRIBUTE_NORMAL: a file that the run makes is never read-only.
int open_for_writing(const char* name, make what, file_handle& file) {
  const auto open = [name](DWORD disposition, DWORD flags = 0) {
    return create_file(name, GENERIC_WRITE, share_all_but_delete, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags);
  };
  switch (what) {
    case make::file_or_target:
      file = open(OPEN_ALWAYS);
      break;
    case make::file_only:
      // CREATE_NEW makes only a file of this name itself; a name that is there already, a
      // symbolic link among them, is opened without making anything. Windows would follow a
      // link to a missing target and make the target, but for FILE_FLAG_OPEN_REPARSE_POINT.
      file = open(CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
      if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        file = open(OPEN_EXISTING);
      }
      break;
    case make::nothing:
      file = open(OPEN_EXISTING);
      break;
  }
  return file != INVALID_HANDLE_VALUE ? 0 : open_error(name);
}

// From the folder's entry for the name, which describes a link itself. Wine shows no link as a
// reparse point, and gives no entry for one whose target is missing: ERROR_NO_MORE_FILES, where a
// name that is not there is ERROR_FILE_NOT_FOUND.
int is_link(const char* name, bool& link) {
  const std::wstring wide = wide_of(name);
  WIN32_FIND_DATAW entry{};
  HANDLE found = system_call("FindFirstFileW", name, INVALID_HANDLE_VALUE,
                             [&] { return FindFirstFileW(wide.c_str(), &entry); });
  if (found != INVALID_HANDLE_VALUE) {
    link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Only asked for the entry: nothing is lost should the close fail.
    (void)system_call("FindClose", name, FALSE, [&] { return FindClose(found); });
    return 0;
  }
  const DWORD error = GetLastError();
  link = error == ERROR_NO_MORE_FILES;
  return link || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0
                                                                                : errno_of(error);
}

int read_some(file_handle file, std::span<char> buffer, std::size_t& got) {
  got = 0;
  DWORD read = 0;
  if (system_call("ReadFile", file, FALSE, [&] {
        return ReadFile(file, buffer.data(), static_cast<DWORD>(clamped(buffer.size())), &read,
                        nullptr);
      }) != 0) {
    got = read;
    return 0;
  }
  // A pipe whose writer has gone has ended, as the C run time's _read takes it.
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : last_error();
}

int write_some(file_handle file, std::span<const char> data, std::size_t& written) {
  written = 0;
  DWORD wrote = 0;
  if (system_call("WriteFile", file, FALSE, [&] {
        return WriteFile(file, data.data(), static_cast<DWORD>(clamped(data.size())), &wrote,
                         nullptr);
      }) == 0) {
    return last_error();
  }
  written = wrote;
  return 0;
}

int unlock(file_handle file) {
  OVERLAPPED whole{};
  const BOOL unlocked = system_call("UnlockFileEx", file, FALSE, [&] {
    return UnlockFileEx(file, 0, whole_file_low, whole_file_high, &whole);
  });
  return unlocked != 0 ? 0 : last_error();
}

// Windows lets go of a lock at close only "depending on available resources", so that the next
// run could wait on, and asks that it be let go of first. A handle without a lock fails to unlock,
// and a failed unlock leaves the lock to the close: neither changes the outcome.
int close_file(file_handle file) {
  (void)unlock(file);
  return system_call("CloseHandle", file, FALSE, [&] { return CloseHandle(file); }) != 0
             ? 0
             : last_error();
}

int identify(file_handle file, file_id& id) { return identify(file, subject(file), id); }

int identify(const char* name, file_id& id) {
  // No access asked for: the file's identity can be had even where its contents cannot. Backup
  // semantics let a folder be opened too.
  HANDLE handle = create_file(name, 0, share_all, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const int error = identify(handle, name, id);
  // Only asked for the identity: nothing is lost should the close fail.
  (void)system_call("CloseHandle", name, FALSE, [&] { return CloseHandle(handle); });
  return error;
}

int final_path(file_handle file, std::wstring& path) { return final_path(file, file, path); }

// LockFileEx waits without being interrupted: Windows has no signals to interrupt it.
int lock(file_handle file) {
  OVERLAPPED whole{};
  if (system_call("LockFileEx", file, FALSE, [&] {
        return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, whole_file_low, whole_file_high,
                          &whole);
      }) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  // What a file system that keeps no locks says.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) return 0;
  // Another holder's lock, where a file system reports it rather than waiting: not a right that
  // is missing, as _dosmaperr's EACCES would say.
  return error == ERROR_LOCK_VIOLATION ? EAGAIN : errno_of(error);
}

// The C run time has words only for the errno values that its own calls report.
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
  const int size = clamped(wide.size());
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

int standard_output(file_handle& file) {
  file = system_call("GetStdHandle", "standard output", INVALID_HANDLE_VALUE,
                     [] { return GetStdHandle(STD_OUTPUT_HANDLE); });
  if (usable(file)) return 0;
  const int error = file == INVALID_HANDLE_VALUE ? last_error() : EBADF;
  file = no_file;
  return error;
}

// A console takes UTF-16, whatever its code page. A file or a pipe gets UTF-8 as it is: one
// encoding on every platform, and what a reader on a current system expects of a pipe.
void write_error_line(const std::string& line) {
  constexpr const char* standard_error = "standard error";
  HANDLE error = system_call("GetStdHandle", standard_error, INVALID_HANDLE_VALUE,
                             [] { return GetStdHandle(STD_ERROR_HANDLE); });
  if (!usable(error)) return;
  // CR LF, as a text line ends on Windows, whatever mode the C run time keeps standard error in.
  const std::string whole = line + "\r\n";
  DWORD written = 0;
  DWORD mode = 0;
  if (system_call("GetConsoleMode", standard_error, FALSE,
                  [&] { return GetConsoleMode(error, &mode); }) == 0) {
    (void)system_call("WriteFile", standard_error, FALSE, [&] {
      return WriteFile(error, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
    });
    return;
  }
  const int size = clamped(whole.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, whole.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) (void)MultiByteToWideChar(CP_UTF8, 0, whole.data(), size, wide.data(), length);
  (void)system_call("WriteConsoleW", standard_error, FALSE, [&] {
    return WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  });
}

// The end of the file is where the file pointer stands: at the start, then, and written from there.
int truncate(file_handle file) {
  const LARGE_INTEGER start{};
  if (system_call("SetFilePointerEx", file, FALSE,
                  [&] { return SetFilePointerEx(file, start, nullptr, FILE_BEGIN); }) == 0 ||
      system_call("SetEndOfFile", file, FALSE, [&] { return SetEndOfFile(file); }) == 0) {
    return last_error();
  }
  return 0;
}

}  // namespace repdigit::platform
