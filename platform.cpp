#include "platform.h"

#include <cerrno>
#include <climits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace repdigit::platform {

namespace {

// At most what one call of the C run time on Windows takes, and what a POSIX call can report.
std::size_t clamped(std::size_t size) { return size < INT_MAX ? size : INT_MAX; }

}  // namespace

#ifdef _WIN32

namespace {

HANDLE handle_of(int fd) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C run time hands out the handle as a number
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The errno value that the Microsoft C run time gives a Windows error code when one of its own
// calls fails (its _dosmaperr), so that a failure reads the same whichever call met it.
int errno_of(DWORD error) {
  switch (error) {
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
    default:
      break;
  }
  if (error >= ERROR_WRITE_PROTECT && error <= ERROR_SHARING_BUFFER_EXCEEDED) return EACCES;
  if (error >= ERROR_INVALID_STARTING_CODESEG && error <= ERROR_INFLOOP_IN_RELOC_CHAIN) {
    return ENOEXEC;
  }
  return EINVAL;
}

int last_error() { return errno_of(GetLastError()); }

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

int identify(HANDLE handle, file_id& id) {
  id = {};
  // A device or a pipe has no file index to ask for, and is no file on a disk.
  if (GetFileType(handle) != FILE_TYPE_DISK) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) return last_error();
  id.disk_file = true;
  id.volume = info.dwVolumeSerialNumber;
  id.index_low = joined(info.nFileIndexHigh, info.nFileIndexLow);
  id.created = joined(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
  id.links = info.nNumberOfLinks;
  // The 64-bit index is not unique on every file system (ReFS); the 128-bit id is, where the
  // system knows it (Windows 8 on).
  FILE_ID_INFO full{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &full, sizeof full) != 0) {
    static_assert(sizeof full.FileId.Identifier == 2 * sizeof(std::uint64_t));
    id.volume = full.VolumeSerialNumber;
    std::memcpy(&id.index_low, full.FileId.Identifier, sizeof id.index_low);
    std::memcpy(&id.index_high, full.FileId.Identifier + sizeof id.index_low, sizeof id.index_high);
  }
  if (id.volume == 0 || (id.index_low == 0 && id.index_high == 0)) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
      if (length == 0) return last_error();
      if (length < path.size()) {
        path.resize(length);
        break;
      }
      path.resize(length);  // the size needed, the terminating L'\0' included
    }
    id.final_path = std::move(path);
  }
  return 0;
}

}  // namespace

// Where the system gives a file no identity of its own, two files are one by their full paths,
// which finds every symbolic link and every second name for a folder, but not a hard link. Where
// the volume is 0 but the index is not, as wine gives for files on a tmpfs, whose indexes repeat
// from one such volume to the next, two files with one index are also one when both have more
// than one name and were created at the same time: a hard link shares its file's creation time,
// and two files of two such volumes hardly ever share all three. A file taken for another would
// risk the input; one taken for the input only refuses the run.
bool same_file(const file_id& a, const file_id& b) {
  if (!a.disk_file || !b.disk_file) return false;
  const bool indexed = (a.index_low != 0 || a.index_high != 0);
  const bool same_index = a.index_low == b.index_low && a.index_high == b.index_high;
  if (a.volume != 0 && b.volume != 0 && indexed) return a.volume == b.volume && same_index;
  if (indexed && a.volume == b.volume && same_index && a.created == b.created && a.links > 1 &&
      b.links > 1) {
    return true;
  }
  return !a.final_path.empty() && _wcsicmp(a.final_path.c_str(), b.final_path.c_str()) == 0;
}

int prepare_process() { return 0; }

int open_for_reading(const char* name, int& fd) {
  fd = _open(name, _O_RDONLY | _O_BINARY);
  return fd >= 0 ? 0 : errno;
}

// The C run time opens a file without FILE_SHARE_DELETE, so no other program can rename a file
// over output.txt while a run holds it open: on Windows the name always still leads to the file
// that a run has locked, and its checks of the name pass.
int open_for_writing(const char* name, int& fd) {
  fd = _open(name, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  return fd >= 0 ? 0 : errno;
}

int read_some(int fd, std::span<char> buffer, std::size_t& got) {
  got = 0;
  const int read = _read(fd, buffer.data(), static_cast<unsigned>(clamped(buffer.size())));
  if (read < 0) return errno;
  got = static_cast<std::size_t>(read);
  return 0;
}

int write_some(int fd, std::span<const char> data, std::size_t& written) {
  written = 0;
  const int wrote = _write(fd, data.data(), static_cast<unsigned>(clamped(data.size())));
  if (wrote < 0) return errno;
  written = static_cast<std::size_t>(wrote);
  return 0;
}

// Windows lets go of a lock at close only "depending on available resources" and asks that it be
// let go of first. The program's locks all cover the whole file; a descriptor without one fails
// to unlock, which changes nothing.
int close_file(int fd) {
  OVERLAPPED whole{};
  (void)UnlockFileEx(handle_of(fd), 0, MAXDWORD, MAXDWORD, &whole);
  return _close(fd) == 0 ? 0 : errno;
}

int identify(int fd, file_id& id) { return identify(handle_of(fd), id); }

int identify(const char* name, file_id& id) {
  // No access asked for: the file's identity can be had even where its contents cannot. Backup
  // semantics let a folder be opened too.
  HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const int error = identify(handle, id);
  (void)CloseHandle(handle);
  return error;
}

// LockFileEx waits without being interrupted: Windows has no signals to interrupt it.
int lock(int fd, lock_state& state) {
  state = lock_state::locked;
  OVERLAPPED whole{};
  if (LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) return errno_of(error);
  state = lock_state::not_supported;
  return 0;
}

int truncate(int fd) { return _chsize(fd, 0) == 0 ? 0 : errno; }

#else

namespace {

// Makes `call`, a system call that returns -1 and sets errno on failure, again for as long as a
// signal interrupts it.
template <class Call>
auto uninterrupted(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

void identify(const struct stat& status, file_id& id) {
  id = {.disk_file = S_ISREG(status.st_mode),
        .volume = static_cast<std::uint64_t>(status.st_dev),
        .index_low = static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

bool same_file(const file_id& a, const file_id& b) {
  return a.disk_file && b.disk_file && a.volume == b.volume && a.index_low == b.index_low;
}

int prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, so this one: those below it are open by now.
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) return errno;
    if (null != fd) {
      (void)close(null);
      return EBADF;
    }
  }
  // These fail only for a signal that cannot be caught, which neither is.
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
  return 0;
}

int open_for_reading(const char* name, int& fd) {
  fd = open(name, O_RDONLY | O_CLOEXEC);
  return fd >= 0 ? 0 : errno;
}

int open_for_writing(const char* name, int& fd) {
  fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  return fd >= 0 ? 0 : errno;
}

int read_some(int fd, std::span<char> buffer, std::size_t& got) {
  got = 0;
  const ssize_t read_now =
      uninterrupted([&] { return read(fd, buffer.data(), clamped(buffer.size())); });
  if (read_now < 0) return errno;
  got = static_cast<std::size_t>(read_now);
  return 0;
}

int write_some(int fd, std::span<const char> data, std::size_t& written) {
  written = 0;
  const ssize_t wrote = uninterrupted([&] { return write(fd, data.data(), clamped(data.size())); });
  if (wrote < 0) return errno;
  written = static_cast<std::size_t>(wrote);
  return 0;
}

// A close that is interrupted has closed the descriptor all the same on Linux, so it is not tried
// again; its error is reported like any other. The record lock ends with it.
int close_file(int fd) { return close(fd) == 0 ? 0 : errno; }

int identify(int fd, file_id& id) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return errno;
  identify(status, id);
  return 0;
}

int identify(const char* name, file_id& id) {
  struct stat status {};
  if (stat(name, &status) != 0) return errno;  // needs no right to read the file
  identify(status, id);
  return 0;
}

int lock(int fd, lock_state& state) {
  state = lock_state::locked;
  // A record lock ends when the process closes any descriptor of the file, so the program opens
  // output.txt only this once.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, with l_len 0: the whole file, however long
  if (uninterrupted([&] { return fcntl(fd, F_SETLKW, &whole); }) == 0) return 0;
  if (errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) return errno;
  state = lock_state::not_supported;
  return 0;
}

int truncate(int fd) { return ftruncate(fd, 0) == 0 ? 0 : errno; }

#endif

}  // namespace repdigit::platform
