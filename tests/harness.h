// Starting the program under test as a user's shell would, and playing its surroundings: the
// directory it runs in, closed standard streams, limits, another user, and another run's lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/types.h>
#endif

namespace repdigit::test {

namespace fs = std::filesystem;

// The bytes of a file, or nothing where there is no file of that name to read.
std::optional<std::string> read_file(const fs::path& path);

// Writes `bytes` to `path`, and throws where that fails, which ends the test that asked.
void write_file(const fs::path& path, const std::string& bytes);

// The system's own words for its failure `code` (an errno value; on Windows, GetLastError's code),
// read from the system as the test runs, not copied: strerror, or on Windows FormatMessageW's text
// in the user's language, its line ends and its final period left out, and "Windows error N" where
// it has none. What a run that fails so must say.
std::string system_words(unsigned long code);

// The code that the system gives for a name that no file has: ENOENT, or ERROR_FILE_NOT_FOUND.
extern const unsigned long no_such_file;

// What every system calls a folder where a file was expected, Windows too, where the system calls
// it a right that is missing.
inline const std::string folder_words = "Is a directory";

#ifndef _WIN32
struct user {
  uid_t uid = 0;
  gid_t gid = 0;
};

// The user that a test running as root hands a run to, so that file permissions hold for it:
// nobody, where the system has that user.
std::optional<user> unprivileged_user();
#endif

// What a run is given besides its directory. A Windows program has only the first three.
struct surroundings {
  std::vector<std::string> arguments{};  // after the program's name
  // Standard error a pipe already full, which the test reads only in wait(): a message then
  // blocks the run until the test takes it.
  bool error_blocked = false;
#ifdef _WIN32
  bool without_output = false;  // no standard output: a null handle, as a parent with none gives
#else
  std::vector<int> closed{};                    // standard descriptors closed at the start
  std::optional<rlim_t> file_size_limit{};      // in bytes: RLIMIT_FSIZE
  std::optional<rlim_t> address_space_limit{};  // in bytes: RLIMIT_AS
  std::optional<user> as{};  // another user to run as; the test's own user otherwise
#endif
};

struct outcome {
  int status = -1;      // the exit status; 128 + the signal's number for a run that a signal ended
  std::string error;    // what the program wrote to standard error
  bool in_time = true;  // false for a run that outlived its deadline and was ended
  std::string not_started;  // why the run could not be started; empty for one that was
  std::string output;       // what the program wrote to standard output
  // The same two as written, byte for byte: on Windows, output and error have CR LF folded into
  // LF, so that a test compares text as a POSIX system writes it; these keep the line ends.
  std::string output_bytes;
  std::string error_bytes;
};

// The program that the tests run: the one that REPDIGIT_PROGRAM in the environment names, such as
// a packaged one, or else `built`, the build's own.
fs::path program_under_test(const char* built);

// How long a run may take before the test ends it: far beyond any run's need, even under an
// emulator, but far below the test runner's time-out.
inline constexpr std::chrono::seconds run_deadline{30};

// Whether the program under test runs under an emulator, which adds its own start-up and memory.
bool emulated();

// A run of a program. It starts with every signal at its default disposition and none blocked,
// and with no descriptor of the test's but its standard ones, as a user's shell starts it; under
// the emulator that REPDIGIT_LAUNCHER in the environment names, or else the build's, where there
// is one. Its standard error is taken through a
// pipe.
class child {
 public:
  // Starts `program` in `dir` and returns at once.
  child(const fs::path& program, const fs::path& dir, const surroundings& around = {});
  child(const child&) = delete;
  child& operator=(const child&) = delete;
  ~child();  // ends the run and waits for it, so that no run outlives its test

  bool started() const;
  // Why the run could not be started, with the system's reason; empty when it was.
  const std::string& start_error() const { return start_error_; }
  bool running();
  // Waits for the end, but for no longer than `deadline`; a run still going then is ended, and
  // its outcome says so.
  outcome wait(std::chrono::milliseconds deadline = run_deadline);
  // Whether the run is waiting for the lock on `file`, as the system shows it: true once it is,
  // false once the run has ended or `deadline` has passed. Linux shows every waiter in
  // /proc/locks; other systems show none, and there this is whether the run is still going after
  // a while (see run_test.cpp).
  bool waits_for_lock_on(const fs::path& file, std::chrono::milliseconds deadline = run_deadline);
#ifndef _WIN32
  // Whether the run holds `file` open, as /proc shows it on Linux: true once it does, false once
  // the run has ended or `deadline` has passed.
  bool has_open(const fs::path& file, std::chrono::milliseconds deadline = run_deadline);
#endif

 private:
  void take_error();
#ifdef _WIN32
  HANDLE process_ = nullptr;
  HANDLE error_pipe_ = nullptr;
  HANDLE output_pipe_ = nullptr;
#else
  pid_t pid_ = -1;
  int error_pipe_ = -1;
  int output_pipe_ = -1;
#endif
  std::size_t filler_ = 0;  // the bytes that made standard error full, which error_ leaves out
  std::string error_;
  std::string output_;
  std::string start_error_;
  std::optional<int> status_;
  bool in_time_ = true;
};

// Starts `program` in `dir` and waits for its end.
outcome run(const fs::path& program, const fs::path& dir, const surroundings& around = {});

// A file that the test opens and locks as a run of the program does, or with a shared lock, which
// only keeps writers out. It is read and written
// through the locked handle alone: on POSIX systems closing any other descriptor of the file
// would end the lock, and on Windows the lock keeps out every other handle.
enum class lock_kind { exclusive, shared };
inline void PrintTo(lock_kind kind, std::ostream* os) {
  *os << (kind == lock_kind::exclusive ? "exclusive" : "shared");
}

class locked_file {
 public:
  explicit locked_file(const fs::path& path, lock_kind kind = lock_kind::exclusive);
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
