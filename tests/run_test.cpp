// Runs the built program as a user does: in a fresh directory of its own, with no arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <spawn.h>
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

// Starts `argv` in the current directory with its standard error sent to `error_file`, and waits.
int spawn(const std::vector<std::string>& argv, const fs::path& error_file) {
  std::FILE* error = std::fopen(error_file.string().c_str(), "wb");
  if (error == nullptr) return -1;
  std::vector<std::string> copies = argv;
  std::vector<char*> args;
  args.reserve(copies.size() + 1);
  std::ranges::transform(copies, std::back_inserter(args), [](std::string& a) { return a.data(); });
  args.push_back(nullptr);
  (void)std::fflush(stderr);
#ifdef _WIN32
  const int saved = _dup(2);
  _dup2(_fileno(error), 2);
  const auto status = _spawnv(_P_WAIT, args[0], args.data());
  _dup2(saved, 2);
  _close(saved);
#else
  const int saved = dup(2);
  dup2(fileno(error), 2);
  pid_t child = 0;
  int status = -1;
  if (posix_spawn(&child, args[0], nullptr, nullptr, args.data(), environ) == 0) {
    int wait_status = 0;
    if (waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status)) {
      status = WEXITSTATUS(wait_status);
    }
  }
  dup2(saved, 2);
  close(saved);
#endif
  (void)std::fclose(error);
  return static_cast<int>(status);
}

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

  outcome run(const std::vector<std::string>& prefix = {}) {
    const fs::path before = fs::current_path();
    fs::current_path(dir());
    std::vector<std::string> argv = prefix;
    argv.push_back(program.string());
    outcome result;
    result.status = spawn(argv, root_ / "stderr.txt");
    fs::current_path(before);
    result.error = read_file(root_ / "stderr.txt");
    return result;
  }

  outcome run_on(const std::string& input) {
    write_file(dir() / "input.txt", input);
    return run();
  }

  std::string output() const { return read_file(dir() / "output.txt"); }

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

TEST_F(Run, MissingInputIsAnErrorButTheOutputIsStillCreated) {
  write_file(dir() / "output.txt", "old answer\r\n");
  const outcome result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error.rfind("repdigit: input.txt: ", 0), 0u) << result.error;
  EXPECT_TRUE(fs::exists(dir() / "output.txt"));
  EXPECT_EQ(output(), "");
}

TEST_F(Run, InputThatIsAFolderIsAnError) {
  fs::create_directory(dir() / "input.txt");
  const outcome result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error.rfind("repdigit: input.txt: ", 0), 0u) << result.error;
  EXPECT_EQ(output(), "");
}

TEST_F(Run, OutputThatIsAFolderIsAnError) {
  fs::create_directory(dir() / "output.txt");
  const outcome result = run_on("12");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error.rfind("repdigit: output.txt: ", 0), 0u) << result.error;
}

TEST_F(Run, AFailedWriteIsAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full here";
#else
  fs::create_symlink("/dev/full", dir() / "output.txt");
  const outcome result = run_on("12");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "repdigit: output.txt: " + std::string(std::strerror(ENOSPC)) + "\n");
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

}  // namespace
