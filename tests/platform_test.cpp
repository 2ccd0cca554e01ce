// The platform layer with the system: on Windows, what the Windows error codes that the program
// meets read as; and the identities of real files.

#include "platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cwctype>
#else
#include <fcntl.h>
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
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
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

// Real files: a file is one with itself by its descriptor and by its name, and another file is
// not; a pipe is no file on a disk.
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

  static int open_file(const fs::path& path) {
#ifdef _WIN32
    return _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  }
  static void close_file(int fd) {
#ifdef _WIN32
    (void)_close(fd);
#else
    (void)close(fd);
#endif
  }

  fs::path dir_;
};

TEST_F(Identity, TellsOneFileFromAnother) {
  const int fd = open_file(dir_ / "one.txt");
  ASSERT_GE(fd, 0);
  file_id by_descriptor;
  file_id by_name;
  file_id other;
  file_id missing;
  EXPECT_EQ(identify(fd, by_descriptor), 0);
  EXPECT_EQ(identify((dir_ / "one.txt").string().c_str(), by_name), 0);
  EXPECT_EQ(identify((dir_ / "two.txt").string().c_str(), other), 0);
  EXPECT_EQ(identify((dir_ / "none.txt").string().c_str(), missing), ENOENT);
  EXPECT_EQ(by_descriptor.kind, file_kind::disk);
  EXPECT_TRUE(same_file(by_descriptor, by_name));
  EXPECT_FALSE(same_file(by_descriptor, other));
  close_file(fd);
}

TEST_F(Identity, APipeIsNoFileOnADisk) {
  int ends[2] = {-1, -1};
#ifdef _WIN32
  ASSERT_EQ(_pipe(ends, 64, _O_BINARY), 0);
#else
  ASSERT_EQ(pipe(ends), 0);
#endif
  file_id read_end;
  file_id write_end;
  EXPECT_EQ(identify(ends[0], read_end), 0);
  EXPECT_EQ(identify(ends[1], write_end), 0);
  EXPECT_NE(read_end.kind, file_kind::disk);
#ifndef _WIN32
  EXPECT_EQ(read_end.kind, file_kind::pipe);
  EXPECT_TRUE(same_file(read_end, write_end));
#endif
  close_file(ends[0]);
  close_file(ends[1]);
}

#ifdef _WIN32
// What identify() takes where a file has no index: the full path of the file itself.
TEST_F(Identity, TheFullPathNamesTheFile) {
  const int fd = open_file(dir_ / "one.txt");
  ASSERT_GE(fd, 0);
  std::wstring full;
  EXPECT_EQ(final_path(fd, full), 0);
  close_file(fd);
  std::wstring tail = full.substr(full.size() - std::min<std::size_t>(full.size(), 8));
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  EXPECT_EQ(tail, L"\\one.txt") << "the full path is " << fs::path(full).string();
  EXPECT_EQ(full.find(L'\0'), std::wstring::npos);
}
#endif

}  // namespace
}  // namespace repdigit::platform
