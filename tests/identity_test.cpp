// When two identities are one file, by both systems' rules, on every platform: tables of pairs
// that each differ from a pair that is one file in one field. And, on Windows, when an identity
// needs its full path before it can be compared.

#include "identity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace repdigit::identity {
namespace {

template <class Id>
struct identity_case {
  identity_case(const char* case_name, Id first, Id second, bool one_file)
      : a(std::move(first)), b(std::move(second)), name(case_name), same(one_file) {}
  Id a;
  Id b;
  const char* name;
  bool same;
};
template <class Id>
void PrintTo(const identity_case<Id>& c, std::ostream* os) {
  *os << c.name;
}
const auto name_of = [](const auto& row) { return std::string(row.param.name); };

template <class Id>
void expect_decided(const identity_case<Id>& c) {
  EXPECT_EQ(same_file(c.a, c.b), c.same);
  EXPECT_EQ(same_file(c.b, c.a), c.same) << "not the same answer both ways round";
}

constexpr posix_id posix(file_kind kind, std::uint64_t device, std::uint64_t inode) {
  return {kind, device, inode};
}

const identity_case<posix_id> posix_cases[] = {
    {"one_device_one_inode", posix(file_kind::disk, 7, 42), posix(file_kind::disk, 7, 42), true},
    {"two_devices", posix(file_kind::disk, 7, 42), posix(file_kind::disk, 8, 42), false},
    {"two_inodes", posix(file_kind::disk, 7, 42), posix(file_kind::disk, 7, 43), false},
    {"one_pipe", posix(file_kind::pipe, 7, 42), posix(file_kind::pipe, 7, 42), true},
    {"two_pipes", posix(file_kind::pipe, 7, 42), posix(file_kind::pipe, 7, 43), false},
    {"a_pipe_and_a_disk_file", posix(file_kind::pipe, 7, 42), posix(file_kind::disk, 7, 42), false},
    {"a_device_and_a_disk_file", posix(file_kind::other, 7, 42), posix(file_kind::disk, 7, 42),
     false},
    // A terminal under both names reads and writes streams of its own.
    {"one_device", posix(file_kind::other, 7, 42), posix(file_kind::other, 7, 42), false},
    // A folder is no file to read or write.
    {"one_folder", posix(file_kind::folder, 7, 42), posix(file_kind::folder, 7, 42), false},
};

class PosixSameFile : public testing::TestWithParam<identity_case<posix_id>> {};

TEST_P(PosixSameFile, DecidesByTheFieldsThatTellFilesApart) { expect_decided(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, PosixSameFile, testing::ValuesIn(posix_cases), name_of);

windows_id disk(std::uint64_t index) {
  windows_id id;
  id.kind = file_kind::disk;
  id.index = index;
  return id;
}
// With the 128-bit id that FileIdInfo gives.
windows_id with_long_id(windows_id id, std::uint64_t low, std::uint64_t high) {
  id.has_long_id = true;
  id.long_id_low = low;
  id.long_id_high = high;
  return id;
}
windows_id with_path(windows_id id, const wchar_t* path) {
  id.final_path = path;
  return id;
}
windows_id of_kind(windows_id id, file_kind kind) {
  id.kind = kind;
  return id;
}
const windows_id long_one = with_long_id(disk(42), 42, 1);
const wchar_t* const input_path = LR"(\\?\C:\numbers\input.txt)";

const identity_case<windows_id> windows_cases[] = {
    {"one_index", disk(42), disk(42), true},
    {"two_indexes", disk(42), disk(43), false},
    // A known index decides whatever else differs: wine gives one file a volume serial number
    // and a path under each drive letter that leads to it.
    {"one_index_under_two_drive_letters", with_path(disk(42), input_path),
     with_path(disk(42), LR"(\\?\Z:\tmp\numbers\input.txt)"), true},
    {"two_indexes_one_path", with_path(disk(42), input_path), with_path(disk(43), input_path),
     false},
    // Where both have a 128-bit id, it decides: a 64-bit index may repeat (ReFS).
    {"one_long_id", long_one, long_one, true},
    {"two_long_ids", long_one, with_long_id(disk(42), 42, 2), false},
    {"two_long_ids_in_their_low_half", long_one, with_long_id(disk(42), 43, 1), false},
    // Where only one has it, the 64-bit indexes decide: the two kinds are not comparable.
    {"a_long_id_on_one_side_only", long_one, disk(42), true},
    {"a_long_id_on_one_side_only_two_indexes", long_one, disk(43), false},
    {"a_long_id_of_0_one_path", with_path(with_long_id(disk(42), 0, 0), input_path),
     with_path(with_long_id(disk(43), 0, 0), input_path), true},
    // Only where an index is 0 do the paths decide, whatever their case.
    {"no_index_one_path", with_path(disk(0), input_path), with_path(disk(0), input_path), true},
    {"no_index_one_path_in_another_case", with_path(disk(0), input_path),
     with_path(disk(0), LR"(\\?\c:\NUMBERS\Input.TXT)"), true},
    {"no_index_two_paths", with_path(disk(0), input_path),
     with_path(disk(0), LR"(\\?\C:\numbers\output.txt)"), false},
    {"no_index_no_path", disk(0), disk(0), false},
    {"an_index_on_one_side_only", with_path(disk(42), input_path), with_path(disk(0), input_path),
     true},
    // A pipe of a Unix system under wine has a 128-bit id, and no other.
    {"one_pipe", of_kind(with_long_id(disk(0), 42, 0), file_kind::pipe),
     of_kind(with_long_id(disk(0), 42, 0), file_kind::pipe), true},
    {"two_pipes", of_kind(with_long_id(disk(0), 42, 0), file_kind::pipe),
     of_kind(with_long_id(disk(0), 43, 0), file_kind::pipe), false},
    {"a_pipe_and_a_disk_file", of_kind(long_one, file_kind::pipe), long_one, false},
    {"a_device_and_a_disk_file", of_kind(disk(42), file_kind::other), disk(42), false},
    {"one_device", of_kind(disk(42), file_kind::other), of_kind(disk(42), file_kind::other), false},
    {"one_folder", of_kind(disk(42), file_kind::folder), of_kind(disk(42), file_kind::folder),
     false},
};

class WindowsSameFile : public testing::TestWithParam<identity_case<windows_id>> {};

TEST_P(WindowsSameFile, DecidesByTheFieldsThatTellFilesApart) { expect_decided(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, WindowsSameFile, testing::ValuesIn(windows_cases), name_of);

// An index of 0 among those that an identity may be compared by leaves the decision to the path,
// which must then be had.
struct path_case {
  path_case(const char* case_name, windows_id of, bool is_needed)
      : id(std::move(of)), name(case_name), needed(is_needed) {}
  windows_id id;
  const char* name;
  bool needed;
};
void PrintTo(const path_case& c, std::ostream* os) { *os << c.name; }

const path_case path_cases[] = {
    {"an_index", disk(42), false},
    {"no_index", disk(0), true},
    {"an_index_and_a_long_id", with_long_id(disk(42), 42, 1), false},
    {"an_index_and_a_long_id_in_its_high_half", with_long_id(disk(42), 0, 1), false},
    {"an_index_and_a_long_id_of_0", with_long_id(disk(42), 0, 0), true},
    {"no_index_and_a_long_id", with_long_id(disk(0), 42, 1), true},
};

class NeedsPath : public testing::TestWithParam<path_case> {};

TEST_P(NeedsPath, WhereAnIndexThatMayDecideIsZero) {
  EXPECT_EQ(needs_path(GetParam().id), GetParam().needed);
}

INSTANTIATE_TEST_SUITE_P(Table, NeedsPath, testing::ValuesIn(path_cases), name_of);

}  // namespace
}  // namespace repdigit::identity
