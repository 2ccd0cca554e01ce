// The platform layer with the system: what each failure means and how it reads, on each system;
// and the identities of real files.

#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwctype>
#else
#include <unistd.h>
#endif

namespace repdigit::platform {
namespace {

namespace fs = std::filesystem;

// What each question of the platform layer answers for a failure: a table of this system's codes,
// those that each question says yes to and their neighbours, which it must say no to.
struct meaning {
  failure error;
  bool missing = false;
  bool leads_nowhere = false;
  bool gone = false;
  bool interrupted = false;
  bool keeps_no_locks = false;
  bool writer_gone = false;
};
void PrintTo(const meaning& m, std::ostream* os) {
  *os << (m.error.from_system() ? "code " + std::to_string(m.error.code()) : "a cause of its own");
}

failure code(system_code c) { return failure::of(c); }

#ifdef _WIN32
const meaning meanings[] = {
    {code(ERROR_FILE_NOT_FOUND), true, true, true},
    {code(ERROR_PATH_NOT_FOUND), true, true, true},
    {code(ERROR_INVALID_DRIVE), true, true, true},
    {code(ERROR_NO_MORE_FILES), true, true, true},
    {code(ERROR_BAD_NETPATH), true, true, true},
    {code(ERROR_BAD_NET_NAME), true, true, true},
    {code(ERROR_BAD_PATHNAME), true, true, true},
    {code(ERROR_FILENAME_EXCED_RANGE), true, true, true},
    // Wine's word for a handle whose file a program outside wine has deleted.
    {code(ERROR_INVALID_HANDLE), false, true, true},
    // A path through a file: the name leads nowhere, but no open file is gone so.
    {code(ERROR_DIRECTORY), false, true, false},
    {code(ERROR_NOT_SUPPORTED), false, false, false, false, true},
    {code(ERROR_INVALID_FUNCTION), false, false, false, false, true},
    {code(ERROR_BROKEN_PIPE), false, false, false, false, false, true},
    {code(ERROR_NO_DATA)},
    {code(ERROR_PIPE_NOT_CONNECTED)},
    {code(ERROR_LOCK_VIOLATION)},
    {code(ERROR_SHARING_VIOLATION)},
    {code(ERROR_ACCESS_DENIED)},
    {code(ERROR_NOT_READY)},
    {code(ERROR_NETNAME_DELETED)},
    {code(ERROR_SUCCESS)},
    {failure::a_folder()},
    {failure::disk_full()},
};
#else
const meaning meanings[] = {
    {code(ENOENT), true, true, true},
    {code(ENOTDIR), false, true, false},
    {code(EINTR), false, false, false, true},
    {code(ENOLCK), false, false, false, false, true},
    {code(EINVAL), false, false, false, false, true},
    {code(EOPNOTSUPP), false, false, false, false, true},
    {code(EAGAIN)},
    {code(EACCES)},
    {code(EDEADLK)},
    {code(EBADF)},
    {code(EISDIR)},
    {code(ELOOP)},
    {code(EIO)},
    {code(EPIPE)},  // a pipe whose writer has gone reads as its end, and never fails so
    {failure::a_folder()},
    {failure::disk_full()},
};
#endif

class Questions : public testing::TestWithParam<meaning> {};

TEST_P(Questions, AnswerAsTheTableSays) {
  const meaning& m = GetParam();
  EXPECT_EQ(missing(m.error), m.missing) << "missing";
  EXPECT_EQ(leads_nowhere(m.error), m.leads_nowhere) << "leads_nowhere";
  EXPECT_EQ(gone(m.error), m.gone) << "gone";
  EXPECT_EQ(interrupted(m.error), m.interrupted) << "interrupted";
  EXPECT_EQ(keeps_no_locks(m.error), m.keeps_no_locks) << "keeps_no_locks";
  EXPECT_EQ(writer_gone(m.error), m.writer_gone) << "writer_gone";
}

INSTANTIATE_TEST_SUITE_P(Table, Questions, testing::ValuesIn(meanings));

TEST(Questions, NoFailureMeansNothing) {
  EXPECT_FALSE(failure{});
  EXPECT_FALSE(missing({}) || leads_nowhere({}) || gone({}) || interrupted({}) ||
               keeps_no_locks({}) || writer_gone({}));
}

TEST(Failure, KeepsTheSystemsCodeAsItCame) {
  const failure error = failure::of(5);
  EXPECT_TRUE(error);
  EXPECT_TRUE(error.from_system());
  EXPECT_EQ(error.code(), 5);
  EXPECT_NE(error, failure::of(6));
  EXPECT_TRUE(failure::a_folder());
#ifdef _WIN32
  // Windows has no code for it: it says ERROR_ACCESS_DENIED, a right that is missing.
  EXPECT_FALSE(failure::a_folder().from_system());
#else
  EXPECT_EQ(failure::a_folder(), failure::of(EISDIR));
#endif
}

// A folder reads as POSIX systems say it, on Windows too, where the system calls it a right that
// is missing.
TEST(Reason, AFolderIsADirectory) { EXPECT_EQ(reason(failure::a_folder()), "Is a directory"); }

#ifdef _WIN32
// The system's own text for `code`, as FormatMessageW gives it in the user's language, or nothing
// where it has none: what the test compares the program's words with, read from the system.
std::wstring system_text(DWORD c) {
  std::wstring text(4096, L'\0');
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c, 0,
                     text.data(), static_cast<DWORD>(text.size()), nullptr);
  text.resize(length);
  return text;
}

std::string utf8(const std::wstring& wide) {
  std::string narrow(wide.size() * 4, '\0');
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                          static_cast<int>(narrow.size()), nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return narrow;
}

// The codes that the program meets, and those that real devices, disks and shares give.
const DWORD worded_codes[] = {
    ERROR_FILE_NOT_FOUND,
    ERROR_PATH_NOT_FOUND,
    ERROR_ACCESS_DENIED,
    ERROR_INVALID_HANDLE,
    ERROR_NOT_ENOUGH_MEMORY,
    ERROR_NOT_READY,
    ERROR_CRC,
    ERROR_GEN_FAILURE,
    ERROR_SHARING_VIOLATION,
    ERROR_LOCK_VIOLATION,
    ERROR_HANDLE_DISK_FULL,
    ERROR_UNEXP_NET_ERR,
    ERROR_NETNAME_DELETED,
    ERROR_DISK_FULL,
    ERROR_BROKEN_PIPE,
    ERROR_NO_DATA,
    ERROR_DIRECTORY,
    ERROR_OPERATION_ABORTED,
    ERROR_IO_DEVICE,
    ERROR_FILE_CORRUPT,
    ERROR_CANT_RESOLVE_FILENAME,
    ERROR_NOT_SUPPORTED,
    ERROR_WRITE_PROTECT,
    ERROR_TOO_MANY_OPEN_FILES,
};

// The system's text, one line without its line end and final period; "Windows error N" where the
// system has no text.
TEST(Reason, IsTheSystemsOwnText) {
  int worded = 0;
  for (const DWORD c : worded_codes) {
    const std::string words = reason(failure::of(c));
    const std::string text = utf8(system_text(c));
    if (text.empty()) {
      EXPECT_EQ(words, "Windows error " + std::to_string(c));
      continue;
    }
    ++worded;
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << c << ": " << words;
    ASSERT_FALSE(words.empty()) << c;
    EXPECT_NE(words.back(), '.') << c << ": " << words;
    EXPECT_NE(words.back(), ' ') << c << ": " << words;
    // What the system says, less only its end: the period, the line end.
    ASSERT_TRUE(text.starts_with(words))
        << c << ": '" << words << "', where the system says '" << text << "'";
    const std::string rest = text.substr(words.size());
    EXPECT_EQ(rest.find_first_not_of(". \r\n"), std::string::npos) << c << ": " << rest;
    EXPECT_LE(std::count(rest.begin(), rest.end(), '.'), 1) << c << ": " << rest;
  }
  EXPECT_GT(worded, 10) << "the system has text for almost none of the codes";
}

// A code that the system has no text for, as the test finds one, is named by its number.
TEST(Reason, ACodeWithoutTextIsNamedByItsNumber) {
  DWORD c = 0x2000FFFF;  // the customer bit: never a code of the system's
  while (!system_text(c).empty()) --c;
  EXPECT_EQ(reason(failure::of(c)), "Windows error " + std::to_string(c));
}

// Not "Permission denied", which sends the user to the file's rights.
TEST(Reason, AFileThatAnotherProgramHoldsIsNoMissingRight) {
  const std::string held = reason(failure::of(ERROR_SHARING_VIOLATION));
  const std::string denied = reason(failure::of(ERROR_ACCESS_DENIED));
  EXPECT_NE(held, denied);
}
#else
// strerror, as every POSIX tool says it.
TEST(Reason, IsWhatPosixSystemsSay) {
  for (const int e : {ENOENT, ENOTDIR, EISDIR, ELOOP, ENOSPC, EIO, EPIPE}) {
    EXPECT_EQ(reason(failure::of(e)), std::strerror(e));
  }
  EXPECT_EQ(reason(failure::of(ENOENT)), "No such file or directory");
  EXPECT_EQ(reason(failure::disk_full()), "No space left on device");
}
#endif

// Real files, opened by the platform layer itself: a file is one with itself by its open file and
// by its name, and another file is not; a pipe is no file on a disk.
class Identity : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::current_path() / "runs" / (std::string("platform-") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "one.txt") << "1";
    std::ofstream(dir_ / "two.txt") << "2";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static file_handle open_file(const fs::path& path) {
    file_handle file = no_file;
    return !open_for_reading(path.string().c_str(), file) ? file : no_file;
  }

  fs::path dir_;
};

TEST_F(Identity, TellsOneFileFromAnother) {
  file_handle file = open_file(dir_ / "one.txt");
  ASSERT_NE(file, no_file);
  file_id by_descriptor;
  file_id by_name;
  file_id other;
  file_id none;
  EXPECT_FALSE(identify(file, by_descriptor));
  EXPECT_FALSE(identify((dir_ / "one.txt").string().c_str(), by_name));
  EXPECT_FALSE(identify((dir_ / "two.txt").string().c_str(), other));
  EXPECT_TRUE(leads_nowhere(identify((dir_ / "none.txt").string().c_str(), none)));
  EXPECT_EQ(by_descriptor.kind, file_kind::disk);
  EXPECT_TRUE(same_file(by_descriptor, by_name));
  EXPECT_FALSE(same_file(by_descriptor, other));
  EXPECT_FALSE(close_file(file));
}

// An anonymous pipe: its read end, then its write end.
bool make_pipe(file_handle (&ends)[2]) {
#ifdef _WIN32
  return CreatePipe(&ends[0], &ends[1], nullptr, 64) != 0;
#else
  return pipe(ends) == 0;
#endif
}

TEST_F(Identity, APipeIsNoFileOnADisk) {
  file_handle ends[2] = {no_file, no_file};
  ASSERT_TRUE(make_pipe(ends));
  file_id read_end;
  file_id write_end;
  EXPECT_FALSE(identify(ends[0], read_end));
  EXPECT_FALSE(identify(ends[1], write_end));
  EXPECT_NE(read_end.kind, file_kind::disk);
#ifndef _WIN32
  EXPECT_EQ(read_end.kind, file_kind::pipe);
  EXPECT_TRUE(same_file(read_end, write_end));
#endif
  EXPECT_FALSE(close_file(ends[0]));
  EXPECT_FALSE(close_file(ends[1]));
}

// A pipe whose writer has gone has ended: what was written reads, and then the end, not an error
// (Windows says ERROR_BROKEN_PIPE).
TEST(Pipe, WhoseWriterHasGoneEndsAfterWhatWasWritten) {
  file_handle ends[2] = {no_file, no_file};
  ASSERT_TRUE(make_pipe(ends));
  std::size_t written = 0;
  EXPECT_FALSE(write_some(ends[1], std::string_view("12"), written));
  EXPECT_EQ(written, 2u);
  EXPECT_FALSE(close_file(ends[1]));
  char buffer[8] = {};
  std::size_t got = 0;
  EXPECT_FALSE(read_some(ends[0], buffer, got));
  EXPECT_EQ(std::string(buffer, got), "12");
  EXPECT_FALSE(read_some(ends[0], buffer, got)) << "the end read as an error";
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(close_file(ends[0]));
}

#ifdef _WIN32
// What identify() takes where a file has no index: the full path of the file itself.
TEST_F(Identity, TheFullPathNamesTheFile) {
  file_handle file = open_file(dir_ / "one.txt");
  ASSERT_NE(file, no_file);
  std::wstring full;
  EXPECT_FALSE(final_path(file, full));
  EXPECT_FALSE(close_file(file));
  std::wstring tail = full.substr(full.size() - std::min<std::size_t>(full.size(), 8));
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  EXPECT_EQ(tail, L"\\one.txt") << "the full path is " << fs::path(full).string();
  EXPECT_EQ(full.find(L'\0'), std::wstring::npos);
}

// The lock covers the whole file, as far as another handle can see, and the unlock lets go of
// all of it: an unlock of another range than the lock's leaves the lock in place on Windows.
TEST_F(Identity, TheLockCoversTheWholeFileAndTheUnlockLetsGoOfIt) {
  file_handle file = open_file(dir_ / "one.txt");
  ASSERT_NE(file, no_file);
  HANDLE other =
      CreateFileW((dir_ / "one.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const auto lockable_at = [other](std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) == 0) {
      return false;
    }
    (void)UnlockFileEx(other, 0, 1, 0, &at);
    return true;
  };
  constexpr std::uint64_t far_off = std::uint64_t{1} << 40;
  ASSERT_FALSE(lock(file));
  EXPECT_FALSE(lockable_at(0)) << "byte 0 is not locked";
  EXPECT_FALSE(lockable_at(far_off)) << "byte 2^40 is not locked";
  EXPECT_FALSE(unlock(file));
  EXPECT_TRUE(lockable_at(0)) << "byte 0 is still locked after the unlock";
  EXPECT_TRUE(lockable_at(far_off)) << "byte 2^40 is still locked after the unlock";
  (void)CloseHandle(other);
  EXPECT_FALSE(close_file(file));
}

// The current directory, restored at the end of the test.
class InDirectory : public Identity {
 protected:
  void SetUp() override {
    Identity::SetUp();
    saved_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(saved_);
    Identity::TearDown();
  }
  fs::path saved_;
};

// The path as Windows has it, in UTF-8, whatever the code page holds, and from a current directory
// longer than the first buffer.
TEST_F(InDirectory, TheFullPathIsTheWideDirectoryInUtf8) {
  const std::u8string name = u8"日本 données";
  const fs::path named = dir_ / name;
  fs::create_directory(named);
  fs::current_path(named);
  const std::string path = full_path("input.txt");
  const std::u8string tail = u8"\\日本 données\\input.txt";
  EXPECT_TRUE(path.ends_with(std::string(tail.begin(), tail.end()))) << "the path is " << path;
}

TEST_F(InDirectory, AFullPathLongerThanTheFirstBufferIsWhole) {
  fs::path deep = dir_;
  while (deep.native().size() <= MAX_PATH + 20) deep /= std::wstring(60, L'd');
  // Made and removed as \\?\ paths: the C run time's calls stop at MAX_PATH.
  const auto whole = [](const fs::path& p) { return L"\\\\?\\" + p.native(); };
  for (fs::path made = dir_ / std::wstring(60, L'd');; made /= std::wstring(60, L'd')) {
    ASSERT_NE(CreateDirectoryW(whole(made).c_str(), nullptr), 0);
    if (made == deep) break;
  }
  ASSERT_NE(SetCurrentDirectoryW(deep.c_str()), 0) << "error " << GetLastError();
  EXPECT_EQ(full_path("input.txt"), deep.string() + "\\input.txt");
  fs::current_path(saved_);
  for (fs::path made = deep; made != dir_; made = made.parent_path()) {
    EXPECT_NE(RemoveDirectoryW(whole(made).c_str()), 0);
  }
}

TEST_F(InDirectory, TheRootHasOneSeparator) {
  fs::current_path(L"C:\\");
  EXPECT_EQ(full_path("input.txt"), "C:\\input.txt");
}

// A file or a pipe gets the UTF-8 bytes as they are, and CR LF.
TEST_F(Identity, AnErrorLineReachesAFileAsUtf8) {
  const fs::path log = dir_ / "error.txt";
  const int file = _wopen(log.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
  // The assertion returns only where the open failed, so no descriptor is left open.
  // cppcheck-suppress resourceLeak
  ASSERT_GE(file, 0);
  const std::u8string line = u8"repdigit: C:\\日本 données\\input.txt: No such file or directory";
  (void)std::fflush(stderr);
  const int saved = _dup(2);
  HANDLE before = GetStdHandle(STD_ERROR_HANDLE);
  // Standard error, as the C run time and Windows each know it, is the file for this one line.
  EXPECT_EQ(_dup2(file, 2), 0);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C run time hands out the handle as a number
  HANDLE file_handle = reinterpret_cast<HANDLE>(_get_osfhandle(2));
  EXPECT_NE(SetStdHandle(STD_ERROR_HANDLE, file_handle), 0);
  write_error_line(std::string(line.begin(), line.end()));
  (void)SetStdHandle(STD_ERROR_HANDLE, before);
  (void)_dup2(saved, 2);
  (void)_close(saved);
  (void)_close(file);
  std::ifstream written(log, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(written)),
                          std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string(line.begin(), line.end()) + "\r\n");
}
#endif

}  // namespace
}  // namespace repdigit::platform
