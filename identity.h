// What tells one file from every other, and when two files are one: decisions over plain data, for
// POSIX systems and for Windows alike, so that both systems' rules are tested on every platform.
// The platform layer (platform_posix.cpp, platform_windows.cpp) fills these in from the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace repdigit::identity {

// What a name can lead to. Disk files and named pipes are what two names can share; a device (a
// terminal, the null device) reads and writes streams of its own, and is never taken for another
// file; nor is a folder, which is no file to read or write.
enum class file_kind { other, disk, pipe, folder };

// Whether two identities of this kind can be told one file.
constexpr bool comparable(file_kind kind) {
  return kind == file_kind::disk || kind == file_kind::pipe;
}

// A file on a POSIX system: its device and inode numbers.
struct posix_id {
  file_kind kind = file_kind::other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

constexpr bool same_file(const posix_id& a, const posix_id& b) {
  return comparable(a.kind) && a.kind == b.kind && a.device == b.device && a.inode == b.inode;
}

// A file on Windows: its 64-bit file index, and the 128-bit file id where the system gives one
// (Windows 8 on), which is unique where the 64-bit index is not (ReFS); an index of 0 tells
// nothing, as some file systems give every file. Where an index that may decide is 0, the full
// path, every link followed. Volume serial numbers take no part: wine gives one file the serial of
// each drive letter that leads to it.
struct windows_id {
  file_kind kind = file_kind::other;
  std::uint64_t index = 0;
  bool has_long_id = false;
  std::uint64_t long_id_low = 0;
  std::uint64_t long_id_high = 0;
  std::wstring final_path;  // only where needs_path() says so
};

namespace detail {

// One of the two kinds of index; the two kinds are not comparable with each other.
struct index_pair {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  constexpr bool known() const { return low != 0 || high != 0; }
  friend constexpr bool operator==(const index_pair&, const index_pair&) = default;
};

// `a`'s index as it is compared with `b`'s: the 128-bit ids where both have one, and otherwise
// the 64-bit indexes.
constexpr index_pair compared_index(const windows_id& a, const windows_id& b) {
  if (a.has_long_id && b.has_long_id) return {a.long_id_low, a.long_id_high};
  return {a.index, 0};
}

// Full paths as Windows compares names, letters in either case.
constexpr bool same_path(std::wstring_view a, std::wstring_view b) {
  const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace detail

// Whether some index that `id` may be compared by is 0, so that its full path must be had too.
constexpr bool needs_path(const windows_id& id) {
  return id.index == 0 || (id.has_long_id && id.long_id_low == 0 && id.long_id_high == 0);
}

// A known index decides: one index is one file, and two indexes are two files. So two files of two
// volumes that share an index are taken for one, which only refuses a run, where taking one file
// for two could cut the input. Where an index is 0, the full paths decide: they find every symbolic
// link and every second name of a folder, but not a hard link.
inline bool same_file(const windows_id& a, const windows_id& b) {
  if (!comparable(a.kind) || a.kind != b.kind) return false;
  const detail::index_pair x = detail::compared_index(a, b);
  const detail::index_pair y = detail::compared_index(b, a);
  if (x.known() && y.known()) return x == y;
  return !a.final_path.empty() && detail::same_path(a.final_path, b.final_path);
}

}  // namespace repdigit::identity
