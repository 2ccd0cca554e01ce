// Starting the program under test as a user's shell would, and playing its surroundings: the
// directory it runs in, closed standard streams, limits, another user, and another run's lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#else
#include <sys/types.h>
#endif

namespace repdigit::test {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path);

// Writes `bytes` to `path`; false if that fails.
bool write_file(const fs::path& path, const std::string& bytes);

#ifndef _WIN32
struct user {
  uid_t uid = 0;
  gid_t gid = 0;
};

// The user that a test running as root hands a run to, so that file permissions hold for it:
// nobody, where the system has that user.
std::optional<user> unprivileged_user();
#endif

// What a run is given besides its directory. Windows has none of these.
struct surroundings {
  std::vector<int> closed{};  // standard descriptors closed at the start
  std::string limit{};        // a shell command that sets a limit first, such as "ulimit -f 0"
#ifndef _WIN32
  std::optional<user> as{};  // another user to run as; the test's own user otherwise
#endif
};

struct outcome {
  int status = -1;    // the exit status; 128 + the signal's number for a run that a signal ended
  std::string error;  // what the program wrote to standard error
};

// A run of a program. It starts with every signal at its default disposition and none blocked,
// and with no descriptor of the test's but its standard ones, as a user's shell starts it. Its
// standard error is taken through a pipe where there are pipes, so that no limit on files that
// the test sets for the run stops its messages, and through a file beside `dir` otherwise.
class child {
 public:
  // Starts `program` in `dir` and returns at once.
  child(const fs::path& program, const fs::path& dir, const surroundings& around = {});
  child(const child&) = delete;
  child& operator=(const child&) = delete;
  ~child();  // waits for the end, so that no run outlives its test

  bool started() const;
  bool running();
  // Waits for the end: the exit status and all that the run wrote to standard error.
  outcome wait();

 private:
#ifdef _WIN32
  std::intptr_t handle_ = -1;
  fs::path error_file_;
#else
  pid_t pid_ = -1;
  int error_pipe_ = -1;
  std::string error_;
#endif
  std::optional<int> status_;
};

// Starts `program` in `dir` and waits for its end.
outcome run(const fs::path& program, const fs::path& dir, const surroundings& around = {});

// A file that the test opens and locks as a run of the program does. It is read and written
// through the locked handle alone: on POSIX systems closing any other descriptor of the file
// would end the lock, and on Windows the lock keeps out every other handle.
class locked_file {
 public:
  explicit locked_file(const fs::path& path);
  locked_file(const locked_file&) = delete;
  locked_file& operator=(const locked_file&) = delete;
  ~locked_file() { release(); }

  bool locked() const { return locked_; }
  std::string contents() const;
  bool replace_contents(const std::string& bytes) const;
  // Lets go of the lock and the file.
  void release();

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  OVERLAPPED whole_{};
#else
  int fd_ = -1;
#endif
  bool locked_ = false;
};

}  // namespace repdigit::test
