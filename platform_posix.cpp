// The platform layer on POSIX systems, through their system calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>

#include "calls_posix.h"
#include "platform.h"
#include "system_call.h"

namespace repdigit::platform {

namespace {

// The failure of the call just made.
failure last_error() { return failure::of(errno); }

// At most what one call can report.
std::size_t clamped(std::size_t size) { return size < SSIZE_MAX ? size : SSIZE_MAX; }

// Makes the call of the row `call`, which returns -1 and sets errno on failure, again for as long
// as a signal interrupts it.
template <class Function, class... Arguments>
auto retry_on_eintr(const system_function<Function>& call, const subject& about,
                    const Arguments&... arguments) {
  auto result = system_call(call, about, -1, arguments...);
  while (result == -1 && interrupted(last_error())) {
    result = system_call(call, about, -1, arguments...);
  }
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
    if (system_call(calls::fcntl, fd, -1, fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor, so this one: those below it are open by now.
    const int null = system_call(calls::open, "/dev/null", -1, "/dev/null", O_RDWR);
    if (null < 0) return last_error();
    if (null != fd) {
      (void)system_call(calls::close, null, -1, null);
      return failure::of(EBADF);
    }
  }
  // These fail only for a signal that cannot be caught, which neither is.
  (void)system_call(calls::signal, "SIGPIPE", SIG_ERR, SIGPIPE, SIG_IGN);
  (void)system_call(calls::signal, "SIGXFSZ", SIG_ERR, SIGXFSZ, SIG_IGN);
  return {};
}

failure open_for_reading(const char* name, file_handle& file) {
  file = system_call(calls::open, name, -1, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  return file >= 0 ? failure{} : last_error();
}

failure ready_to_read(file_handle file, bool pipe) {
  // A pipe that no writer has opened yet has no end: poll waits for the first writer's data or
  // its going, where a read would find nothing at once.
  pollfd wanted{.fd = file, .events = POLLIN, .revents = 0};
  if (pipe && retry_on_eintr(calls::poll, file, &wanted, nfds_t{1}, -1) < 0) return last_error();
  return system_call(calls::fcntl, file, -1, file, F_SETFL, 0) < 0 ? last_error() : failure{};
}

failure open_for_writing(const char* name, make what, file_handle& file) {
  const auto open_with = [name](int flags) {
    return system_call(calls::open, name, -1, name, O_WRONLY | O_CLOEXEC | flags, 0666);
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
  if (system_call(calls::lstat, name, -1, name, &status) != 0) {
    const failure error = last_error();
    return leads_nowhere(error) ? failure{} : error;
  }
  link = S_ISLNK(status.st_mode);
  return {};
}

failure read_some(file_handle file, std::span<char> buffer, std::size_t& got) {
  got = 0;
  const ssize_t read_now =
      retry_on_eintr(calls::read, file, file, buffer.data(), clamped(buffer.size()));
  if (read_now < 0) return last_error();
  got = static_cast<std::size_t>(read_now);
  return {};
}

failure write_some(file_handle file, std::span<const char> data, std::size_t& written) {
  written = 0;
  const ssize_t wrote = retry_on_eintr(calls::write, file, file, data.data(), clamped(data.size()));
  if (wrote < 0) return last_error();
  written = static_cast<std::size_t>(wrote);
  return {};
}

// A close that is interrupted has closed the descriptor all the same on Linux, so it is not tried
// again; its error is reported like any other. The record lock ends with it.
failure close_file(file_handle file) {
  return system_call(calls::close, file, -1, file) == 0 ? failure{} : last_error();
}

failure identify(file_handle file, file_id& id) {
  struct stat status {};
  if (system_call(calls::fstat, file, -1, file, &status) != 0) {
    return last_error();
  }
  identify(status, id);
  return {};
}

failure identify(const char* name, file_id& id) {
  struct stat status {};
  // stat needs no right to read the file.
  if (system_call(calls::stat, name, -1, name, &status) != 0) return last_error();
  identify(status, id);
  return {};
}

failure lock(file_handle file) {
  // A record lock ends when the process closes any descriptor of the file, so the program opens
  // output.txt only this once.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;  // from the start, with l_len 0: the whole file, however long
  if (retry_on_eintr(calls::fcntl, file, file, F_SETLKW, &whole) == 0) return {};
  const failure error = last_error();
  return keeps_no_locks(error) ? failure{} : error;
}

failure standard_output(file_handle& file) {
  file = STDOUT_FILENO;
  return {};
}

// Written whole, as many writes as it takes; nothing is left to do where one fails.
void write_error_line(const std::string& line) {
  const std::string whole = line + "\n";
  std::span<const char> left(whole);
  while (!left.empty()) {
    const ssize_t wrote = retry_on_eintr(calls::write, "standard error", STDERR_FILENO, left.data(),
                                         clamped(left.size()));
    if (wrote <= 0) return;
    left = left.subspan(static_cast<std::size_t>(wrote));
  }
}

// The system's words for its codes; the program's causes are codes of the system here.
std::string reason(failure error) { return std::strerror(error.code()); }

std::string full_path(const char* name) {
  std::string directory(256, '\0');
  while (system_call(calls::getcwd, ".", static_cast<char*>(nullptr), directory.data(),
                     directory.size()) == nullptr) {
    if (errno != ERANGE) return name;
    directory.resize(2 * directory.size());
  }
  directory.resize(std::strlen(directory.c_str()));
  if (directory.back() != '/') directory += '/';
  return directory + name;
}

failure truncate(file_handle file) {
  return system_call(calls::ftruncate, file, -1, file, off_t{0}) == 0 ? failure{} : last_error();
}

}  // namespace repdigit::platform
