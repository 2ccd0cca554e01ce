#include "process.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace repdigit::test {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out.flush());
}

namespace {

// The argument list of a run: the program, behind a shell that sets the limit where one is asked.
std::vector<std::string> arguments(const fs::path& program, const surroundings& around) {
  if (around.limit.empty()) return {program.string()};
  return {"/bin/sh", "-c", around.limit + " && exec \"$0\"", program.string()};
}

std::vector<char*> c_strings(std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  std::ranges::transform(argv, std::back_inserter(args), [](std::string& a) { return a.data(); });
  args.push_back(nullptr);
  return args;
}

}  // namespace

#ifdef _WIN32

child::child(const fs::path& program, const fs::path& dir, const surroundings& around)
    : error_file_(dir.parent_path() / "stderr.txt") {
  std::vector<std::string> argv = arguments(program, around);
  const std::vector<char*> args = c_strings(argv);
  std::FILE* error = _wfopen(error_file_.c_str(), L"wb");
  if (error == nullptr) return;
  // _spawnv starts the child in the current directory, with the current standard error.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  (void)std::fflush(stderr);
  const int saved = _dup(2);
  (void)_dup2(_fileno(error), 2);
  handle_ = _spawnv(_P_NOWAIT, args[0], args.data());
  (void)_dup2(saved, 2);
  (void)_close(saved);
  (void)std::fclose(error);
  fs::current_path(before);
}

bool child::started() const { return handle_ != -1; }

bool child::running() {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): _spawnv hands out the handle as a number
  return started() && WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_TIMEOUT;
}

outcome child::wait() {
  if (!status_ && started()) {
    int status = -1;
    status_ = _cwait(&status, handle_, 0) == -1 ? -1 : status;
  }
  return {status_.value_or(-1), read_file(error_file_)};
}

child::~child() { (void)wait(); }

#else

std::optional<user> unprivileged_user() {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> strings{};
  if (getpwnam_r("nobody", &entry, strings.data(), strings.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return user{entry.pw_uid, entry.pw_gid};
}

child::child(const fs::path& program, const fs::path& dir, const surroundings& around) {
  std::vector<std::string> argv = arguments(program, around);
  const std::vector<char*> args = c_strings(argv);
  const std::string where = dir.string();
  std::array<int, 2> ends{};
  if (pipe2(ends.data(), O_CLOEXEC) != 0) return;

  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec. The test process may ignore or block
    // signals for its own sake; the run inherits none of that.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) (void)sigaction(signal, &default_action, nullptr);
    sigset_t none{};
    (void)sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);

    if (dup2(ends[1], 2) != 2) _exit(127);
    for (const int fd : around.closed) (void)close(fd);
    (void)close_range(3, ~0U, 0);
    if (chdir(where.c_str()) != 0) _exit(127);
    if (around.as && (setgroups(0, nullptr) != 0 || setgid(around.as->gid) != 0 ||
                      setuid(around.as->uid) != 0)) {
      _exit(127);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  (void)close(ends[1]);
  if (pid_ < 0) {
    (void)close(ends[0]);
    return;
  }
  error_pipe_ = ends[0];
}

bool child::started() const { return pid_ > 0; }

namespace {

int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

bool child::running() {
  if (!started() || status_) return false;
  int wait_status = 0;
  if (waitpid(pid_, &wait_status, WNOHANG) != pid_) return true;
  status_ = exit_status(wait_status);
  return false;
}

outcome child::wait() {
  if (error_pipe_ >= 0) {
    std::array<char, 4096> block{};
    for (ssize_t got = 0; (got = read(error_pipe_, block.data(), block.size())) > 0;) {
      error_.append(block.data(), static_cast<std::size_t>(got));
    }
    (void)close(error_pipe_);
    error_pipe_ = -1;
  }
  if (!status_ && started()) {
    int wait_status = 0;
    status_ = waitpid(pid_, &wait_status, 0) == pid_ ? exit_status(wait_status) : -1;
  }
  return {status_.value_or(-1), error_};
}

child::~child() { (void)wait(); }

#endif

outcome run(const fs::path& program, const fs::path& dir, const surroundings& around) {
  child started(program, dir, around);
  return started.wait();
}

locked_file::locked_file(const fs::path& path) {
#ifdef _WIN32
  handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  locked_ = handle_ != INVALID_HANDLE_VALUE &&
            LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole_) != 0;
#else
  fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  locked_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &whole) == 0;
#endif
}

std::string locked_file::contents() const {
  std::array<char, 64> bytes{};
#ifdef _WIN32
  DWORD got = 0;
  if (SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) != 0 ||
      ReadFile(handle_, bytes.data(), bytes.size(), &got, nullptr) == 0) {
    return "(unreadable)";
  }
#else
  const ssize_t got = pread(fd_, bytes.data(), bytes.size(), 0);
  if (got < 0) return "(unreadable)";
#endif
  return {bytes.data(), static_cast<std::size_t>(got)};
}

bool locked_file::replace_contents(const std::string& bytes) const {
#ifdef _WIN32
  DWORD written = 0;
  return SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(handle_) != 0 &&
         WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) !=
             0 &&
         written == bytes.size();
#else
  return ftruncate(fd_, 0) == 0 &&
         pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
#endif
}

void locked_file::release() {
#ifdef _WIN32
  if (handle_ == INVALID_HANDLE_VALUE) return;
  if (locked_) (void)UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole_);
  (void)CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
#else
  if (fd_ >= 0) (void)close(fd_);
  fd_ = -1;
#endif
  locked_ = false;
}

}  // namespace repdigit::test
