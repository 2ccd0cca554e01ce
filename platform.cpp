#include "platform.h"

#include <cerrno>
#include <climits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace repdigit::platform {

#ifdef _WIN32

namespace {

HANDLE handle_of(int fd) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C run time hands out the handle as a number
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The errno value for a Windows error code, as the C run time maps the codes of its own calls;
// a code with no errno of its own is reported as an input or output error.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

int identify(HANDLE handle, file_id& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) return errno_of(GetLastError());
  id = {info.dwVolumeSerialNumber,
        (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
  return 0;
}

bool is_disk_file(int fd) { return GetFileType(handle_of(fd)) == FILE_TYPE_DISK; }

}  // namespace

int prepare_process() { return 0; }

int open_for_reading(const char* name) { return _open(name, _O_RDONLY | _O_BINARY); }

int open_for_writing(const char* name) {
  return _open(name, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}

std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
}

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const int written = _write(fd, data, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
    if (written < 0) return errno;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int close_file(int fd) { return _close(fd) == 0 ? 0 : errno; }

int identify(int fd, file_id& id) { return identify(handle_of(fd), id); }

int identify(const char* name, file_id& id) {
  // No access asked for: the file's identity can be had even where its contents cannot. Backup
  // semantics let a folder be opened too.
  const HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return errno_of(GetLastError());
  const int error = identify(handle, id);
  (void)CloseHandle(handle);
  return error;
}

int lock(int fd) {
  if (!is_disk_file(fd)) return 0;
  OVERLAPPED whole{};
  if (LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) return errno_of(error);
  }
  return 0;
}

int empty(int fd) {
  if (!is_disk_file(fd)) return 0;
  return _chsize(fd, 0) == 0 ? 0 : errno;
}

#else

namespace {

// Whether `fd` is a regular file: 0, or the errno value of a failure.
int is_regular(int fd, bool& regular) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return errno;
  regular = S_ISREG(status.st_mode);
  return 0;
}

file_id id_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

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

int open_for_reading(const char* name) { return open(name, O_RDONLY | O_CLOEXEC); }

int open_for_writing(const char* name) { return open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666); }

std::ptrdiff_t read_some(int fd, char* buffer, std::size_t size) {
  ssize_t got = -1;
  do {
    got = read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// A close that is interrupted has closed the descriptor all the same on Linux, so it is not tried
// again; its error is reported like any other.
int close_file(int fd) { return close(fd) == 0 ? 0 : errno; }

int identify(int fd, file_id& id) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return errno;
  id = id_of(status);
  return 0;
}

int identify(const char* name, file_id& id) {
  struct stat status {};
  if (stat(name, &status) != 0) return errno;  // needs no right to read the file
  id = id_of(status);
  return 0;
}

int lock(int fd) {
  bool regular = false;
  if (const int error = is_regular(fd, regular); error != 0 || !regular) return error;
  // A record lock ends when the process closes any descriptor of the file, so the program opens
  // output.txt only this once.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, with l_len 0: the whole file, however long
  int locked = -1;
  do {
    locked = fcntl(fd, F_SETLKW, &whole);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) return errno;
  return 0;
}

int empty(int fd) {
  bool regular = false;
  if (const int error = is_regular(fd, regular); error != 0 || !regular) return error;
  return ftruncate(fd, 0) == 0 ? 0 : errno;
}

#endif

}  // namespace repdigit::platform
