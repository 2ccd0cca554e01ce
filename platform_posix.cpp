// The platform layer on POSIX systems, through their system calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"
#include "system_call.h"

namespace repdigit::platform {

namespace {

// The failure of the call just made.
failure last_error() { return failure::of(errno); }

// At most what one call can report.
std::size_t clamped(std::size_t size) { return size < SSIZE_MAX ? size : SSIZE_MAX; }

// Makes the system call `call`, which returns -1 and sets errno on failure, again for as long as
// a signal interrupts it.
template <class Call>
auto retry_on_eintr(const char* name, const subject& about, Call call) {
  auto result = system_call(name, about, -1, call);
  while (result == -1 && interrupted(last_error())) result = system_call(name, about, -1, call);
  return result;
}

void identify(const struct stat& status, file_id& id) {
  file_kind kind = file_kind::other;
  if (S_ISREG(status.st_mode)) kind = file_kind::disk;
  if (S_ISFIFO(status.st_mode)) kind = file_kind::pipe;
  if (S_ISDIR(status.st_mode)) kind = file_kind::folder;
  id = {.kind = kind,
        .device = static_cast<std::uint64_t>(status.st_dev),
        .inode = static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

failure failure::a_folder() { return of(EISDIR); }
failure failure::disk_full() { return of(ENOSPC); }

bool missing(failure error) { return error.from_system() && error.code() == ENOENT; }
bool leads_nowhere(failure error) {
  return error.from_system() && (error.code() == ENOENT || error.code() == ENOTDIR);
}
bool gone(failure error) { return error.from_system() && error.code() == ENOENT; }
bool interrupted(failure error) { return error.from_system() && error.code() == EINTR; }
// ENOLCK and EINVAL, as fcntl(2) says; EOPNOTSUPP, as some network file systems say.
bool keeps_no_locks(failure error) {
  return error.from_system() &&
         (error.code() == ENOLCK || error.code() == EOPNOTSUPP || error.code() == EINVAL);
}
// A pipe whose writer has gone reads as its end, and never fails so.
bool writer_gone(failure /*error*/) { return false; }

failure prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (system_call("fcntl", fd, -1, [&] { return fcntl(fd, F_GETFD); }) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free descriptor, so this one: those below it are open by now.
    const int null = system_call("open", "/dev/null", -1, [] { return open("/dev/null", O_RDWR); });
    if (null < 0) return last_error();
    if (null != fd) {
      (void)close(null);
      return failure::of(EBADF);
    }
  }
  // These fail only for a signal that cannot be caught, which neither is.
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
  return {};
}

failure open_for_reading(const char* name, file_handle& file) {
  file = system_call("open", name, -1, [&] { return open(name, O_RDONLY | O_CLOEXEC); });
  return file >= 0 ? failure{} : last_error();
}

failure open_for_writing(const char* name, make what, file_handle& file) {
  const auto open_with = [name](int flags) {
    return system_call("open", name, -1,
                       [&] { return open(name, O_WRONLY | O_CLOEXEC | flags, 0666); });
  };
  switch (what) {
    case make::file_or_target:
      file = open_with(O_CREAT);
      break;
    case make::file_only:
      // O_EXCL makes only a file of this name itself; a name that is there already, a symbolic
      // link among them, is opened without making anything.
      file = open_with(O_CREAT | O_EXCL);
      if (file < 0 && errno == EEXIST) file = open_with(0);
      break;
    case make::nothing:
      file = open_with(0);
      break;
  }
  return file >= 0 ? failure{} : last_error();
}

failure is_link(const char* name, bool& link) {
  struct stat status {};
  link = false;
  if (system_call("lstat", name, -1, [&] { return lstat(name, &status); }) != 0) {
    const failure error = last_error();
    return leads_nowhere(error) ? failure{} : error;
  }
  link = S_ISLNK(status.st_mode);
  return {};
}

failure read_some(file_handle file, std::span<char> buffer, std::size_t& got) {
  got = 0;
  const ssize_t read_now = retry_on_eintr(
      "read", file, [&] { return read(file, buffer.data(), clamped(buffer.size())); });
  if (read_now < 0) return last_error();
  got = static_cast<std::size_t>(read_now);
  return {};
}

failure write_some(file_handle file, std::span<const char> data, std::size_t& written) {
  written = 0;
  const ssize_t wrote =
      retry_on_eintr("write", file, [&] { return write(file, data.data(), clamped(data.size())); });
  if (wrote < 0) return last_error();
  written = static_cast<std::size_t>(wrote);
  return {};
}

// A close that is interrupted has closed the descriptor all the same on Linux, so it is not tried
// again; its error is reported like any other. The record lock ends with it.
failure close_file(file_handle file) {
  return system_call("close", file, -1, [&] { return close(file); }) == 0 ? failure{}
                                                                          : last_error();
}

failure identify(file_handle file, file_id& id) {
  struct stat status {};
  if (system_call("fstat", file, -1, [&] { return fstat(file, &status); }) != 0) {
    return last_error();
  }
  identify(status, id);
  return {};
}

failure identify(const char* name, file_id& id) {
  struct stat status {};
  // stat needs no right to read the file.
  if (system_call("stat", name, -1, [&] { return stat(name, &status); }) != 0) return last_error();
  identify(status, id);
  return {};
}

failure lock(file_handle file) {
  // A record lock ends when the process closes any descriptor of the file, so the program opens
  // output.txt only this once.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, with l_len 0: the whole file, however long
  if (retry_on_eintr("fcntl", file, [&] { return fcntl(file, F_SETLKW, &whole); }) == 0) return {};
  const failure error = last_error();
  return keeps_no_locks(error) ? failure{} : error;
}

failure standard_output(file_handle& file) {
  file = STDOUT_FILENO;
  return {};
}

void write_error_line(const std::string& line) { (void)std::fprintf(stderr, "%s\n", line.c_str()); }

// The system's words for its codes; the program's causes are codes of the system here.
std::string reason(failure error) { return std::strerror(error.code()); }

std::string full_path(const char* name) {
  std::string directory(256, '\0');
  while (system_call("getcwd", ".", static_cast<char*>(nullptr),
                     [&] { return getcwd(directory.data(), directory.size()); }) == nullptr) {
    if (errno != ERANGE) return name;
    directory.resize(2 * directory.size());
  }
  directory.resize(std::strlen(directory.c_str()));
  if (directory.back() != '/') directory += '/';
  return directory + name;
}

failure truncate(file_handle file) {
  return system_call("ftruncate", file, -1, [&] { return ftruncate(file, 0); }) == 0 ? failure{}
                                                                                     : last_error();
}

}  // namespace repdigit::platform
