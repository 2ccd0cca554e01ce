// Runs the built program as a user does: in a fresh directory of its own, with no arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;  // NOLINT(readability-redundant-declaration): not every libc declares it
#endif

namespace {

namespace fs = std::filesystem;

// Control bytes that the cases need, by name.
const std::string nul_byte(1, '\0');
const std::string ctrl_z_byte(1, '\x1a');

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool under_address_sanitizer = true;
#else
constexpr bool under_address_sanitizer = false;
#endif
#else
constexpr bool under_address_sanitizer = false;
#endif

// Both taken whole before any test changes the working directory. The runs happen below the
// directory the tests start in (the build's), so that two builds never share one.
const fs::path program = fs::absolute(REPDIGIT_PROGRAM);
const fs::path scratch = fs::current_path() / "runs";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.flush()) << path;
}

struct outcome {
  int status = -1;
  std::string error;  // what the program wrote to standard error
};

std::vector<char*> c_strings(std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  std::ranges::transform(argv, std::back_inserter(args), [](std::string& a) { return a.data(); });
  args.push_back(nullptr);
  return args;
}

#ifdef _WIN32
using child_process = std::intptr_t;  // a process handle, or -1

int wait_for(child_process child) {
  int status = -1;
  if (child == -1 || _cwait(&status, child, 0) == -1) return -1;
  return status;
}

bool still_running(child_process child) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): _spawnv hands out the handle as a number
  return WaitForSingleObject(reinterpret_cast<HANDLE>(child), 0) == WAIT_TIMEOUT;
}
#else
using child_process = pid_t;  // or -1
#endif

int descriptor_of(std::FILE* file) {
#ifdef _WIN32
  return _fileno(file);
#else
  return fileno(file);
#endif
}

// Starts `argv` in the current directory with its standard error on `error_fd` and the
// descriptors in `closed` closed, and returns at once: the child, or -1.
child_process start(std::vector<std::string> argv, int error_fd, const std::vector<int>& closed) {
  const std::vector<char*> args = c_strings(argv);
#ifdef _WIN32
  (void)closed;  // no test closes a standard stream on Windows
  (void)std::fflush(stderr);
  const int saved = _dup(2);
  _dup2(error_fd, 2);
  const child_process child = _spawnv(_P_NOWAIT, args[0], args.data());
  _dup2(saved, 2);
  _close(saved);
  return child;
#else
  posix_spawn_file_actions_t actions{};
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
  for (const int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
  pid_t child = -1;
  if (posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ) != 0) child = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
#endif
}

#ifndef _WIN32
// A file descriptor that is closed at the end of its scope, or before.
struct descriptor {
  explicit descriptor(int opened) : fd(opened) {}
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() { close(); }
  void close() {
    if (fd >= 0) (void)::close(fd);
    fd = -1;
  }
  int fd;
};

// Waits for a child and gives its exit status, or -1 if it did not exit normally.
int wait_for(pid_t child) {
  int wait_status = 0;
  if (child < 0 || waitpid(child, &wait_status, 0) != child) return -1;
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

bool still_running(pid_t child) {
  int wait_status = 0;
  return waitpid(child, &wait_status, WNOHANG) == 0;
}
#endif

// Runs `argv` in the current directory with the descriptors in `closed` closed, and waits. Its
// standard error is taken through a pipe where there are pipes, so that no limit on files that
// the test sets for the program stops its messages.
outcome spawn(std::vector<std::string> argv, const fs::path& error_file,
              const std::vector<int>& closed) {
  outcome result;
#ifdef _WIN32
  std::FILE* error = std::fopen(error_file.string().c_str(), "wb");
  if (error == nullptr) return result;
  const child_process child = start(std::move(argv), descriptor_of(error), closed);
  (void)std::fclose(error);
  result.status = wait_for(child);
  result.error = read_file(error_file);
#else
  (void)error_file;
  std::array<int, 2> ends{};
  if (pipe(ends.data()) != 0) return result;
  const pid_t child = start(std::move(argv), ends[1], closed);
  (void)close(ends[1]);
  std::array<char, 4096> block{};
  for (ssize_t got = 0; (got = read(ends[0], block.data(), block.size())) > 0;) {
    result.error.append(block.data(), static_cast<std::size_t>(got));
  }
  (void)close(ends[0]);
  result.status = wait_for(child);
#endif
  return result;
}

// A file that the test opens and locks as a run of the program does. It is read and written
// through the locked handle alone: on POSIX systems closing any other descriptor of the file
// would end the lock, and on Windows the lock keeps out every other handle.
class locked_file {
 public:
  explicit locked_file(const fs::path& path) {
#ifdef _WIN32
    handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    locked_ = handle_ != INVALID_HANDLE_VALUE &&
              LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                         MAXDWORD, &whole_) != 0;
#else
    fd_ = open(path.c_str(), O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    locked_ = fd_ >= 0 && fcntl(fd_, F_SETLK, &whole) == 0;
#endif
  }
  locked_file(const locked_file&) = delete;
  locked_file& operator=(const locked_file&) = delete;
  ~locked_file() { release(); }

  bool locked() const { return locked_; }

  std::string contents() const {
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

  bool replace_contents(const std::string& bytes) const {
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

  // Lets go of the lock and the file.
  void release() {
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

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  OVERLAPPED whole_{};
#else
  int fd_ = -1;
#endif
  bool locked_ = false;
};

// Each test gets a fresh directory, made the working directory while the program runs.
class Run : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "repdigit-" + std::string(info->test_suite_name()) + "-" + info->name();
    std::ranges::replace(name, '/', '_');  // parameterised tests have names like Table/Answers/3
    root_ = scratch / name;
    fs::remove_all(root_);
    fs::create_directories(dir());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path dir() const { return root_ / "run"; }
  fs::path root() const { return root_; }

  outcome run(const std::vector<std::string>& prefix = {}, const std::vector<int>& closed = {}) {
    const fs::path before = fs::current_path();
    fs::current_path(dir());
    std::vector<std::string> argv = prefix;
    argv.push_back(program.string());
    outcome result = spawn(argv, root_ / "stderr.txt", closed);
    fs::current_path(before);
    return result;
  }

  outcome run_on(const std::string& input) {
    write_file(dir() / "input.txt", input);
    return run();
  }

  // The same, under a limit that a shell command such as "ulimit -v 32768" sets.
  outcome run_on_limited(const std::string& input, const std::string& limit) {
    write_file(dir() / "input.txt", input);
    return run({"/bin/sh", "-c", limit + " && exec \"$0\""});
  }

  std::string output() const { return read_file(dir() / "output.txt"); }

  // Starts the program in its directory and returns at once, with its standard error going to
  // error_file().
  child_process start_program() {
    std::FILE* error = std::fopen(error_file().string().c_str(), "wb");
    if (error == nullptr) return -1;
    const fs::path before = fs::current_path();
    fs::current_path(dir());
    const child_process child = start({program.string()}, descriptor_of(error), {});
    fs::current_path(before);
    (void)std::fclose(error);
    return child;
  }
  fs::path error_file() const { return root_ / "stderr.txt"; }

 private:
  fs::path root_;
};

struct answer_case {
  std::string input;
  std::string output;
};
void PrintTo(const answer_case& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

const answer_case answer_cases[] = {
    {"12\n", "4 3\r\n"},
    {"12", "4 3\r\n"},
    {"  \n 123\n", "3 5\r\n"},
    {"7", "7 1\r\n"},
    {"007", "7 1\r\n"},
    {"+5", "5 1\r\n"},
    {"12abc", "4 3\r\n"},
    {"12 34", "4 3\r\n"},
    {"0x1A", "0 0\r\n"},
    {"0", "0 0\r\n"},
    {"-0", "0 0\r\n"},
    {"-000", "0 0\r\n"},
    {"10", "Impossible\r\n"},
    {"73", "1 8\r\n"},
    {"1111111111", "1 10\r\n"},
    {"11111111111111111111", "1 20\r\n"},
    {"18446744073709551615", "Impossible\r\n"},
    // Text files from Windows.
    {"\r\n12\r\n", "4 3\r\n"},
    {"12" + ctrl_z_byte + "3", "4 3\r\n"},
    {"13\r\n" + ctrl_z_byte, "1 6\r\n"},
};

class Answers : public Run, public testing::WithParamInterface<answer_case> {};

TEST_P(Answers, WritesOneLineAndExitsZero) {
  const outcome result = run_on(GetParam().input);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(output(), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Table, Answers, testing::ValuesIn(answer_cases));

struct error_case {
  std::string input;
  std::string message;
};
void PrintTo(const error_case& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

const std::string no_number = "no number: the input is empty or holds only blanks";
const std::string negative =
    "the number is negative; expected a whole number from 0 to 18446744073709551615";
const std::string too_large = "the number is larger than 18446744073709551615";

const error_case error_cases[] = {
    {"", no_number},
    {" \r\n\t", no_number},
    {ctrl_z_byte + "12", no_number},
    {"abc", "expected a number, found 'a'"},
    {nul_byte + "1", "expected a number, found byte 0x00"},
    {"\x1b[31m", "expected a number, found byte 0x1B"},
    {"+", "expected a digit after '+', found the end of the input"},
    {"- 1", "expected a digit after '-', found ' '"},
    {"+-1", "expected a digit after '+', found '-'"},
    {"-1", negative},
    {"-18446744073709551604", negative},
    {"18446744073709551616", too_large},
    {"99999999999999999999", too_large},
};

class Errors : public Run, public testing::WithParamInterface<error_case> {};

TEST_P(Errors, SayWhatIsWrongAndLeaveTheOutputEmpty) {
  const outcome result = run_on(GetParam().input);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "repdigit: input.txt: " + GetParam().message + "\n");
  EXPECT_TRUE(fs::exists(dir() / "output.txt"));
  EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, Errors, testing::ValuesIn(error_cases));

TEST_F(Run, CutsALongerOutputFileToTheNewLine) {
  write_file(dir() / "output.txt", std::string(1000, 'x') + "\r\n");
  EXPECT_EQ(run_on("12").status, 0);
  EXPECT_EQ(output(), "4 3\r\n");
}

// The message for a failed system call: the file's name and the C run time's reason.
std::string message(const std::string& file, int error) {
  return "repdigit: " + file + ": " + std::strerror(error) + "\n";
}

#ifdef _WIN32
constexpr int folder_error = EACCES;  // Windows opens no folder as a file
#else
constexpr int folder_error = EISDIR;
#endif

TEST_F(Run, MissingInputIsAnErrorButTheOutputIsStillEmptied) {
  write_file(dir() / "output.txt", "old answer\r\n");
  const outcome result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("input.txt", ENOENT));
  EXPECT_EQ(output(), "");
}

TEST_F(Run, MissingInputStillCreatesTheOutput) {
  const outcome result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("input.txt", ENOENT));
  EXPECT_TRUE(fs::exists(dir() / "output.txt"));
}

TEST_F(Run, InputThatIsAFolderIsAnError) {
  fs::create_directory(dir() / "input.txt");
  const outcome result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("input.txt", folder_error));
  EXPECT_EQ(output(), "");
}

TEST_F(Run, OutputThatIsAFolderIsAnError) {
  fs::create_directory(dir() / "output.txt");
  const outcome result = run_on("12");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("output.txt", folder_error));
}

TEST_F(Run, MissingInputAndOutputThatIsAFolderReportsTheInput) {
  fs::create_directory(dir() / "output.txt");
  const outcome result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("input.txt", ENOENT));
}

TEST_F(Run, AFailedWriteIsAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full here";
#else
  fs::create_symlink("/dev/full", dir() / "output.txt");
  const outcome result = run_on("12");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("output.txt", ENOSPC));
#endif
}

// Hostile files are handled in memory that does not grow with them: under an address-space limit
// far below their size.
TEST_F(Run, LargeFilesNeedNoMoreMemoryThanSmallOnes) {
#ifdef _WIN32
  GTEST_SKIP() << "no address-space limit to run under here";
#else
  if (under_address_sanitizer) GTEST_SKIP() << "AddressSanitizer reserves more than the limit";
  const std::vector<std::string> limited = {"/bin/sh", "-c", "ulimit -v 32768 && exec \"$0\""};

  // NOLINTNEXTLINE(bugprone-string-constructor): the size is the point
  write_file(dir() / "input.txt", std::string(100'000'000, ' ') + "12\n");
  outcome result = run(limited);
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(output(), "4 3\r\n");

  // NOLINTNEXTLINE(bugprone-string-constructor): the size is the point
  write_file(dir() / "input.txt", std::string(10'000'000, '9'));
  result = run(limited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "repdigit: input.txt: the number is larger than 18446744073709551615\n");
#endif
}

// input.txt and output.txt as one file, reached through links: nothing is cut, and the run fails.
enum class same_file_kind { hard_link, symbolic_link, two_hard_links, two_symbolic_links };
void PrintTo(same_file_kind kind, std::ostream* os) { *os << static_cast<int>(kind); }

class SameFile : public Run, public testing::WithParamInterface<same_file_kind> {};

TEST_P(SameFile, IsRefusedAndTheInputIsKept) {
  const fs::path shared = root() / "shared.txt";
  switch (GetParam()) {
    case same_file_kind::hard_link:
      write_file(dir() / "input.txt", "12\n");
      fs::create_hard_link(dir() / "input.txt", dir() / "output.txt");
      break;
    case same_file_kind::symbolic_link:
      write_file(dir() / "input.txt", "12\n");
      fs::create_symlink("input.txt", dir() / "output.txt");
      break;
    case same_file_kind::two_hard_links:
      write_file(shared, "12\n");
      fs::create_hard_link(shared, dir() / "input.txt");
      fs::create_hard_link(shared, dir() / "output.txt");
      break;
    case same_file_kind::two_symbolic_links:
      write_file(shared, "12\n");
      fs::create_symlink(shared, dir() / "input.txt");
      fs::create_symlink(shared, dir() / "output.txt");
      break;
  }
  const outcome result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "repdigit: output.txt: is the same file as input.txt\n");
  EXPECT_EQ(read_file(dir() / "input.txt"), "12\n");
}

#ifdef _WIN32
// Symbolic links need a privilege on Windows that a test run does not have.
INSTANTIATE_TEST_SUITE_P(Links, SameFile,
                         testing::Values(same_file_kind::hard_link,
                                         same_file_kind::two_hard_links));
#else
INSTANTIATE_TEST_SUITE_P(Links, SameFile,
                         testing::Values(same_file_kind::hard_link, same_file_kind::symbolic_link,
                                         same_file_kind::two_hard_links,
                                         same_file_kind::two_symbolic_links));
#endif

TEST_F(Run, ASymbolicLinkNamedOutputWritesToItsTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that a test run does not have";
#else
  fs::create_symlink(root() / "answer.txt", dir() / "output.txt");
  EXPECT_EQ(run_on("12").status, 0);
  EXPECT_EQ(read_file(root() / "answer.txt"), "4 3\r\n");
#endif
}

// A standard stream closed at the start: no file of the program's takes its descriptor.
struct closed_case {
  std::vector<int> closed;
  std::string output;
  int status = 0;
  bool input_present = true;
};
void PrintTo(const closed_case& c, std::ostream* os) {
  *os << "closed " << testing::PrintToString(c.closed) << (c.input_present ? "" : ", no input");
}

const closed_case closed_cases[] = {
    {{0}, "4 3\r\n", 0, true}, {{1}, "4 3\r\n", 0, true},
    {{2}, "4 3\r\n", 0, true}, {{0, 1, 2}, "4 3\r\n", 0, true},
    {{0}, "", 1, false},       {{1}, "", 1, false},
    {{2}, "", 1, false},       {{1, 2}, "", 1, false},
    {{0, 1, 2}, "", 1, false},
};

class ClosedStream : public Run, public testing::WithParamInterface<closed_case> {};

TEST_P(ClosedStream, LeavesTheOutputAsUsual) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program always starts with its three standard streams";
#else
  const closed_case& c = GetParam();
  if (c.input_present) write_file(dir() / "input.txt", "12");
  const outcome result = run({}, c.closed);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(output(), c.output);
  if (std::ranges::find(c.closed, 2) == c.closed.end()) {
    EXPECT_EQ(result.error, c.input_present ? "" : message("input.txt", ENOENT));
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedStream, testing::ValuesIn(closed_cases));

TEST_F(Run, AFileSizeLimitIsAWriteError) {
#ifdef _WIN32
  GTEST_SKIP() << "no file-size limit to run under here";
#else
  write_file(dir() / "output.txt", "old answer\r\n");
  const outcome result = run_on_limited("12", "ulimit -f 0");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("output.txt", EFBIG));
  EXPECT_EQ(output(), "");
#endif
}

// output.txt is a pipe whose reader goes away before the answer is written. input.txt is a pipe
// too, so that the test decides when the program may go on.
TEST_F(Run, APipeWithoutAReaderIsAWriteError) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in the file system here";
#else
  // Should the program end early, the test's own write into input.txt must fail, not kill it.
  (void)std::signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(mkfifo((dir() / "input.txt").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir() / "output.txt").c_str(), 0600), 0);
  const pid_t child = start_program();
  ASSERT_GT(child, 0);

  // Each open waits for the program to open the other end.
  descriptor input(open((dir() / "input.txt").c_str(), O_WRONLY));
  descriptor reader(open((dir() / "output.txt").c_str(), O_RDONLY));
  EXPECT_GE(input.fd, 0);
  EXPECT_GE(reader.fd, 0);
  reader.close();
  EXPECT_EQ(write(input.fd, "12", 2), 2);
  input.close();

  EXPECT_EQ(wait_for(child), 1);
  EXPECT_EQ(read_file(error_file()), message("output.txt", EPIPE));
#endif
}

// Two runs in one directory: one waits while the other holds output.txt, and the file ends with
// one whole answer. The test plays the other run: it locks output.txt as the program does, writes
// a longer answer, and lets go.
TEST_F(Run, ARunWaitsForAnotherAndWritesOneWholeAnswer) {
  write_file(dir() / "input.txt", "12");
  write_file(dir() / "output.txt", "an earlier answer\r\n");
  locked_file other(dir() / "output.txt");
  ASSERT_TRUE(other.locked());

  const child_process child = start_program();
  ASSERT_NE(child, -1);

  // While the lock is held the run neither ends nor touches the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(still_running(child)) << "the run did not wait for the lock";
  EXPECT_EQ(other.contents(), "an earlier answer\r\n");

  EXPECT_TRUE(other.replace_contents("Impossible\r\n"));
  other.release();

  EXPECT_EQ(wait_for(child), 0);
  EXPECT_EQ(output(), "4 3\r\n");
}

}  // namespace
