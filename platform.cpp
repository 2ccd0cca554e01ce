#include "platform.h"

#include <cerrno>
#include <cstdio>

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

HANDLE handle_of(std::FILE* file) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C run time hands out the handle as a number
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

}  // namespace

int prepare_process() { return 0; }

std::FILE* open_for_writing(const char* name) {
  const int fd = _open(name, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    (void)_close(fd);
    errno = error;
  }
  return file;
}

bool same_file(std::FILE* a, std::FILE* b) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  return GetFileInformationByHandle(handle_of(a), &x) != 0 &&
         GetFileInformationByHandle(handle_of(b), &y) != 0 &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

int lock_and_empty(std::FILE* file) {
  const HANDLE handle = handle_of(file);
  if (GetFileType(handle) != FILE_TYPE_DISK) return 0;
  OVERLAPPED whole{};
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
    const DWORD error = GetLastError();
    if (error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) return EACCES;
  }
  return _chsize(_fileno(file), 0) == 0 ? 0 : errno;
}

#else

int prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, so this one: those below it are open by now.
    const int null = open("/dev/null", O_RDWR);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    if (null < 0) return errno;
    if (null != fd) {
      (void)close(null);
      return EBADF;
    }
  }
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
  return 0;
}

std::FILE* open_for_writing(const char* name) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open's mode argument
  const int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    (void)close(fd);
    errno = error;
  }
  return file;
}

bool same_file(std::FILE* a, std::FILE* b) {
  struct stat x {};
  struct stat y {};
  return fstat(fileno(a), &x) == 0 && fstat(fileno(b), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

int lock_and_empty(std::FILE* file) {
  const int fd = fileno(file);
  struct stat status {};
  if (fstat(fd, &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return 0;
  // A record lock ends when the process closes any descriptor of the file, so the program opens
  // output.txt only this once.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, with l_len 0: the whole file, however long
  int locked = -1;
  do {
    locked = fcntl(fd, F_SETLKW, &whole);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) return errno;
  return ftruncate(fd, 0) == 0 ? 0 : errno;
}

#endif

}  // namespace repdigit::platform
