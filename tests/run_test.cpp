// Runs the built program as a user does: in a fresh directory of its own, with no arguments, and
// checks what it leaves in both files, its exit status and its message.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "harness.h"
#include "run_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace repdigit::test {
namespace {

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

// Taken whole before any test runs.
const fs::path program = program_under_test(REPDIGIT_PROGRAM);

class Program : public RunFolder {
 protected:
  // Runs the program in dir() and waits for it; a run that outlives its deadline fails the test.
  outcome run_in_dir(const surroundings& around = {}) const {
    return in_time(test::run(program, dir(), around));
  }
  child start_in_dir() const { return child(program, dir()); }
  // A run that could not start, or outlived its deadline, fails the test, saying which.
  static outcome in_time(const outcome& result) {
    EXPECT_EQ(result.not_started, "") << "the run could not be started";
    EXPECT_TRUE(result.in_time) << "the run did not end within " << run_deadline.count()
                                << " s and was ended";
    return result;
  }

  outcome run_on(const std::string& input) const {
    put("input.txt", input);
    return run_in_dir();
  }

  void put(const char* name, const std::string& bytes) const { write_file(dir() / name, bytes); }
  static void put(const fs::path& path, const std::string& bytes) { write_file(path, bytes); }

  std::optional<std::string> output() const { return read_file(dir() / "output.txt"); }

  // input.txt holds 12 and output.txt an earlier answer, which the test then locks as another run
  // of the program would, or with a shared lock, as a reader may.
  std::unique_ptr<locked_file> lock_the_output(lock_kind kind = lock_kind::exclusive) const {
    put("input.txt", "12");
    put("output.txt", earlier_answer);
    auto held = std::make_unique<locked_file>(dir() / "output.txt", kind);
    if (!held->locked()) throw std::runtime_error("the test cannot lock output.txt");
    return held;
  }
  static constexpr const char* earlier_answer = "an earlier answer\r\n";
  // The message for an input.txt that is missing from dir(): it says where it was looked for.
  std::string missing_input_message() const {
    return "repdigit: " + (dir() / "input.txt").string() + ": " + system_words(no_such_file) + "\n";
  }
  std::optional<std::string> input() const { return read_file(dir() / "input.txt"); }
};

// The message for a failed system call: the file's name and the system's words for its code, or
// the words given.
std::string message(const std::string& file, const std::string& words) {
  return "repdigit: " + file + ": " + words + "\n";
}
std::string message(const std::string& file, unsigned long code) {
  return message(file, system_words(code));
}

const std::string same_file_message = "repdigit: output.txt: is the same file as input.txt\n";

// The second line of the message for a missing input.txt beside the file `shown`, input.txt.txt.
std::string misnamed_input_line(const std::string& shown) {
  return "repdigit: " + shown + ": is there instead; rename it to input.txt\n";
}

// Where the rows of a table expect the message for a missing input.txt, which names its full path.
const std::string missing_input = "(input.txt is missing)";

// An input.txt and what the run must make of it: the line in output.txt, or the message.
struct text_case {
  std::string input;
  std::string expected;
};
void PrintTo(const text_case& c, std::ostream* os) {
  *os << c.input.size() << " bytes ending "
      << testing::PrintToString(
             c.input.substr(c.input.size() - std::min<std::size_t>(c.input.size(), 8)));
}

// The reader's own table holds its cases; these show that the program reads what the reader reads,
// across the blocks in which it reads the file.
const std::size_t block = 4096;
const text_case answer_cases[] = {
    {"12\n", "4 3\r\n"},
    {"12", "4 3\r\n"},
    {"-0", "0 0\r\n"},
    {"10", "Impossible\r\n"},
    {"11111111111111111111", "1 20\r\n"},
    // Text files from Windows: Windows PowerShell 5.1's echo 12 > input.txt, and UTF-8 as
    // editors save it with a mark.
    {"\r\n12\r\n", "4 3\r\n"},
    {"13\r\n" + ctrl_z_byte, "1 6\r\n"},
    {std::string("\xFF\xFE"
                 "1\0"
                 "2\0"
                 "\r\0"
                 "\n\0",
                 10),
     "4 3\r\n"},
    {"\xEF\xBB\xBF"
     "73\r\n",
     "1 8\r\n"},
    // Windows PowerShell's Out-File -Encoding utf32 and bigendianutf32; echo >> input.txt from a
    // Unix shell onto UTF-16; a record padded with NULs; 7 in UTF-16LE without a mark.
    {std::string("\xFF\xFE\0\0"
                 "1\0\0\0"
                 "2\0\0\0",
                 12),
     "4 3\r\n"},
    {std::string("\0\0\xFE\xFF"
                 "\0\0\0"
                 "1\0\0\0"
                 "2",
                 12),
     "4 3\r\n"},
    {std::string("\xFF\xFE"
                 "1\0"
                 "2\0"
                 "\n",
                 7),
     "4 3\r\n"},
    {"2997" + std::string(12, '\0'), "9 9\r\n"},
    {"7" + nul_byte, "7 1\r\n"},
    // At and across the edges of the first and second blocks.
    {std::string(block - 1, ' ') + "12", "4 3\r\n"},
    {std::string(block - 2, ' ') + "+12", "4 3\r\n"},
    {std::string(block, ' ') + "12", "4 3\r\n"},
    {std::string(block - 2, ' ') + "12" + ctrl_z_byte + "3", "4 3\r\n"},
    {std::string(2 * block - 1, ' ') + "73", "1 8\r\n"},
    {std::string(2 * block - 3, '0') + "73", "1 8\r\n"},
};

class Answers : public Program, public testing::WithParamInterface<text_case> {};

TEST_P(Answers, WritesOneLineAndExitsZero) {
  const outcome result = run_on(GetParam().input);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(output(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Answers, testing::ValuesIn(answer_cases));

const std::string no_number = "no number: the input is empty or holds only blanks";
const std::string negative =
    "the number is negative; expected a whole number from 0 to 18446744073709551615";
const std::string too_large = "the number is larger than 18446744073709551615";
const std::string unmarked_utf16 =
    "a NUL byte stands by the number, as in UTF-16 or UTF-32 without a byte-order mark; "
    "save the text as UTF-8, ANSI, or Unicode with a mark";
const std::string appended_utf16 =
    "a NUL byte stands by the number after one-byte text, as where UTF-16 or UTF-32 was added to "
    "ANSI or UTF-8 text; save the text anew in one encoding";

const text_case error_cases[] = {
    {"", no_number},
    {ctrl_z_byte + "12", "no number: the text ends at a Ctrl-Z before any number"},
    {"abc", "expected a number, found 'a'"},
    // UTF-16 without a mark (BE, and LE as printf 12 | iconv -t UTF-16LE makes it), and UTF-16
    // with one cut short after the number.
    {nul_byte + "1", unmarked_utf16},
    {std::string("1\0"
                 "2\0",
                 4),
     unmarked_utf16},
    {"\xFF\xFE"
     "1" +
         nul_byte + "0",
     "the text ends in half a character, byte 0x30, right after the number; it may have been cut "
     "short"},
    {"\xEF\xBB\xBF"
     "\xC3\xA9",
     "expected a number, found U+00E9"},
    {"\xFF\xFE\x1A",
     "the text ends in half a character, byte 0x1A, where the number should start; it may have "
     "been cut short"},
    // Windows PowerShell 5.1's echo 12 >> input.txt onto a file saved as UTF-8 with a mark.
    {std::string("\xEF\xBB\xBF"
                 "1\0"
                 "2\0"
                 "\r\0"
                 "\n\0",
                 11),
     "a NUL byte stands by the number after a UTF-8 byte-order mark, as where UTF-16 or UTF-32 "
     "was added to UTF-8 text; save the text anew in one encoding"},
    {"\xEF\xBB\xBF\xEF\xBB\xBF"
     "12",
     "expected a number, found U+FEFF, a second byte-order mark; save the text with one"},
    {"\xE2\x88\x92"
     "5",
     "expected a number, found U+2212, a minus sign"},
    {"\xD9\xA1",
     "expected a number, found U+0661, a digit of another script; write N with the digits 0 to 9"},
    {"+", "expected a digit after '+', found the end of the input"},
    {"-1", negative},
    {"18446744073709551616", too_large},
    {std::string(block - 1, ' ') + "-1", negative},
    {std::string(block - 1, ' ') + "7" + nul_byte + "2", appended_utf16},
    // Windows PowerShell 5.1's echo 12 >> input.txt onto a file that Notepad saved as 1, without
    // a mark or a line end: read a byte at a time, N = 11.
    {std::string("1"
                 "1\0"
                 "2\0"
                 "\r\0"
                 "\n\0",
                 9),
     appended_utf16},
    // echo 2 >> input.txt from a Unix shell onto 1 in UTF-16LE: read as UTF-16, N = 1.
    {std::string("\xFF\xFE"
                 "1\0"
                 "2\n",
                 6),
     "one-byte text follows the number, as where ANSI or UTF-8 text was added to UTF-16 or UTF-32 "
     "text; save the text anew in one encoding"},
};

class Errors : public Program, public testing::WithParamInterface<text_case> {};

TEST_P(Errors, SayWhatIsWrongAndLeaveTheOutputEmpty) {
  const outcome result = run_on(GetParam().input);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "repdigit: input.txt: " + GetParam().expected + "\n");
  EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, Errors, testing::ValuesIn(error_cases));

TEST_F(Program, CutsALongerOutputFileToTheNewLine) {
  put("output.txt", std::string(1000, 'x') + "\r\n");
  EXPECT_EQ(run_on("12").status, 0);
  EXPECT_EQ(output(), "4 3\r\n");
}

// A run whose surroundings it cannot work in: status 1, one message, and output.txt as the run
// leaves it (nothing where output.txt is a folder or a device, which stays as it is).
struct failure_case {
  const char* name;
  void (*arrange)(const fs::path& dir);
  std::string message;
  std::optional<std::string> output;
#ifndef _WIN32
  std::optional<rlim_t> file_size_limit{};
#endif
};
void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

const std::string old_answer = "old answer\r\n";
void folder(const fs::path& path) { fs::create_directory(path); }

const failure_case failure_cases[] = {
    {"missing_input_empties_the_output",
     [](const fs::path& d) { write_file(d / "output.txt", old_answer); }, missing_input, ""},
    {"missing_input_creates_the_output", [](const fs::path&) {}, missing_input, ""},
    {"input_a_folder",
     [](const fs::path& d) {
       folder(d / "input.txt");
       write_file(d / "output.txt", old_answer);
     },
     message("input.txt", folder_words), ""},
    {"output_a_folder",
     [](const fs::path& d) {
       write_file(d / "input.txt", "12");
       folder(d / "output.txt");
     },
     message("output.txt", folder_words), std::nullopt},
    // What the user has to mend first.
    {"missing_input_and_output_a_folder", [](const fs::path& d) { folder(d / "output.txt"); },
     missing_input, std::nullopt},
#ifndef _WIN32
    // A name that leads through a file as if it were a folder leads to no file: it cannot be
    // output.txt's.
    {"input_through_a_file",
     [](const fs::path& d) {
       write_file(d / "afile", "12");
       fs::create_symlink("afile/input.txt", d / "input.txt");
       write_file(d / "output.txt", old_answer);
     },
     message("input.txt", ENOTDIR), ""},
    // Without an input, nothing is made that input.txt's name could lead to: neither output.txt
    // where input.txt is a link that leads nowhere, nor a link's target.
    {"input_a_link_to_a_missing_output",
     [](const fs::path& d) { fs::create_symlink("output.txt", d / "input.txt"); }, missing_input,
     std::nullopt},
    {"missing_input_and_output_a_link_to_a_missing_file",
     [](const fs::path& d) { fs::create_symlink("answer.txt", d / "output.txt"); }, missing_input,
     std::nullopt},
    // A folder is no input either.
    {"input_a_folder_and_no_output", [](const fs::path& d) { folder(d / "input.txt"); },
     message("input.txt", EISDIR), ""},
    {"input_a_folder_and_output_a_link_to_a_missing_file",
     [](const fs::path& d) {
       folder(d / "input.txt");
       fs::create_symlink("answer.txt", d / "output.txt");
     },
     message("input.txt", folder_words), std::nullopt},
    {"a_failed_write",
     [](const fs::path& d) {
       write_file(d / "input.txt", "12");
       fs::create_symlink("/dev/full", d / "output.txt");
     },
     message("output.txt", ENOSPC), std::nullopt},
    // A device reads and writes a stream of its own, so one under both names is no file shared:
    // the null device reads as an empty input.
    {"the_null_device_under_both_names",
     [](const fs::path& d) {
       fs::create_symlink("/dev/null", d / "input.txt");
       fs::create_symlink("/dev/null", d / "output.txt");
     },
     "repdigit: input.txt: " + no_number + "\n", std::nullopt},
    // A write beyond the limit fails with its reason rather than ending the run by a signal, and
    // leaves no part of the answer, which could pass for an answer.
    {"a_file_size_limit_of_0",
     [](const fs::path& d) {
       write_file(d / "input.txt", "12");
       write_file(d / "output.txt", old_answer);
     },
     message("output.txt", EFBIG), "", 0},
    {"a_file_size_limit_of_3_bytes", [](const fs::path& d) { write_file(d / "input.txt", "12"); },
     message("output.txt", EFBIG), "", 3},
    {"a_file_size_limit_of_10_bytes", [](const fs::path& d) { write_file(d / "input.txt", "10"); },
     message("output.txt", EFBIG), "", 10},
#endif
};

class Failures : public Program, public testing::WithParamInterface<failure_case> {};

TEST_P(Failures, SayWhyAndLeaveNoAnswer) {
  const failure_case& c = GetParam();
  c.arrange(dir());
#ifdef _WIN32
  const outcome result = run_in_dir();
#else
  const outcome result = run_in_dir({.file_size_limit = c.file_size_limit});
#endif
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, c.message == missing_input ? missing_input_message() : c.message);
  if (c.output) {
    EXPECT_EQ(output(), c.output);
  } else {
    EXPECT_FALSE(fs::is_regular_file(dir() / "output.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Failures, testing::ValuesIn(failure_cases),
                         [](const auto& row) { return std::string(row.param.name); });

// Where input.txt is missing, a file named input.txt.txt is likely the input saved with a second
// ".txt": the message names it on a second line, and the run leaves it as it is.
struct misnamed_case {
  const char* name;
  void (*make)(const fs::path& misnamed);
  bool named;  // whether the message names it
};
void PrintTo(const misnamed_case& c, std::ostream* os) { *os << c.name; }

const misnamed_case misnamed_cases[] = {
    {"a_file", [](const fs::path& m) { write_file(m, "12\r\n"); }, true},
    {"an_empty_file", [](const fs::path& m) { write_file(m, ""); }, true},
    {"a_folder", [](const fs::path& m) { fs::create_directory(m); }, false},
    {"none", [](const fs::path&) {}, false},
};

class MisnamedInput : public Program, public testing::WithParamInterface<misnamed_case> {};

TEST_P(MisnamedInput, IsNamedBesideTheMissingOne) {
  const misnamed_case& c = GetParam();
  const fs::path misnamed = dir() / "input.txt.txt";
  c.make(misnamed);
  const auto left = [&misnamed] {
    return fs::is_regular_file(misnamed) ? read_file(misnamed) : std::nullopt;
  };
  const fs::file_type kind = fs::status(misnamed).type();
  const std::optional<std::string> before = left();
  const outcome result = run_in_dir();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, missing_input_message() +
                              (c.named ? misnamed_input_line(misnamed.string()) : std::string()));
  EXPECT_EQ(output(), "");
  EXPECT_EQ(fs::status(misnamed).type(), kind);
  EXPECT_EQ(left(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, MisnamedInput, testing::ValuesIn(misnamed_cases),
                         [](const auto& row) { return std::string(row.param.name); });

#ifdef _WIN32
// The path as Windows has it, in UTF-8, not the ANSI code page's "?? donn\xE9es", which names no
// folder and puts a code-page byte in the message.
TEST_F(Program, AMissingInputIsNamedByItsFolderAsWindowsHasIt) {
  const fs::path named = dir() / u8"日本 données";
  fs::create_directories(named);
  const outcome result = in_time(test::run(program, named));
  const std::u8string path = (named / "input.txt").u8string();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message(std::string(path.begin(), path.end()), no_such_file));
  // And the file beside it, on its second line.
  write_file(named / "input.txt.txt", "12");
  const std::u8string beside = (named / "input.txt.txt").u8string();
  EXPECT_EQ(in_time(test::run(program, named)).error,
            message(std::string(path.begin(), path.end()), no_such_file) +
                misnamed_input_line(std::string(beside.begin(), beside.end())));
}
#endif

// The current directory is asked for into a buffer of 256 bytes first, which grows until the
// path fits: a missing input.txt deeper than that is named by its whole path.
TEST_F(Program, AMissingInputInADeepFolderIsNamedByItsFullPath) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program's current directory fits in MAX_PATH, its first buffer";
#else
  fs::path deep = dir();
  while (deep.string().size() < 1200) deep /= std::string(100, 'd');
  fs::create_directories(deep);
  const outcome result = in_time(test::run(program, deep));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message((deep / "input.txt").string(), no_such_file));
  EXPECT_EQ(read_file(deep / "output.txt"), "");
#endif
}

// Inputs beyond 2 GiB and 4 GiB are files like any other; this one is sparse, so it costs no
// disk.
TEST_F(Program, ReadsAnInputLargerThanFourGiB) {
  put("input.txt", "12");  // and NULs after it, as a preallocated file holds
  fs::resize_file(dir() / "input.txt", (std::uintmax_t{5} << 30));
  const outcome result = run_in_dir();
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(output(), "4 3\r\n");
}

// Hostile files are handled in memory that does not grow with them: under an address-space limit
// far below their size.
TEST_F(Program, LargeFilesNeedNoMoreMemoryThanSmallOnes) {
#ifdef _WIN32
  GTEST_SKIP() << "no address-space limit to run under here";
#else
  if (under_address_sanitizer) GTEST_SKIP() << "AddressSanitizer reserves more than the limit";
  if (emulated()) GTEST_SKIP() << "the emulator reserves more than the limit for itself";
  const surroundings limited{.address_space_limit = rlim_t{32} << 20};

  // NOLINTNEXTLINE(bugprone-string-constructor): the size is the point
  put("input.txt", std::string(100'000'000, ' ') + "12\n");
  outcome result = run_in_dir(limited);
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(output(), "4 3\r\n");

  // NOLINTNEXTLINE(bugprone-string-constructor): the size is the point
  put("input.txt", std::string(10'000'000, '9'));
  result = run_in_dir(limited);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "repdigit: input.txt: the number is larger than 18446744073709551615\n");
#endif
}

// input.txt and output.txt as one file, reached through links: nothing is cut, and the run fails.
enum class same_file_kind { hard_link, symbolic_link, two_hard_links, two_symbolic_links };
void PrintTo(same_file_kind kind, std::ostream* os) {
  constexpr const char* names[] = {"hard_link", "symbolic_link", "two_hard_links",
                                   "two_symbolic_links"};
  *os << names[static_cast<int>(kind)];
}

class SameFile : public Program, public testing::WithParamInterface<same_file_kind> {};

TEST_P(SameFile, IsRefusedAndTheInputIsKept) {
#ifdef _WIN32
  if (GetParam() == same_file_kind::symbolic_link ||
      GetParam() == same_file_kind::two_symbolic_links) {
    GTEST_SKIP() << "symbolic links need a privilege on Windows that a test run does not have";
  }
#endif
  const fs::path shared = root() / "shared.txt";
  switch (GetParam()) {
    case same_file_kind::hard_link:
      put("input.txt", "12\n");
      fs::create_hard_link(dir() / "input.txt", dir() / "output.txt");
      break;
    case same_file_kind::symbolic_link:
      put("input.txt", "12\n");
      fs::create_symlink("input.txt", dir() / "output.txt");
      break;
    case same_file_kind::two_hard_links:
      put(shared, "12\n");
      fs::create_hard_link(shared, dir() / "input.txt");
      fs::create_hard_link(shared, dir() / "output.txt");
      break;
    case same_file_kind::two_symbolic_links:
      put(shared, "12\n");
      fs::create_symlink(shared, dir() / "input.txt");
      fs::create_symlink(shared, dir() / "output.txt");
      break;
  }
  const outcome result = run_in_dir();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, same_file_message);
  EXPECT_EQ(input(), "12\n");
}

INSTANTIATE_TEST_SUITE_P(Links, SameFile,
                         testing::Values(same_file_kind::hard_link, same_file_kind::symbolic_link,
                                         same_file_kind::two_hard_links,
                                         same_file_kind::two_symbolic_links),
                         testing::PrintToStringParamName());

// Runs as a user who is not root, as the program's users run it: where the tests run as root,
// the run is handed to nobody, in a directory of its own that nobody can reach, with a copy of
// the program that nobody can run, since the build's own directory may be closed to others.
class AsAUser : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
#ifndef _WIN32
    if (geteuid() != 0) return;
    as_ = unprivileged_user();
    if (!as_) GTEST_SKIP() << "running as root, and there is no user nobody to hand the run to";
    shared_ = fs::temp_directory_path() / ("repdigit-as-a-user-" + std::to_string(getpid()));
    fs::remove_all(shared_);
    fs::create_directories(shared_ / "run");
    fs::copy_file(program, shared_ / "repdigit");
    give(shared_ / "run");
#endif
  }
  void TearDown() override {
    if (!shared_.empty()) fs::remove_all(shared_);
    Program::TearDown();
  }

  // The directory that the run is in, the user's.
  fs::path where() const { return shared_.empty() ? dir() : shared_ / "run"; }

#ifndef _WIN32
  // Whether the run's user may write in `folder`, as its owner, group and mode allow the user to
  // whom the run is handed, or as the system allows this test's own user.
  bool user_may_write(const fs::path& folder) const {
    if (!as_) return access(folder.c_str(), W_OK) == 0;
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) return true;  // no telling: as if it may
    return (status.st_uid == as_->uid && (status.st_mode & S_IWUSR) != 0) ||
           (status.st_gid == as_->gid && (status.st_mode & S_IWGRP) != 0) ||
           (status.st_mode & S_IWOTH) != 0;
  }
  bool handed_over() const { return as_.has_value(); }
#endif

  // Makes `path` the user's, where the run is handed to another user.
  void give([[maybe_unused]] const fs::path& path) const {
#ifndef _WIN32
    if (as_) {
      ASSERT_EQ(lchown(path.c_str(), as_->uid, as_->gid), 0) << path;
    }
#endif
  }

  // In where(), or in `in` where it is given.
  outcome run_as_the_user(const fs::path& in = {}) const {
    const fs::path runs = shared_.empty() ? program : shared_ / "repdigit";
    const fs::path run_in = in.empty() ? where() : in;
#ifdef _WIN32
    return in_time(test::run(runs, run_in));
#else
    return in_time(test::run(runs, run_in, {.as = as_}));
#endif
  }

 private:
#ifndef _WIN32
  std::optional<user> as_;
#endif
  fs::path shared_;
};

// Two runs in one folder: both answer, and output.txt is made as the user's umask leaves a new
// file, not read-only, so that the next run, and the user, can write it.
TEST_F(AsAUser, TwoRunsInOneFolderBothAnswer) {
  const fs::path in = where() / "input.txt";
  const fs::path out = where() / "output.txt";
  put(in, "12");
  give(in);
  const outcome first = run_as_the_user();
  EXPECT_EQ(first.status, 0) << first.error;
  EXPECT_EQ(read_file(out), "4 3\r\n");
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(out.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u) << "output.txt was made read-only";
#else
  struct stat status {};
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  const mode_t mask = umask(0);
  (void)umask(mask);
  EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask)
      << "output.txt's permissions, octal " << std::oct << (status.st_mode & 07777);
#endif
  put(in, "73");
  const outcome second = run_as_the_user();
  EXPECT_EQ(second.status, 0) << second.error;
  EXPECT_EQ(read_file(out), "1 8\r\n");
}

// In the root folder, whose path ends in the separator already, a missing input.txt is
// /input.txt. The run is made there only where its user cannot write there, so that it makes no
// output.txt outside the test's folders even where the harness is broken: where the run is handed
// to another user, a run in a folder made as the root folder is (owner, group and mode) must first
// be refused output.txt. In CI, a root folder that the case cannot use fails it: the machine
// should allow it.
TEST_F(AsAUser, AMissingInputInTheRootFolderIsNamedWithOneSeparator) {
#ifdef _WIN32
  GTEST_SKIP() << "no one root folder here";
#else
  const auto there = [](const char* path) { return fs::exists(fs::symlink_status(path)); };
  const char* cannot = nullptr;
  if (there("/input.txt") || there("/output.txt")) {
    cannot = "the root folder holds input.txt or output.txt already";
  } else if (user_may_write("/")) {
    cannot = "the run's user may write in the root folder, and the run would make output.txt";
  }
  if (cannot != nullptr) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0') FAIL() << cannot << ", which a CI machine should not allow";
    GTEST_SKIP() << cannot;
  }
  if (handed_over()) {
    struct stat root_folder {};
    ASSERT_EQ(stat("/", &root_folder), 0);
    const fs::path like_the_root = where().parent_path() / "like_the_root";
    fs::create_directory(like_the_root);
    put(like_the_root / "input.txt", "12");
    ASSERT_EQ(chown(like_the_root.c_str(), root_folder.st_uid, root_folder.st_gid), 0);
    ASSERT_EQ(chmod(like_the_root.c_str(), root_folder.st_mode & 07777), 0);
    const outcome refused = run_as_the_user(like_the_root);
    ASSERT_FALSE(fs::exists(like_the_root / "output.txt"))
        << "the run made output.txt in a folder made as the root folder is, so it was not "
           "handed to another user: not run in the root folder";
    EXPECT_EQ(refused.status, 1);
  }
  const outcome result = run_as_the_user("/");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("/input.txt", ENOENT));
  EXPECT_FALSE(fs::exists("/output.txt"));
#endif
}

// An input.txt that the run may write but not read, and output.txt a link to it or another file:
// the input's file is still told apart, so it is never emptied through output.txt.
enum class beside_unreadable { symbolic_link, hard_link, another_file };
void PrintTo(beside_unreadable kind, std::ostream* os) {
  constexpr const char* names[] = {"symbolic_link", "hard_link", "another_file"};
  *os << "output_" << names[static_cast<int>(kind)];
}

class UnreadableInput : public AsAUser, public testing::WithParamInterface<beside_unreadable> {};

TEST_P(UnreadableInput, IsToldApartWithoutBeingRead) {
#ifdef _WIN32
  GTEST_SKIP() << "no file here that its owner may write but not read";
#else
  const fs::path in = where() / "input.txt";
  const fs::path out = where() / "output.txt";
  put(in, "12\n");
  switch (GetParam()) {
    case beside_unreadable::symbolic_link:
      fs::create_symlink("input.txt", out);
      break;
    case beside_unreadable::hard_link:
      fs::create_hard_link(in, out);
      break;
    case beside_unreadable::another_file:
      put(out, "old answer\r\n");
      break;
  }
  give(in);
  give(out);
  fs::permissions(in, fs::perms::owner_write);

  const outcome result = run_as_the_user();
  fs::permissions(in, fs::perms::owner_read | fs::perms::owner_write);
  const bool apart = GetParam() == beside_unreadable::another_file;
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, apart ? message("input.txt", EACCES) : same_file_message);
  EXPECT_EQ(read_file(in), "12\n");
  EXPECT_EQ(read_file(out), apart ? "" : "12\n");
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadableInput,
                         testing::Values(beside_unreadable::symbolic_link,
                                         beside_unreadable::hard_link,
                                         beside_unreadable::another_file),
                         testing::PrintToStringParamName());

// input.txt at the head of a chain of symbolic links too long to follow, so that its file cannot
// be told: output.txt is left as it is, whether it is that file or another.
class OverlongLinkChain : public Program, public testing::WithParamInterface<bool> {};

TEST_P(OverlongLinkChain, LeavesBothFilesAsTheyAre) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that a test run does not have";
#else
  const bool output_is_the_input = GetParam();
  const fs::path end = root() / "end.txt";
  put(end, "12\n");
  fs::path next = end;
  for (int i = 0; i < 50; ++i) {  // Linux follows 40 at most
    const fs::path link = root() / ("link" + std::to_string(i));
    fs::create_symlink(next, link);
    next = link;
  }
  fs::create_symlink(next, dir() / "input.txt");
  if (output_is_the_input) {
    fs::create_hard_link(end, dir() / "output.txt");
  } else {
    put("output.txt", "old answer\r\n");
  }

  const outcome result = run_in_dir();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("input.txt", ELOOP));
  EXPECT_EQ(read_file(end), "12\n");
  EXPECT_EQ(output(), output_is_the_input ? "12\n" : "old answer\r\n");
#endif
}

INSTANTIATE_TEST_SUITE_P(OutputIsTheInput, OverlongLinkChain, testing::Bool());

// output.txt a symbolic link to an input.txt that is not there: the missing input is reported,
// and no file is made through the link.
TEST_F(Program, AnOutputLinkToAMissingInputMakesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows that a test run does not have";
#else
  fs::create_symlink("input.txt", dir() / "output.txt");
  const outcome result = run_in_dir();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, missing_input_message());
  EXPECT_FALSE(fs::exists(dir() / "input.txt"));
  EXPECT_TRUE(fs::is_symlink(dir() / "output.txt"));
#endif
}

// input.txt and output.txt one named pipe: refused at once, rather than opened to be read and
// written by the run itself, where the open would wait for ever for a writer. The pipe is either
// name, the other a link to it; nothing else opens it. (Windows programs cannot make named pipes
// in the file system: tests/wine_surroundings.sh makes them from the Unix side.)
struct pipe_case {
  const char* name;
  bool pipe_is_input;
  bool symbolic;
};
void PrintTo(const pipe_case& c, std::ostream* os) { *os << c.name; }

class PipeUnderBothNames : public Program, public testing::WithParamInterface<pipe_case> {};

TEST_P(PipeUnderBothNames, IsRefusedAtOnce) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in the file system here";
#else
  const pipe_case& c = GetParam();
  const fs::path pipe = dir() / (c.pipe_is_input ? "input.txt" : "output.txt");
  const fs::path link = dir() / (c.pipe_is_input ? "output.txt" : "input.txt");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  if (c.symbolic) {
    fs::create_symlink(pipe.filename(), link);
  } else {
    fs::create_hard_link(pipe, link);
  }
  const outcome result = run_in_dir();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, same_file_message);
  EXPECT_TRUE(fs::is_fifo(pipe));
#endif
}

const pipe_case pipe_cases[] = {
    {"input_a_pipe_output_a_symbolic_link", true, true},
    {"input_a_pipe_output_a_hard_link", true, false},
    {"output_a_pipe_input_a_symbolic_link", false, true},
    {"output_a_pipe_input_a_hard_link", false, false},
};

INSTANTIATE_TEST_SUITE_P(Table, PipeUnderBothNames, testing::ValuesIn(pipe_cases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Program, ASymbolicLinkNamedOutputWritesToItsTarget) {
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
  bool input_present = true;
};
void PrintTo(const closed_case& c, std::ostream* os) {
  *os << "closed " << testing::PrintToString(c.closed) << (c.input_present ? "" : ", no input");
}

// Only the row with standard error closed and no input shows the guard: without it, output.txt
// would take descriptor 2 and receive the message. The others show that a run still works, and
// still fails as it should, with that stream closed.
const closed_case closed_cases[] = {
    {{0}, true},  {{1}, true},  {{2}, true},     {{0, 1, 2}, true},  {{0}, false},
    {{1}, false}, {{2}, false}, {{1, 2}, false}, {{0, 1, 2}, false},
};

class ClosedStream : public Program, public testing::WithParamInterface<closed_case> {};

TEST_P(ClosedStream, LeavesTheOutputAsUsual) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows program always starts with its three standard streams";
#else
  const closed_case& c = GetParam();
  if (c.input_present) put("input.txt", "12");
  const outcome result = run_in_dir({.closed = c.closed});
  EXPECT_EQ(result.status, c.input_present ? 0 : 1);
  EXPECT_EQ(output(), c.input_present ? "4 3\r\n" : "");
  if (std::ranges::find(c.closed, 2) == c.closed.end()) {
    EXPECT_EQ(result.error, c.input_present ? "" : missing_input_message());
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, ClosedStream, testing::ValuesIn(closed_cases));

// output.txt is a pipe whose reader goes away before the answer is written. input.txt is a pipe
// too, so that the test decides when the program may go on.
TEST_F(Program, APipeWithoutAReaderIsAWriteError) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in the file system here";
#else
  // Should the program end early, the test's own write into input.txt must fail, not kill it.
  (void)std::signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(mkfifo((dir() / "input.txt").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir() / "output.txt").c_str(), 0600), 0);
  child started = start_in_dir();
  ASSERT_TRUE(started.started()) << started.start_error();

  // The program's open of input.txt waits for a writer, which the test becomes once the program
  // waits; the test then reads output.txt only until the program has opened it. No open of the
  // test's waits, so that a run that never gets there fails the test rather than holding it.
  int input_end = -1;
  for (const auto end = std::chrono::steady_clock::now() + run_deadline;
       input_end < 0 && started.running() && std::chrono::steady_clock::now() < end;) {
    input_end = open((dir() / "input.txt").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (input_end < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int reader = open((dir() / "output.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(input_end, 0) << "the program did not open input.txt";
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(started.has_open(dir() / "output.txt")) << "the program did not open output.txt";
  (void)close(reader);
  EXPECT_EQ(write(input_end, "12", 2), 2);
  (void)close(input_end);

  const outcome result = in_time(started.wait());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("output.txt", EPIPE));
#endif
}

// Two runs in one directory: one waits while the other holds output.txt, and the file ends with
// one whole answer. The test plays the other run: it locks output.txt as the program does, writes
// a longer answer, and lets go. A shared lock, as a reader takes one, makes a run wait too.
class LockedOutput : public Program, public testing::WithParamInterface<lock_kind> {};

TEST_P(LockedOutput, ARunWaitsForItAndWritesOneWholeAnswer) {
  const auto other = lock_the_output(GetParam());
  child started = start_in_dir();
  ASSERT_TRUE(started.started()) << started.start_error();

  // While the lock is held the run neither ends nor touches the file.
  EXPECT_TRUE(started.waits_for_lock_on(dir() / "output.txt"))
      << "the run did not wait for the lock";
  EXPECT_EQ(other->contents(), earlier_answer);

  // Only an exclusive lock lets its holder write.
  if (GetParam() == lock_kind::exclusive) {
    EXPECT_TRUE(other->replace_contents("Impossible\r\n"));
  }
  other->release();

  const outcome result = in_time(started.wait());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(output(), "4 3\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, LockedOutput,
                         testing::Values(lock_kind::exclusive, lock_kind::shared),
                         testing::PrintToStringParamName());

// From the cut to the close, the run holds its lock: another process cannot take one meanwhile.
#ifndef _WIN32
// Waits, within a run's deadline, until the run `started` has cut `output_txt`, which held an
// earlier answer: only the cut empties it.
bool waits_past_the_cut(child& started, const fs::path& output_txt) {
  bool cut = false;
  for (const auto end = std::chrono::steady_clock::now() + run_deadline;
       !cut && started.running() && std::chrono::steady_clock::now() < end;) {
    std::error_code error;
    cut = fs::file_size(output_txt, error) == 0 && !error;
    if (!cut) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cut;
}
#endif

// input.txt a named pipe that no program writes to yet: the run opens it without waiting, cuts
// output.txt, and then waits for a writer, whose text it answers, rather than read an empty pipe.
TEST_F(Program, APipeOfInputWaitsForItsWriter) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in the file system here";
#else
  const fs::path input_txt = dir() / "input.txt";
  ASSERT_EQ(mkfifo(input_txt.c_str(), 0600), 0);
  put("output.txt", earlier_answer);
  child started = start_in_dir();
  ASSERT_TRUE(started.started()) << started.start_error();
  EXPECT_TRUE(waits_past_the_cut(started, dir() / "output.txt"))
      << "the run did not cut output.txt";
  // The run holds the pipe's reading end, so that this open does not wait.
  const int writer = open(input_txt.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(writer, 0) << std::strerror(errno);
  if (writer >= 0) {
    EXPECT_EQ(write(writer, "12\n", 3), 3);
    (void)close(writer);
  }
  const outcome result = in_time(started.wait());
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(output(), "4 3\r\n");
#endif
}

// The test holds the run in its read, after the cut: input.txt is a named pipe that the test opens
// for reading and writing, which lets the run's open of it go on, and its read wait for the test's
// write.
TEST_F(Program, TheLockIsHeldFromTheCutToTheClose) {
#ifdef _WIN32
  GTEST_SKIP() << "no named pipes in the file system here to hold a run in its read";
#else
  const fs::path input_txt = dir() / "input.txt";
  const fs::path output_txt = dir() / "output.txt";
  ASSERT_EQ(mkfifo(input_txt.c_str(), 0600), 0);
  put("output.txt", earlier_answer);
  child started = start_in_dir();
  ASSERT_TRUE(started.started()) << started.start_error();
  const int input_end = open(input_txt.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // The assertion returns only where the open failed, so no descriptor is left open.
  // cppcheck-suppress resourceLeak
  ASSERT_GE(input_end, 0);

  // The run then waits in its read.
  EXPECT_TRUE(waits_past_the_cut(started, output_txt)) << "the run did not cut output.txt";
  EXPECT_FALSE(locked_file(output_txt).locked())
      << "another process took a lock on output.txt while the run was between its cut and its "
         "close";
  EXPECT_EQ(write(input_end, "12", 2), 2);
  (void)close(input_end);

  const outcome result = in_time(started.wait());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(output(), "4 3\r\n");
#endif
}

#ifdef _WIN32
// Windows lets no one rename a file over one that the C run time holds open, which is what keeps
// the name leading to the file that a run has locked. The test cannot see the wait itself: a run
// that is slow to start has not opened output.txt yet, and then the rename goes through and the
// test fails, rather than passing falsely.
TEST_F(Program, NoFileCanBeRenamedOverTheOutputOfARun) {
  const auto held = lock_the_output();
  child started = start_in_dir();
  ASSERT_TRUE(started.started()) << started.start_error();
  ASSERT_TRUE(started.waits_for_lock_on(dir() / "output.txt"));

  const fs::path next = root() / "new.txt";
  put(next, "what another program wrote\r\n");
  EXPECT_EQ(MoveFileExW(next.c_str(), (dir() / "output.txt").c_str(), MOVEFILE_REPLACE_EXISTING),
            0);
  held->release();

  const outcome result = in_time(started.wait());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(output(), "4 3\r\n");
}
#else
// While a run waits for the lock, another program puts a new file in output.txt's place by a
// rename, `replacements` times, each time holding the new file's lock before it lets go of the
// old one. The run's answer goes into the file that output.txt names at the end, or the run gives
// up after its fifth open and leaves that file as it is.
struct replaced_case {
  int replacements = 0;
  int status = 0;
  std::string error;
  std::string output;
};
void PrintTo(const replaced_case& c, std::ostream* os) { *os << c.replacements << "_times"; }

const std::string written_by_another = "what another program wrote\r\n";

const replaced_case replaced_cases[] = {
    {1, 0, "", "4 3\r\n"},
    {4, 0, "", "4 3\r\n"},
    {5, 1, "repdigit: output.txt: kept being replaced by another file while this run worked\n",
     written_by_another},
};

class ReplacedOutput : public Program, public testing::WithParamInterface<replaced_case> {};

TEST_P(ReplacedOutput, TheAnswerGoesWhereTheNameLeads) {
  const replaced_case& c = GetParam();
  const fs::path output_txt = dir() / "output.txt";
  auto held = lock_the_output();
  child started = start_in_dir();
  ASSERT_TRUE(started.started()) << started.start_error();

  for (int i = 0; i < c.replacements; ++i) {
    ASSERT_TRUE(started.waits_for_lock_on(output_txt))
        << "the run did not wait for the lock on output.txt's file number " << i + 1;
    const fs::path next = root() / ("new" + std::to_string(i) + ".txt");
    put(next, written_by_another);
    auto next_lock = std::make_unique<locked_file>(next);
    ASSERT_TRUE(next_lock->locked());
    fs::rename(next, output_txt);
    held = std::move(next_lock);  // lets go of the old file, and so of its lock
  }
  // A run that gives up ends with the last lock still held; one that does not waits for it.
  if (c.status == 0) {
    ASSERT_TRUE(started.waits_for_lock_on(output_txt));
    held.reset();
  } else {
    const bool waits = started.waits_for_lock_on(output_txt);
    EXPECT_FALSE(waits) << "the run opened output.txt more than " << c.replacements << " times";
    if (waits) held.reset();  // so that the test ends at once
  }

  const outcome result = in_time(started.wait());
  held.reset();
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.error, c.error);
  EXPECT_EQ(output(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Table, ReplacedOutput, testing::ValuesIn(replaced_cases),
                         testing::PrintToStringParamName());

// While a run waits for the lock, output.txt's name is moved to another file or deleted: the file
// that the run waited for keeps its bytes, and the answer goes into a new output.txt.
enum class name_gone { moved_away, deleted };
void PrintTo(name_gone how, std::ostream* os) {
  *os << (how == name_gone::moved_away ? "moved_away" : "deleted");
}

class OutputNameGone : public Program, public testing::WithParamInterface<name_gone> {};

TEST_P(OutputNameGone, TheAnswerGoesIntoANewOutput) {
  const fs::path output_txt = dir() / "output.txt";
  const fs::path kept = root() / "kept.txt";
  auto held = lock_the_output();
  child started = start_in_dir();
  ASSERT_TRUE(started.started()) << started.start_error();
  ASSERT_TRUE(started.waits_for_lock_on(output_txt));
  if (GetParam() == name_gone::moved_away) {
    fs::rename(output_txt, kept);
  } else {
    fs::remove(output_txt);
  }
  held.reset();

  const outcome result = in_time(started.wait());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(output(), "4 3\r\n");
  if (GetParam() == name_gone::moved_away) {
    EXPECT_EQ(read_file(kept), earlier_answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OutputNameGone,
                         testing::Values(name_gone::moved_away, name_gone::deleted),
                         testing::PrintToStringParamName());

// While a run waits for the lock, input.txt is saved anew, as editors save, by putting a new file
// in its place, and output.txt is made another name of that new file: the run, opening output.txt
// anew, refuses it, and the newly saved input keeps its bytes.
TEST_F(Program, AnOutputThatIsTheNewlySavedInputIsRefused) {
  const fs::path output_txt = dir() / "output.txt";
  auto held = lock_the_output();
  child started = start_in_dir();
  ASSERT_TRUE(started.started()) << started.start_error();
  ASSERT_TRUE(started.waits_for_lock_on(output_txt));
  fs::rename(dir() / "input.txt", root() / "old-input.txt");
  put("input.txt", "73\n");
  fs::create_hard_link(dir() / "input.txt", root() / "link.txt");
  fs::rename(root() / "link.txt", output_txt);
  held.reset();

  const outcome result = in_time(started.wait());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, same_file_message);
  EXPECT_EQ(input(), "73\n");
}
#endif

// While a run waits for the lock, input.txt's name is made to lead to output.txt's file: by a
// symbolic link or a hard link put in its place, or by renaming input.txt over output.txt. The
// run, looking at both names again once it has the lock, refuses output.txt, and no byte is lost.
// On Windows no program can replace or rename input.txt while a run holds it open.
enum class input_renamed { symbolic_link_to_the_output, hard_link_to_the_output, over_the_output };
void PrintTo(input_renamed how, std::ostream* os) {
  constexpr const char* names[] = {"symbolic_link_to_the_output", "hard_link_to_the_output",
                                   "over_the_output"};
  *os << names[static_cast<int>(how)];
}

class InputRenamedDuringTheWait : public Program,
                                  public testing::WithParamInterface<input_renamed> {
 protected:
  // Puts input.txt's new name in place as editors and `ln -sf` do: made beside it, then renamed
  // over it. Returns whether the system let it.
  bool rename_the_input() const {
    const fs::path input_txt = dir() / "input.txt";
    const fs::path output_txt = dir() / "output.txt";
    const fs::path made = root() / "made.txt";
    std::error_code error;
    switch (GetParam()) {
      case input_renamed::symbolic_link_to_the_output:
        fs::create_symlink(output_txt, made);
        fs::rename(made, input_txt, error);
        break;
      case input_renamed::hard_link_to_the_output:
        fs::create_hard_link(output_txt, made);
        fs::rename(made, input_txt, error);
        break;
      case input_renamed::over_the_output:
        fs::rename(input_txt, output_txt, error);
        break;
    }
    return !error;
  }
};

TEST_P(InputRenamedDuringTheWait, IsRefusedAndNothingIsLost) {
#ifdef _WIN32
  if (GetParam() == input_renamed::symbolic_link_to_the_output) {
    GTEST_SKIP() << "symbolic links need a privilege on Windows that a test run does not have";
  }
#endif
  auto held = lock_the_output();
  child started = start_in_dir();
  ASSERT_TRUE(started.started()) << started.start_error();
  ASSERT_TRUE(started.waits_for_lock_on(dir() / "output.txt"));
  const bool renamed = rename_the_input();
  held.reset();
  const outcome result = in_time(started.wait());
#ifdef _WIN32
  EXPECT_FALSE(renamed) << "input.txt was replaced while the run held it open";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(output(), "4 3\r\n");
#else
  ASSERT_TRUE(renamed);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, same_file_message);
  const bool moved = GetParam() == input_renamed::over_the_output;
  EXPECT_EQ(output(), moved ? "12" : earlier_answer);
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, InputRenamedDuringTheWait,
                         testing::Values(input_renamed::symbolic_link_to_the_output,
                                         input_renamed::hard_link_to_the_output,
                                         input_renamed::over_the_output),
                         testing::PrintToStringParamName());

// With any argument the run only answers it: no file is opened, made or changed.
struct arguments_case {
  std::vector<std::string> arguments;
  int status;
  std::string output;
  std::string error;
};
void PrintTo(const arguments_case& c, std::ostream* os) {
  *os << testing::PrintToString(c.arguments);
}

const std::string usage_error = "repdigit: takes no arguments; see repdigit --help\n";
const arguments_case arguments_cases[] = {
    {{"--help"}, 0, "(the usage)", ""},
    {{"--version"}, 0, std::string("repdigit ") + REPDIGIT_VERSION + "\n", ""},
    {{"5"}, 2, "", usage_error},
    {{"--help", "--version"}, 2, "", usage_error},
    {{"-h"}, 2, "", usage_error},
    {{""}, 2, "", usage_error},
// Windows programs take /? for --help; elsewhere it is a path like any other.
#ifdef _WIN32
    {{"/?"}, 0, "(the usage)", ""},
#else
    {{"/?"}, 2, "", usage_error},
#endif
};

// The text `text` as this platform writes it: each LF a CR LF on Windows.
std::string with_line_ends(std::string_view text) {
  std::string lines;
  for (const char c : text) {
#ifdef _WIN32
    if (c == '\n') lines += '\r';
#endif
    lines += c;
  }
  return lines;
}

class Arguments : public Program, public testing::WithParamInterface<arguments_case> {};

TEST_P(Arguments, AreAnsweredAndTouchNoFile) {
  const arguments_case& c = GetParam();
  for (const bool input_present : {true, false}) {
    fs::remove_all(dir());
    fs::create_directories(dir());
    if (input_present) put("input.txt", "12");
    put("output.txt", "my results\n");
    const outcome result = run_in_dir({.arguments = c.arguments});
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.error, c.error);
    if (c.output == "(the usage)") {
      EXPECT_TRUE(result.output.starts_with("Usage: repdigit\n")) << result.output;
      EXPECT_NE(result.output.find("--version"), std::string::npos) << result.output;
    } else {
      EXPECT_EQ(result.output, c.output);
    }
    // Byte for byte, as text is written here: on Windows each line ends in CR LF, which the
    // comparisons above do not see.
    EXPECT_EQ(result.output_bytes, with_line_ends(result.output));
    EXPECT_EQ(result.error_bytes, with_line_ends(result.error));
    EXPECT_EQ(output(), "my results\n");
    EXPECT_EQ(input(), input_present ? std::optional<std::string>("12") : std::nullopt);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()),
              input_present ? 2 : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Arguments, testing::ValuesIn(arguments_cases));

// Every line of the usage fits a classic console of 80 columns.
TEST_F(Program, TheUsageFitsEightyColumns) {
  const outcome result = run_in_dir({.arguments = {"--help"}});
  ASSERT_EQ(result.status, 0);
  ASSERT_TRUE(result.output.ends_with("\n")) << result.output;
  std::size_t lines = 0;
  for (std::size_t at = 0, end = 0; at < result.output.size(); at = end + 1, ++lines) {
    end = result.output.find('\n', at);
    const std::string line = result.output.substr(at, end - at);
    EXPECT_LE(line.size(), 80U) << "a line of " << line.size() << " columns: " << line;
    EXPECT_TRUE(std::ranges::all_of(line, [](char c) { return c >= ' ' && c <= '~'; }))
        << "a line that is not printable ASCII, whose columns are not its bytes: " << line;
  }
  EXPECT_GT(lines, 5U);
}

// An answer to an argument that cannot be written is a failure, said on standard error, as a
// version that cannot be shown is not shown: with standard output closed, or on Windows none.
class Unwritable : public Program, public testing::WithParamInterface<const char*> {};

TEST_P(Unwritable, AnswerFails) {
#ifdef _WIN32
  const outcome result = run_in_dir({.arguments = {GetParam()}, .without_output = true});
  const unsigned long no_output = ERROR_INVALID_HANDLE;  // what the system says of the missing one
#else
  const outcome result = run_in_dir({.arguments = {GetParam()}, .closed = {1}});
  const unsigned long no_output = EBADF;
#endif
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, message("standard output", no_output));
  EXPECT_EQ(output(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, Unwritable, testing::Values("--help", "--version"),
                         [](const auto& row) { return std::string(row.param).substr(2); });

// A failing run puts output.txt in its final state, emptied and unlocked, before it says why:
// with a standard error that blocks, it would otherwise hold the lock, and show a part of the
// answer, for as long as it blocks.
struct blocked_case {
  const char* name;
  std::string input;
  std::string message;
#ifndef _WIN32
  std::optional<rlim_t> file_size_limit{};
#endif
};
void PrintTo(const blocked_case& c, std::ostream* os) { *os << c.name; }

const blocked_case blocked_cases[] = {
    {"no_number", "x", "repdigit: input.txt: expected a number, found 'x'\n"},
#ifndef _WIN32
    {"a_part_of_the_answer_written", "10", message("output.txt", EFBIG), 3},
#endif
};

class BlockedError : public Program, public testing::WithParamInterface<blocked_case> {};

TEST_P(BlockedError, FindsTheOutputLetGo) {
  const blocked_case& c = GetParam();
  put("input.txt", c.input);
  put("output.txt", earlier_answer);
#ifdef _WIN32
  child started(program, dir(), {.error_blocked = true});
#else
  child started(program, dir(), {.error_blocked = true, .file_size_limit = c.file_size_limit});
#endif
  ASSERT_TRUE(started.started()) << started.start_error();
  // Until the test reads standard error, a run that speaks waits there.
  bool let_go = false;
  for (const auto end = std::chrono::steady_clock::now() + run_deadline;
       !let_go && started.running() && std::chrono::steady_clock::now() < end;) {
    if (output() == "") {
      const locked_file lockable(dir() / "output.txt");
      let_go = lockable.locked() && output() == "";
    }
    if (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(let_go) << "output.txt was not empty and unlocked while the run waited to speak";
  EXPECT_TRUE(started.running()) << "the run did not wait on its standard error";
  const outcome result = in_time(started.wait());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, c.message);
  EXPECT_EQ(output(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, BlockedError, testing::ValuesIn(blocked_cases),
                         [](const auto& row) { return std::string(row.param.name); });

#ifndef _WIN32
// A folder's name reaches the terminal as one line, with what could end it or drive the terminal
// shown by its codes.
struct folder_case {
  std::string name;
  std::string shown;
};
void PrintTo(const folder_case& c, std::ostream* os) { *os << testing::PrintToString(c.name); }

const folder_case folder_cases[] = {
    {"a\nrepdigit: forged", "a\\nrepdigit: forged"},
    {"\x1B[1A\x1B[2K", "\\x1B[1A\\x1B[2K"},
    {"del\x7F", "del\\x7F"},
    {"\xFF\xFEz", "\\xFF\\xFEz"},
    {"\xC2\x9B"
     "2J",
     "\\xC2\\x9B"
     "2J"},  // the one-character CSI of C1
    {"\xE6\x97\xA5\xE6\x9C\xAC donn\xC3\xA9"
     "es",
     "\xE6\x97\xA5\xE6\x9C\xAC donn\xC3\xA9"
     "es"},
    {"cut\xE6\x97", "cut\\xE6\\x97"},
};

class FolderName : public Program, public testing::WithParamInterface<folder_case> {};

TEST_P(FolderName, IsShownOnOneLine) {
  const fs::path named = dir() / GetParam().name;
  fs::create_directories(named);
  const outcome result = in_time(test::run(program, named));
  EXPECT_EQ(result.status, 1);
  const std::string shown = dir().string() + "/" + GetParam().shown;
  EXPECT_EQ(result.error, "repdigit: " + shown + "/input.txt: " + std::strerror(ENOENT) + "\n");
  // The file beside it, on the message's second line, is shown the same way.
  write_file(named / "input.txt.txt", "12");
  EXPECT_EQ(in_time(test::run(program, named)).error,
            "repdigit: " + shown + "/input.txt: " + std::strerror(ENOENT) + "\n" +
                misnamed_input_line(shown + "/input.txt.txt"));
}

INSTANTIATE_TEST_SUITE_P(Table, FolderName, testing::ValuesIn(folder_cases));
#endif

// The helper that reads the files back tells a file that is not there from an empty one, so that
// a run that deletes output.txt cannot pass for one that empties it.
TEST_F(Program, ReadingBackTellsAMissingFileFromAnEmptyOne) {
  EXPECT_EQ(read_file(dir() / "output.txt"), std::nullopt);
  put("output.txt", "");
  EXPECT_EQ(read_file(dir() / "output.txt"), "");
}

}  // namespace
}  // namespace repdigit::test
