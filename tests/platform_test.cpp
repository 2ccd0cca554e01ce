// The platform layer with the system: on Windows, what the Windows error codes that the program
// meets read as; and the identities of real files.

#include "platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

#ifdef _WIN32
// The codes that the program meets, those that the C run time leaves as EINVAL but POSIX has a name
// for, and the edges of the run time's ranges.
struct code_case {
  unsigned long code;
  int expected;
};
void PrintTo(const code_case& c, std::ostream* os) { *os << "error " << c.code; }

const code_case code_cases[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_PIPE_NOT_CONNECTED, EPIPE},
    {ERROR_SHARING_VIOLATION, ETXTBSY},
    {ERROR_LOCK_VIOLATION, ETXTBSY},
    {ERROR_BAD_COMMAND, EACCES},  // either side of the two
    {ERROR_WRONG_DISK, EACCES},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    {ERROR_NOT_SUPPORTED, EINVAL},
    {ERROR_SUCCESS, EINVAL},
    {ERROR_WRITE_PROTECT - 1, ENOENT},  // ERROR_NO_MORE_FILES
    {ERROR_WRITE_PROTECT, EACCES},
    {ERROR_SHARING_BUFFER_EXCEEDED, EACCES},
    {ERROR_SHARING_BUFFER_EXCEEDED + 1, EINVAL},
    {ERROR_INVALID_STARTING_CODESEG - 1, EINVAL},
    {ERROR_INVALID_STARTING_CODESEG, ENOEXEC},
    {ERROR_INFLOOP_IN_RELOC_CHAIN, ENOEXEC},
    {ERROR_INFLOOP_IN_RELOC_CHAIN + 1, EINVAL},
};

class ErrnoOf : public testing::TestWithParam<code_case> {};

TEST_P(ErrnoOf, ReadsAsPosixSaysIt) { EXPECT_EQ(errno_of(GetParam().code), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Table, ErrnoOf, testing::ValuesIn(code_cases));
#endif

// The words for the failures that users meet read the same on every platform.
TEST(Reason, IsWhatPosixSystemsSay) {
  EXPECT_EQ(reason(ENOENT), "No such file or directory");
  EXPECT_EQ(reason(ENOTDIR), "Not a directory");
  EXPECT_EQ(reason(EISDIR), "Is a directory");
  EXPECT_EQ(reason(ELOOP), "Too many levels of symbolic links");
  EXPECT_EQ(reason(ENOSPC), "No space left on device");
}

#ifdef _WIN32
// Not "Permission denied", which sends the user to the file's rights.
TEST(Reason, AFileThatAnotherProgramHoldsSaysSo) {
  const int error = errno_of(ERROR_SHARING_VIOLATION);
  EXPECT_EQ(reason(error), "another program has the file open");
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
    return open_for_reading(path.string().c_str(), file) == 0 ? file : no_file;
  }

  fs::path dir_;
};

TEST_F(Identity, TellsOneFileFromAnother) {
  file_handle file = open_file(dir_ / "one.txt");
  ASSERT_NE(file, no_file);
  file_id by_descriptor;
  file_id by_name;
  file_id other;
  file_id missing;
  EXPECT_EQ(identify(file, by_descriptor), 0);
  EXPECT_EQ(identify((dir_ / "one.txt").string().c_str(), by_name), 0);
  EXPECT_EQ(identify((dir_ / "two.txt").string().c_str(), other), 0);
  EXPECT_EQ(identify((dir_ / "none.txt").string().c_str(), missing), ENOENT);
  EXPECT_EQ(by_descriptor.kind, file_kind::disk);
  EXPECT_TRUE(same_file(by_descriptor, by_name));
  EXPECT_FALSE(same_file(by_descriptor, other));
  EXPECT_EQ(close_file(file), 0);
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
  EXPECT_EQ(identify(ends[0], read_end), 0);
  EXPECT_EQ(identify(ends[1], write_end), 0);
  EXPECT_NE(read_end.kind, file_kind::disk);
#ifndef _WIN32
  EXPECT_EQ(read_end.kind, file_kind::pipe);
  EXPECT_TRUE(same_file(read_end, write_end));
#endif
  EXPECT_EQ(close_file(ends[0]), 0);
  EXPECT_EQ(close_file(ends[1]), 0);
}

// A pipe whose writer has gone has ended: what was written reads, and then the end, not an error
// (Windows says ERROR_BROKEN_PIPE).
TEST(Pipe, WhoseWriterHasGoneEndsAfterWhatWasWritten) {
  file_handle ends[2] = {no_file, no_file};
  ASSERT_TRUE(make_pipe(ends));
  std::size_t written = 0;
  EXPECT_EQ(write_some(ends[1], std::string_view("12"), written), 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(close_file(ends[1]), 0);
  char buffer[8] = {};
  std::size_t got = 0;
  EXPECT_EQ(read_some(ends[0], buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "12");
  EXPECT_EQ(read_some(ends[0], buffer, got), 0) << "the end read as an error";
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(close_file(ends[0]), 0);
}

#ifdef _WIN32
// What identify() takes where a file has no index: the full path of the file itself.
TEST_F(Identity, TheFullPathNamesTheFile) {
  file_handle file = open_file(dir_ / "one.txt");
  ASSERT_NE(file, no_file);
  std::wstring full;
  EXPECT_EQ(final_path(file, full), 0);
  EXPECT_EQ(close_file(file), 0);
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
  ASSERT_EQ(lock(file), 0);
  EXPECT_FALSE(lockable_at(0)) << "byte 0 is not locked";
  EXPECT_FALSE(lockable_at(far_off)) << "byte 2^40 is not locked";
  EXPECT_EQ(unlock(file), 0);
  EXPECT_TRUE(lockable_at(0)) << "byte 0 is still locked after the unlock";
  EXPECT_TRUE(lockable_at(far_off)) << "byte 2^40 is still locked after the unlock";
  (void)CloseHandle(other);
  EXPECT_EQ(close_file(file), 0);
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
  for (fs::path gone = deep; gone != dir_; gone = gone.parent_path()) {
    EXPECT_NE(RemoveDirectoryW(whole(gone).c_str()), 0);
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
