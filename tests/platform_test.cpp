// The platform layer's decisions apart from the system: when two identities are one file, and on
// Windows what a Windows error code reads as; then identities of real files.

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

file_id disk(std::uint64_t volume, std::uint64_t index) {
  file_id id;
  id.disk_file = true;
  id.volume = volume;
  id.index = index;
  return id;
}
file_id not_on_disk(file_id id) {
  id.disk_file = false;
  return id;
}

// Each pair differs from a pair that is one file in one field.
struct identity_case {
  identity_case(const char* case_name, const file_id& first, const file_id& second, bool one_file)
      : a(first), b(second), name(case_name), same(one_file) {}
  file_id a;
  file_id b;
  const char* name;
  bool same;
};
void PrintTo(const identity_case& c, std::ostream* os) { *os << c.name; }

#ifdef _WIN32
file_id with_path(file_id id, const wchar_t* path) {
  id.final_path = path;
  return id;
}
// With the 64-bit serial number and the 128-bit id that FileIdInfo gives.
file_id with_long_id(file_id id, std::uint64_t volume, std::uint64_t low, std::uint64_t high) {
  id.has_long_id = true;
  id.long_volume = volume;
  id.long_id_low = low;
  id.long_id_high = high;
  return id;
}
const file_id long_one = with_long_id(disk(7, 42), 70, 42, 1);
const wchar_t* const input_path = LR"(\\?\C:\numbers\input.txt)";

const identity_case identity_cases[] = {
    {"one_volume_one_index", disk(7, 42), disk(7, 42), true},
    {"two_volumes", disk(7, 42), disk(8, 42), false},
    {"two_64_bit_indexes", disk(7, 42), disk(7, 43), false},
    // Where both have a 128-bit id, it decides: a 64-bit index may repeat (ReFS).
    {"one_long_id", long_one, long_one, true},
    {"two_long_ids", long_one, with_long_id(disk(7, 42), 70, 42, 2), false},
    {"two_long_ids_in_their_low_half", long_one, with_long_id(disk(7, 42), 70, 43, 1), false},
    {"two_volumes_by_their_long_serial", long_one, with_long_id(disk(7, 42), 80, 42, 1), false},
    {"no_long_serial_on_one_side", long_one, with_long_id(disk(7, 42), 0, 42, 1), true},
    // Where only one has it, the 64-bit indexes decide, serials of the same kind beside them.
    {"a_long_id_on_one_side_only", long_one, disk(7, 42), true},
    {"a_long_id_on_one_side_only_two_indexes", long_one, disk(7, 43), false},
    {"a_long_id_of_0_one_path", with_path(with_long_id(disk(7, 42), 70, 0, 0), input_path),
     with_path(with_long_id(disk(7, 43), 70, 0, 0), input_path), true},
    {"not_on_a_disk", disk(7, 42), not_on_disk(disk(7, 42)), false},
    // Without a serial number the index decides, and the paths do not.
    {"no_serial_on_one_side", disk(0, 42), disk(7, 42), true},
    {"no_serial_one_index", disk(0, 42), disk(0, 42), true},
    {"no_serial_two_indexes", disk(0, 42), disk(0, 43), false},
    {"no_serial_one_index_two_paths", with_path(disk(0, 42), input_path),
     with_path(disk(0, 42), LR"(\\?\D:\input.txt)"), true},
    {"no_serial_two_indexes_one_path", with_path(disk(0, 42), input_path),
     with_path(disk(0, 43), input_path), false},
    // Only where an index is 0 do the paths decide, whatever their case.
    {"no_index_one_path", with_path(disk(7, 0), input_path), with_path(disk(7, 0), input_path),
     true},
    {"no_index_one_path_in_another_case", with_path(disk(7, 0), input_path),
     with_path(disk(7, 0), LR"(\\?\c:\NUMBERS\Input.TXT)"), true},
    {"no_index_two_paths", with_path(disk(7, 0), input_path),
     with_path(disk(7, 0), LR"(\\?\C:\numbers\output.txt)"), false},
    {"no_index_no_path", disk(7, 0), disk(7, 0), false},
    {"an_index_on_one_side_only", with_path(disk(7, 42), input_path),
     with_path(disk(7, 0), input_path), true},
    {"no_index_not_on_a_disk", with_path(disk(7, 0), input_path),
     not_on_disk(with_path(disk(7, 0), input_path)), false},
};
#else
const identity_case identity_cases[] = {
    {"one_device_one_inode", disk(7, 42), disk(7, 42), true},
    {"two_devices", disk(7, 42), disk(8, 42), false},
    {"two_inodes", disk(7, 42), disk(7, 43), false},
    {"not_a_regular_file", disk(7, 42), not_on_disk(disk(7, 42)), false},
    {"neither_a_regular_file", not_on_disk(disk(7, 42)), not_on_disk(disk(7, 42)), false},
};
#endif

class SameFile : public testing::TestWithParam<identity_case> {};

TEST_P(SameFile, DecidesByTheFieldsThatTellFilesApart) {
  const identity_case& c = GetParam();
  EXPECT_EQ(same_file(c.a, c.b), c.same);
  EXPECT_EQ(same_file(c.b, c.a), c.same) << "not the same answer both ways round";
}

INSTANTIATE_TEST_SUITE_P(Table, SameFile, testing::ValuesIn(identity_cases),
                         [](const auto& row) { return std::string(row.param.name); });

#ifdef _WIN32
// The Microsoft C run time's table (_dosmaperr), at its entries and at the edges of its ranges.
struct code_case {
  unsigned long code;
  int expected;
};
void PrintTo(const code_case& c, std::ostream* os) { *os << "error " << c.code; }

const code_case code_cases[] = {
    {ERROR_INVALID_FUNCTION, EINVAL},
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_BAD_ENVIRONMENT, E2BIG},
    {ERROR_BAD_FORMAT, ENOEXEC},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_CURRENT_DIRECTORY, EACCES},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_NO_MORE_FILES, ENOENT},
    {ERROR_WRITE_PROTECT, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_SHARING_BUFFER_EXCEEDED, EACCES},
    {ERROR_SHARING_BUFFER_EXCEEDED + 1, EINVAL},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_NETWORK_ACCESS_DENIED, EACCES},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_CANNOT_MAKE, EACCES},
    {ERROR_FAIL_I24, EACCES},
    {ERROR_NO_PROC_SLOTS, EAGAIN},
    {ERROR_DRIVE_LOCKED, EACCES},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_INVALID_TARGET_HANDLE, EBADF},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_WAIT_NO_CHILDREN, ECHILD},
    {ERROR_CHILD_NOT_COMPLETE, ECHILD},
    {ERROR_DIRECT_ACCESS_HANDLE, EBADF},
    {ERROR_SEEK_ON_DEVICE, EACCES},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_NOT_LOCKED, EACCES},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_MAX_THRDS_REACHED, EAGAIN},
    {ERROR_LOCK_FAILED, EACCES},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_INVALID_STARTING_CODESEG - 1, EINVAL},
    {ERROR_INVALID_STARTING_CODESEG, ENOEXEC},
    {ERROR_INFLOOP_IN_RELOC_CHAIN, ENOEXEC},
    {ERROR_INFLOOP_IN_RELOC_CHAIN + 1, EINVAL},
    {ERROR_FILENAME_EXCED_RANGE, ENOENT},
    {ERROR_NESTING_NOT_ALLOWED, EAGAIN},
    {ERROR_NOT_ENOUGH_QUOTA, ENOMEM},
    {ERROR_ARENA_TRASHED, ENOMEM},
    {ERROR_INVALID_BLOCK, ENOMEM},
    {ERROR_SUCCESS, EINVAL},
    {ERROR_NOT_SUPPORTED, EINVAL},
};

class ErrnoOf : public testing::TestWithParam<code_case> {};

TEST_P(ErrnoOf, GivesWhatTheCRunTimeGives) {
  EXPECT_EQ(errno_of(GetParam().code), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ErrnoOf, testing::ValuesIn(code_cases));
#endif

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
  EXPECT_TRUE(by_descriptor.disk_file);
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
  file_id id;
  EXPECT_EQ(identify(ends[0], id), 0);
  EXPECT_FALSE(id.disk_file);
  EXPECT_FALSE(same_file(id, id));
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
