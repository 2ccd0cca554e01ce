#include "harness.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

// The emulator that runs the build's programs, its words separated by '|', which no path of a
// Debian system holds; empty for a native build.
#ifndef REPDIGIT_LAUNCHER
#define REPDIGIT_LAUNCHER ""
#endif

namespace repdigit::test {

namespace {

using clock_type = std::chrono::steady_clock;

// How often a wait looks again.
constexpr std::chrono::milliseconds poll_interval{5};

// The parts of `text` between the separators; with ' ', runs of blanks separate as one.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) {
    if (!part.empty() || separator != ' ') parts.push_back(part);
  }
  return parts;
}

// The words of the launcher, separated by '|' as in REPDIGIT_LAUNCHER.
std::vector<std::string> launcher() {
  const char* given = std::getenv("REPDIGIT_LAUNCHER");
  std::vector<std::string> words = split(given != nullptr ? given : REPDIGIT_LAUNCHER, '|');
  std::erase(words, "");
  return words;
}

}  // namespace

bool emulated() { return !launcher().empty(); }

fs::path program_under_test(const char* built) {
  const char* given = std::getenv("REPDIGIT_PROGRAM");
  return fs::absolute(given != nullptr && *given != '\0' ? given : built);
}

#ifdef _WIN32
std::string system_words(unsigned long code) {
  std::wstring text(4096, L'\0');
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     text.data(), static_cast<DWORD>(text.size()), nullptr);
  text.resize(length);
  std::wstring line;
  for (const wchar_t c : text) {
    if (c != L'\r' && c != L'\n') {
      line += c;
    } else if (!line.empty() && line.back() != L' ') {
      line += L' ';
    }
  }
  while (!line.empty() && line.back() == L' ') line.pop_back();
  if (!line.empty() && line.back() == L'.') line.pop_back();
  if (line.empty()) return "Windows error " + std::to_string(code);
  const std::u8string utf8 = fs::path(line).u8string();
  return {utf8.begin(), utf8.end()};
}
const unsigned long no_such_file = ERROR_FILE_NOT_FOUND;
#else
std::string system_words(unsigned long code) { return std::strerror(static_cast<int>(code)); }
const unsigned long no_such_file = ENOENT;
#endif

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

outcome run(const fs::path& program, const fs::path& dir, const surroundings& around) {
  child started(program, dir, around);
  return started.wait();
}

#ifdef _WIN32

namespace {

// `word` quoted so that the C run time splits it back out of a command line as it stands: a
// quote is escaped, and so are the backslashes before a quote, the closing one included.
std::wstring quoted(const std::wstring& word) {
  std::wstring line = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  return line.append(2 * backslashes, L'\\') + L"\"";
}

// A command line that the C run time splits back into `program` and `arguments`.
std::wstring command_line(const fs::path& program, const std::vector<std::string>& arguments) {
  std::wstring line = quoted(program.wstring());
  for (const std::string& a : arguments) line += L" " + quoted(fs::path(a).wstring());
  return line;
}

// Writes into the pipe `end` until it is full, and returns how much that took.
std::size_t fill(HANDLE end) {
  DWORD mode = PIPE_NOWAIT;
  if (SetNamedPipeHandleState(end, &mode, nullptr, nullptr) == 0) return 0;
  const std::array<char, 4096> filler{};
  std::size_t filled = 0;
  for (DWORD put = 0;
       WriteFile(end, filler.data(), filler.size(), &put, nullptr) != 0 && put > 0;) {
    filled += put;
  }
  mode = PIPE_WAIT;  // the run's writes must block, not fail
  (void)SetNamedPipeHandleState(end, &mode, nullptr, nullptr);
  return filled;
}

// Both ends of a new pipe, the write end inherited and the read end not.
bool new_pipe(HANDLE& read_end, HANDLE& write_end, std::string& error) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  if (CreatePipe(&read_end, &write_end, &inherited, 0) == 0) {
    error = "CreatePipe failed with error " + std::to_string(GetLastError());
    return false;
  }
  (void)SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  return true;
}

// Everything that the pipe `end` holds until every writer has closed it, after which `end` is
// closed.
void take(HANDLE& end, std::string& taken) {
  if (end == nullptr) return;
  std::array<char, 4096> block{};
  DWORD got = 0;
  while (ReadFile(end, block.data(), block.size(), &got, nullptr) != 0 && got > 0) {
    taken.append(block.data(), got);
  }
  (void)CloseHandle(end);
  end = nullptr;
}

// Standard output and error are text streams, which end their lines in CR LF on Windows: taken
// as text, as a POSIX system writes them.
std::string as_text(std::string bytes) {
  for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos;) bytes.erase(at, 1);
  return bytes;
}

}  // namespace

child::child(const fs::path& program, const fs::path& dir, const surroundings& around) {
  HANDLE error_end = nullptr;
  HANDLE output_end = nullptr;
  if (!new_pipe(error_pipe_, error_end, start_error_)) return;
  if (!new_pipe(output_pipe_, output_end, start_error_)) {
    (void)CloseHandle(error_end);
    return;
  }
  if (around.error_blocked) filler_ = fill(error_end);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = around.without_output ? nullptr : output_end;
  startup.hStdError = error_end;
  PROCESS_INFORMATION info{};
  std::wstring line = command_line(program, around.arguments);
  // The run's own directory and standard streams, so that the test's stay as they are. Under a
  // busy wine, starting a process now and then fails with ERROR_INTERNAL_ERROR, a fault of the
  // start alone, which no run of the program has begun: tried again, a few times.
  const auto start = [&] {
    return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          dir.c_str(), &startup, &info) != 0;
  };
  bool started = start();
  for (int tries = 1; !started && GetLastError() == ERROR_INTERNAL_ERROR && tries < 5; ++tries) {
    started = start();
  }
  if (started) {
    process_ = info.hProcess;
    (void)CloseHandle(info.hThread);
  } else {
    start_error_ = "CreateProcessW failed on " + program.string() + " with error " +
                   std::to_string(GetLastError());
  }
  (void)CloseHandle(error_end);
  (void)CloseHandle(output_end);
}

bool child::started() const { return process_ != nullptr; }

bool child::running() {
  if (!started() || status_) return false;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) return true;
  DWORD code = 0;
  status_ = GetExitCodeProcess(process_, &code) != 0 ? static_cast<int>(code) : -1;
  return false;
}

void child::take_error() {
  take(error_pipe_, error_);
  take(output_pipe_, output_);
}

outcome child::wait(std::chrono::milliseconds deadline) {
  // Read while the run goes on, so that a run whose messages fill a pipe is not held up.
  std::thread error_reader([this] { take(error_pipe_, error_); });
  std::thread output_reader([this] { take(output_pipe_, output_); });
  if (started() && !status_) {
    if (WaitForSingleObject(process_, static_cast<DWORD>(deadline.count())) == WAIT_TIMEOUT) {
      in_time_ = false;
      (void)TerminateProcess(process_, 1);
      (void)WaitForSingleObject(process_, INFINITE);
    }
    (void)running();
  }
  error_reader.join();
  output_reader.join();
  const std::string error = error_.substr(std::min(filler_, error_.size()));
  return {status_.value_or(-1), as_text(error), in_time_, start_error_,
          as_text(output_),     output_,        error};
}

// Windows shows no table of lock waiters: a run still going after a while is taken to wait. That
// cannot tell a wait for the lock from a slow start; the cases that rest on it say what they
// still show.
bool child::waits_for_lock_on(const fs::path& /*file*/, std::chrono::milliseconds deadline) {
  std::this_thread::sleep_for(std::min(deadline, std::chrono::milliseconds(500)));
  return running();
}

child::~child() {
  if (running()) (void)wait(std::chrono::milliseconds(0));
  take_error();
  if (process_ != nullptr) (void)CloseHandle(process_);
}

locked_file::locked_file(const fs::path& path, lock_kind kind) {
  handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD exclusive = kind == lock_kind::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  locked_ =
      handle_ != INVALID_HANDLE_VALUE && LockFileEx(handle_, exclusive | LOCKFILE_FAIL_IMMEDIATELY,
                                                    0, MAXDWORD, MAXDWORD, &whole_) != 0;
}

std::string locked_file::contents() const {
  std::array<char, 64> bytes{};
  DWORD got = 0;
  if (SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) != 0 ||
      ReadFile(handle_, bytes.data(), bytes.size(), &got, nullptr) == 0) {
    return "(unreadable)";
  }
  return {bytes.data(), static_cast<std::size_t>(got)};
}

bool locked_file::replace_contents(const std::string& bytes) const {
  DWORD written = 0;
  return SetFilePointer(handle_, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(handle_) != 0 &&
         WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) !=
             0 &&
         written == bytes.size();
}

void locked_file::release() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  if (locked_) (void)UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole_);
  (void)CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  locked_ = false;
}

#else

// Read from the passwd file itself: the system's own lookup needs shared libraries that a
// statically linked test cannot load.
std::optional<user> unprivileged_user() {
  std::ifstream passwd("/etc/passwd");
  for (std::string line; std::getline(passwd, line);) {
    // name:password:uid:gid:...
    const std::vector<std::string> fields = split(line, ':');
    if (fields.size() < 4 || fields[0] != "nobody") continue;
    try {
      return user{static_cast<uid_t>(std::stoul(fields[2])),
                  static_cast<gid_t>(std::stoul(fields[3]))};
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

namespace {

// The argument list of a run: the program, under the emulator where there is one, behind
// util-linux's setpriv and prlimit where the run is another user's or has limits. So posix_spawn
// starts every run, and no code of the test's runs between fork and exec.
std::vector<std::string> arguments(const fs::path& program, const surroundings& around) {
  std::vector<std::string> argv;
  if (around.as) {
    argv = {"setpriv", "--reuid=" + std::to_string(around.as->uid),
            "--regid=" + std::to_string(around.as->gid), "--clear-groups", "--"};
  }
  if (around.file_size_limit || around.address_space_limit) {
    argv.emplace_back("prlimit");
    if (around.file_size_limit)
      argv.push_back("--fsize=" + std::to_string(*around.file_size_limit));
    if (around.address_space_limit) {
      argv.push_back("--as=" + std::to_string(*around.address_space_limit));
    }
    argv.emplace_back("--");
  }
  std::ranges::copy(launcher(), std::back_inserter(argv));
  argv.push_back(program.string());
  std::ranges::copy(around.arguments, std::back_inserter(argv));
  return argv;
}

std::vector<char*> c_strings(std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  std::ranges::transform(argv, std::back_inserter(args), [](std::string& a) { return a.data(); });
  args.push_back(nullptr);
  return args;
}

int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// What posix_spawn is told to do in the new process before it starts the program.
class spawn_setup {
 public:
  spawn_setup() {
    (void)posix_spawn_file_actions_init(&actions_);
    (void)posix_spawnattr_init(&attributes_);
  }
  spawn_setup(const spawn_setup&) = delete;
  spawn_setup& operator=(const spawn_setup&) = delete;
  ~spawn_setup() {
    (void)posix_spawnattr_destroy(&attributes_);
    (void)posix_spawn_file_actions_destroy(&actions_);
  }

  // The test process may ignore or block signals for its own sake; the run inherits none of
  // that. Standard output and error go into `output_end` and `error_end`; the descriptors in
  // `closed` are closed, and so is every descriptor of the test's from 3 on.
  bool prepare(int output_end, int error_end, const std::vector<int>& closed,
               const std::string& dir) {
    sigset_t every{};
    sigset_t none{};
    (void)sigfillset(&every);
    (void)sigemptyset(&none);
    bool ok = posix_spawnattr_setsigdefault(&attributes_, &every) == 0 &&
              posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
              posix_spawnattr_setflags(&attributes_,
                                       POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
              posix_spawn_file_actions_adddup2(&actions_, output_end, 1) == 0 &&
              posix_spawn_file_actions_adddup2(&actions_, error_end, 2) == 0;
    for (const int fd : closed) ok = ok && posix_spawn_file_actions_addclose(&actions_, fd) == 0;
    return ok && posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0 &&
           posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str()) == 0;
  }

  // The new process's id, or -1 with `error` set to posix_spawn's reason.
  pid_t spawn(std::vector<char*>& args, int& error) const {
    pid_t pid = -1;
    error = posix_spawnp(&pid, args[0], &actions_, &attributes_, args.data(), environ);
    return error == 0 ? pid : -1;
  }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

}  // namespace

// Writes into the pipe `end` until it is full, and returns how much that took.
std::size_t fill(int end) {
  const int flags = fcntl(end, F_GETFL);
  (void)fcntl(end, F_SETFL, flags | O_NONBLOCK);
  const std::array<char, 4096> filler{};
  std::size_t filled = 0;
  for (ssize_t put = 0; (put = write(end, filler.data(), filler.size())) > 0;) {
    filled += static_cast<std::size_t>(put);
  }
  (void)fcntl(end, F_SETFL, flags);  // the run's writes must block, not fail
  return filled;
}

child::child(const fs::path& program, const fs::path& dir, const surroundings& around) {
  std::vector<std::string> argv = arguments(program, around);
  std::vector<char*> args = c_strings(argv);
  std::array<int, 2> error_ends{};
  std::array<int, 2> output_ends{};
  if (pipe2(error_ends.data(), O_CLOEXEC) != 0) {
    start_error_ = std::string("pipe2: ") + std::strerror(errno);
    return;
  }
  if (pipe2(output_ends.data(), O_CLOEXEC) != 0) {
    start_error_ = std::string("pipe2: ") + std::strerror(errno);
    (void)close(error_ends[0]);
    (void)close(error_ends[1]);
    return;
  }
  if (around.error_blocked) filler_ = fill(error_ends[1]);
  spawn_setup setup;
  if (!setup.prepare(output_ends[1], error_ends[1], around.closed, dir.string())) {
    start_error_ = "posix_spawn's file actions and attributes could not be set";
  } else if (int error = 0; (pid_ = setup.spawn(args, error)) < 0) {
    start_error_ = "posix_spawn of " + argv[0] + ": " + std::strerror(error);
  }
  (void)close(error_ends[1]);
  (void)close(output_ends[1]);
  if (pid_ < 0) {
    (void)close(error_ends[0]);
    (void)close(output_ends[0]);
    return;
  }
  error_pipe_ = error_ends[0];
  output_pipe_ = output_ends[0];
  (void)fcntl(error_pipe_, F_SETFL, O_NONBLOCK);
  (void)fcntl(output_pipe_, F_SETFL, O_NONBLOCK);
}

bool child::started() const { return pid_ > 0; }

bool child::running() {
  if (!started() || status_) return false;
  int wait_status = 0;
  if (waitpid(pid_, &wait_status, WNOHANG) != pid_) return true;
  status_ = exit_status(wait_status);
  return false;
}

namespace {

// Appends what the pipe `end` holds now to `taken`, and closes `end` at its end, once every writer
// has closed it.
void take(int& end, std::string& taken) {
  if (end < 0) return;
  std::array<char, 4096> block{};
  ssize_t got = 0;
  while ((got = read(end, block.data(), block.size())) > 0) {
    taken.append(block.data(), static_cast<std::size_t>(got));
  }
  if (got == 0) {
    (void)close(end);
    end = -1;
  }
}

}  // namespace

void child::take_error() {
  take(error_pipe_, error_);
  take(output_pipe_, output_);
}

outcome child::wait(std::chrono::milliseconds deadline) {
  const auto end = clock_type::now() + deadline;
  while (running()) {
    if (clock_type::now() >= end) {
      in_time_ = false;
      (void)kill(pid_, SIGKILL);
      int wait_status = 0;
      status_ = waitpid(pid_, &wait_status, 0) == pid_ ? exit_status(wait_status) : -1;
      break;
    }
    std::array<pollfd, 2> pipes{{{error_pipe_, POLLIN, 0}, {output_pipe_, POLLIN, 0}}};
    (void)poll(pipes.data(), pipes.size(), static_cast<int>(poll_interval.count()));
    take_error();
  }
  // What is left once the run has ended; a grandchild cannot hold the pipes open, as the run
  // starts none.
  take_error();
  for (int* pipe_end : {&error_pipe_, &output_pipe_}) {
    if (*pipe_end >= 0) (void)close(*pipe_end);
    *pipe_end = -1;
  }
  const std::string error = error_.substr(std::min(filler_, error_.size()));
  return {status_.value_or(-1), error, in_time_, start_error_, output_, output_, error};
}

bool child::waits_for_lock_on(const fs::path& file, std::chrono::milliseconds deadline) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0) return false;
  // A waiter's line: "1: -> POSIX  ADVISORY  WRITE 4321 08:01:1234567 0 EOF", with the pid of the
  // waiting process and the file's device and inode numbers.
  const std::string pid = std::to_string(pid_);
  const std::string inode = std::to_string(status.st_ino);
  const auto end = clock_type::now() + deadline;
  while (running() && clock_type::now() < end) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      // number, arrow, kind, ADVISORY, mode, pid, device and inode, start, end
      const std::vector<std::string> words = split(line, ' ');
      if (words.size() >= 7 && words[1] == "->" && words[5] == pid &&
          words[6].substr(words[6].rfind(':') + 1) == inode) {
        return true;
      }
    }
    std::this_thread::sleep_for(poll_interval);
  }
  return false;
}

bool child::has_open(const fs::path& file, std::chrono::milliseconds deadline) {
  const fs::path wanted = fs::absolute(file);
  const fs::path descriptors = "/proc/" + std::to_string(pid_) + "/fd";
  const auto end = clock_type::now() + deadline;
  while (running() && clock_type::now() < end) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(descriptors, error)) {
      if (fs::read_symlink(entry.path(), error) == wanted) return true;
    }
    std::this_thread::sleep_for(poll_interval);
  }
  return false;
}

child::~child() {
  if (running()) (void)wait(std::chrono::milliseconds(0));
  if (error_pipe_ >= 0) (void)close(error_pipe_);
  if (output_pipe_ >= 0) (void)close(output_pipe_);
}

locked_file::locked_file(const fs::path& path, lock_kind kind) {
  fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock whole {};
  whole.l_type = kind == lock_kind::exclusive ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  locked_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &whole) == 0;
}

std::string locked_file::contents() const {
  std::array<char, 64> bytes{};
  const ssize_t got = pread(fd_, bytes.data(), bytes.size(), 0);
  if (got < 0) return "(unreadable)";
  return {bytes.data(), static_cast<std::size_t>(got)};
}

bool locked_file::replace_contents(const std::string& bytes) const {
  return ftruncate(fd_, 0) == 0 &&
         pwrite(fd_, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

void locked_file::release() {
  if (fd_ >= 0) (void)close(fd_);
  fd_ = -1;
  locked_ = false;
}

#endif

}  // namespace repdigit::test
