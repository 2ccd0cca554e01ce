// The platform layer on Windows, on handles alone: every file is opened by CreateFileW, every
// failure is the thread's last error, kept as it came, and its words are Windows' own.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "calls_windows.h"
#include "platform.h"
#include "system_call.h"

namespace repdigit::platform {

#ifdef REPDIGIT_FAULT_INJECTION
// In the test build's seam (tests/fault_injection.cpp): whether every file is to read as one of a
// file system without file indexes.
bool index_reads_zero();
#endif

namespace {

static_assert(std::is_same_v<file_handle, HANDLE>, "platform.h names HANDLE without windows.h");

// At most what one ReadFile, WriteFile or conversion between encodings takes.
int clamped(std::size_t size) { return static_cast<int>(size < INT_MAX ? size : INT_MAX); }

// The range that every lock of the program covers, the whole file: Windows lets go of a lock only
// by an unlock of exactly its range.
constexpr DWORD whole_file_low = MAXDWORD;
constexpr DWORD whole_file_high = MAXDWORD;

}  // namespace

failure failure::a_folder() { return {cause::folder, 0}; }
failure failure::disk_full() { return of(ERROR_DISK_FULL); }

namespace {

bool is_code(failure error, std::initializer_list<DWORD> codes) {
  return error.from_system() && std::ranges::find(codes, error.code()) != codes.end();
}

failure last_error() { return failure::of(GetLastError()); }

}  // namespace

bool missing(failure error) {
  return is_code(error, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE,
                         ERROR_NO_MORE_FILES, ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME,
                         ERROR_BAD_PATHNAME, ERROR_FILENAME_EXCED_RANGE});
}
// A file gone from under the program's own handle: wine calls the handle invalid once a program
// outside wine has deleted its file, and a file gone so reads as though its name had gone.
bool gone(failure error) { return missing(error) || is_code(error, {ERROR_INVALID_HANDLE}); }
// ERROR_DIRECTORY is a path through a file that is not a folder, as wine reports it; a look-up
// by name is made through a handle of its own, which may be gone.
bool leads_nowhere(failure error) { return gone(error) || is_code(error, {ERROR_DIRECTORY}); }
// Windows has no signals to interrupt a call.
bool interrupted(failure /*error*/) { return false; }
bool keeps_no_locks(failure error) {
  return is_code(error, {ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION});
}
bool writer_gone(failure error) { return is_code(error, {ERROR_BROKEN_PIPE}); }

namespace {

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

failure final_path(HANDLE handle, const subject& about, std::wstring& path) {
  path.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = system_call(calls::get_final_path, about, DWORD{0}, handle, path.data(),
                                     static_cast<DWORD>(path.size()), DWORD{0});
    if (length == 0) return last_error();
    const bool fits = length < path.size();
    path.resize(length);  // when it does not fit: the size needed, the terminating L'\0' included
    if (fits) return {};
  }
}

// The 128-bit id, where the system knows it (Windows 8 on); where it does not, the 64-bit index
// stands alone, so a failure here is no failure of the run.
void add_long_id(HANDLE handle, const subject& about, file_id& id) {
  FILE_ID_INFO full{};
  if (system_call(calls::get_file_information_ex, about, FALSE, handle, FileIdInfo, &full,
                  DWORD{sizeof full}) == 0) {
    return;
  }
  static_assert(sizeof full.FileId.Identifier == 2 * sizeof(std::uint64_t));
  id.has_long_id = true;
  std::memcpy(&id.long_id_low, full.FileId.Identifier, sizeof id.long_id_low);
  std::memcpy(&id.long_id_high, full.FileId.Identifier + sizeof id.long_id_low,
              sizeof id.long_id_high);
}

failure identify(HANDLE handle, const subject& about, file_id& id) {
  id = {};
  const DWORD type = system_call(calls::get_file_type, about, DWORD{FILE_TYPE_UNKNOWN}, handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return last_error();
  // A pipe has an id only where it is a file of a Unix system under wine; a device has none.
  if (type == FILE_TYPE_PIPE) {
    add_long_id(handle, about, id);
    if (id.long_id_low != 0 || id.long_id_high != 0) id.kind = file_kind::pipe;
    return {};
  }
  if (type != FILE_TYPE_DISK) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  if (system_call(calls::get_file_information, about, FALSE, handle, &info) == 0) {
    return last_error();
  }
  id.kind =
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::folder : file_kind::disk;
  id.index = joined(info.nFileIndexHigh, info.nFileIndexLow);
  add_long_id(handle, about, id);
#ifdef REPDIGIT_FAULT_INJECTION
  // As a file system that gives no index would, so that the test build reaches the calls that
  // only such a file makes.
  if (index_reads_zero()) {
    id.index = 0;
    id.has_long_id = false;
    id.long_id_low = 0;
    id.long_id_high = 0;
  }
#endif
  return identity::needs_path(id) ? final_path(handle, about, id.final_path) : failure{};
}

// The program's names, ASCII or UTF-8, as the wide names that Windows keeps; a name that is not
// UTF-8 becomes empty, which no file has.
std::wstring wide_of(const char* name) {
  const int size = clamped(std::strlen(name));
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    (void)MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, size, wide.data(), length);
  }
  return wide;
}

// The one place where a file is opened. `sharing` is what other programs may do with the file
// while this handle is open; each caller says why it lets them.
HANDLE create_file(const char* name, DWORD access, DWORD sharing, DWORD disposition, DWORD flags) {
  const std::wstring wide = wide_of(name);
  return system_call(calls::create_file, name, INVALID_HANDLE_VALUE, wide.c_str(), access, sharing,
                     nullptr, disposition, flags, nullptr);
}

// A failed open's reason: Windows says that a folder may not be opened as a file as it says that a
// right is missing (ERROR_ACCESS_DENIED), which a folder is not.
failure open_error(const char* name) {
  const failure error = last_error();
  if (!is_code(error, {ERROR_ACCESS_DENIED})) return error;
  const std::wstring wide = wide_of(name);
  const DWORD attributes =
      system_call(calls::get_file_attributes, name, DWORD{INVALID_FILE_ATTRIBUTES}, wide.c_str());
  const bool folder =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return folder ? failure::a_folder() : error;
}

// Others may read and write input.txt and output.txt while a run holds them, but not delete or
// rename them: no Windows program can put another file in their place until the run lets go.
constexpr DWORD share_all_but_delete = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A handle that only asks for an identity keeps no other program from anything.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

failure prepare_process() { return {}; }

failure open_for_reading(const char* name, file_handle& file) {
  file =
      create_file(name, GENERIC_READ, share_all_but_delete, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  return file != INVALID_HANDLE_VALUE ? failure{} : open_error(name);
}

// FILE_ATTRIBUTE_NORMAL: a file that the run makes is never read-only.
failure open_for_writing(const char* name, make what, file_handle& file) {
  const auto open = [name](DWORD disposition, DWORD flags = 0) {
    return create_file(name, GENERIC_WRITE, share_all_but_delete, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags);
  };
  switch (what) {
    case make::file_or_target:
      file = open(OPEN_ALWAYS);
      break;
    case make::file_only:
      // CREATE_NEW makes only a file of this name itself; a name that is there already, a
      // symbolic link among them, is opened without making anything. Windows would follow a
      // link to a missing target and make the target, but for FILE_FLAG_OPEN_REPARSE_POINT.
      file = open(CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
      if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
        file = open(OPEN_EXISTING);
      }
      break;
    case make::nothing:
      file = open(OPEN_EXISTING);
      break;
  }
  return file != INVALID_HANDLE_VALUE ? failure{} : open_error(name);
}

// From the folder's entry for the name, which describes a link itself. Wine shows no link as a
// reparse point, and gives no entry for one whose target is missing: ERROR_NO_MORE_FILES, where a
// name that is not there is ERROR_FILE_NOT_FOUND.
failure is_link(const char* name, bool& link) {
  const std::wstring wide = wide_of(name);
  WIN32_FIND_DATAW entry{};
  HANDLE found =
      system_call(calls::find_first_file, name, INVALID_HANDLE_VALUE, wide.c_str(), &entry);
  if (found != INVALID_HANDLE_VALUE) {
    link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // Only asked for the entry: nothing is lost should the close fail.
    (void)system_call(calls::find_close, name, FALSE, found);
    return {};
  }
  const failure error = last_error();
  link = is_code(error, {ERROR_NO_MORE_FILES});
  return link || is_code(error, {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND}) ? failure{} : error;
}

failure ready_to_read(file_handle /*file*/, bool /*pipe*/) { return {}; }

failure read_some(file_handle file, std::span<char> buffer, std::size_t& got) {
  got = 0;
  DWORD read = 0;
  if (system_call(calls::read_file, file, FALSE, file, buffer.data(),
                  static_cast<DWORD>(clamped(buffer.size())), &read, nullptr) != 0) {
    got = read;
    return {};
  }
  // A pipe whose writer has gone has ended, as the C run time's _read takes it.
  const failure error = last_error();
  return writer_gone(error) ? failure{} : error;
}

failure write_some(file_handle file, std::span<const char> data, std::size_t& written) {
  written = 0;
  DWORD wrote = 0;
  if (system_call(calls::write_file, file, FALSE, file, data.data(),
                  static_cast<DWORD>(clamped(data.size())), &wrote, nullptr) == 0) {
    return last_error();
  }
  written = wrote;
  return {};
}

failure unlock(file_handle file) {
  OVERLAPPED whole{};
  const BOOL unlocked = system_call(calls::unlock_file, file, FALSE, file, DWORD{0}, whole_file_low,
                                    whole_file_high, &whole);
  return unlocked != 0 ? failure{} : last_error();
}

// Windows lets go of a lock at close only "depending on available resources", so that the next
// run could wait on, and asks that it be let go of first. A handle without a lock fails to unlock,
// and a failed unlock leaves the lock to the close: neither changes the outcome.
failure close_file(file_handle file) {
  (void)unlock(file);
  return system_call(calls::close_handle, file, FALSE, file) != 0 ? failure{} : last_error();
}

failure identify(file_handle file, file_id& id) { return identify(file, subject(file), id); }

failure identify(const char* name, file_id& id) {
  // No access asked for: the file's identity can be had even where its contents cannot. Backup
  // semantics let a folder be opened too.
  HANDLE handle = create_file(name, 0, share_all, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  const failure error = identify(handle, name, id);
  // Only asked for the identity: nothing is lost should the close fail.
  (void)system_call(calls::close_handle, name, FALSE, handle);
  return error;
}

failure final_path(file_handle file, std::wstring& path) { return final_path(file, file, path); }

// LockFileEx waits without being interrupted: Windows has no signals to interrupt it.
failure lock(file_handle file) {
  OVERLAPPED whole{};
  if (system_call(calls::lock_file, file, FALSE, file, DWORD{LOCKFILE_EXCLUSIVE_LOCK}, DWORD{0},
                  whole_file_low, whole_file_high, &whole) != 0) {
    return {};
  }
  const failure error = last_error();
  return keeps_no_locks(error) ? failure{} : error;
}

namespace {

// UTF-8, as every message of the program is. An unpaired surrogate, which a Windows name may hold,
// becomes U+FFFD, as WideCharToMultiByte makes it: the name is only shown, never opened.
std::string utf8_of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = clamped(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    (void)WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, narrow.data(), length, nullptr,
                              nullptr);
  }
  return narrow;
}

}  // namespace

// Windows' own text for the code, in the user's language, as every Windows program shows it: one
// line, without the line end and the final period that Windows ends it with. A code that Windows
// has no text for is named by its number.
std::string reason(failure error) {
  if (!error.from_system()) return "Is a directory";  // failure::a_folder(), as POSIX says it
  const DWORD code = error.code();
  const std::string number = std::to_string(code);
  std::wstring text(2048, L'\0');
  const DWORD length =
      system_call(calls::format_message, number.c_str(), DWORD{0},
                  DWORD{FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS}, nullptr, code,
                  DWORD{0}, text.data(), static_cast<DWORD>(text.size()), nullptr);
  text.resize(length < text.size() ? length : 0);
  // A text of several lines, as a few are, is one line of the message.
  std::wstring line;
  for (const wchar_t c : text) {
    const bool ends_a_line = c == L'\r' || c == L'\n';
    if (!ends_a_line) {
      line += c;
    } else if (!line.empty() && line.back() != L' ') {
      line += L' ';
    }
  }
  while (!line.empty() && line.back() == L' ') line.pop_back();
  if (!line.empty() && line.back() == L'.') line.pop_back();
  if (line.empty()) return "Windows error " + number;
  return utf8_of(line);
}

// From the wide current directory, which holds every name as Windows has it, where the ANSI one
// turns what the code page lacks into '?'.
std::string full_path(const char* name) {
  std::wstring directory(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = system_call(calls::get_current_directory, ".", DWORD{0},
                                     static_cast<DWORD>(directory.size()), directory.data());
    if (length == 0) return name;
    const bool fits = length < directory.size();
    directory.resize(length);  // when it does not fit: the size needed, the terminating L'\0' too
    if (fits) break;
  }
  std::string path = utf8_of(directory);
  // A root such as C:\ ends in its separator already.
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + name;
}

namespace {

// GetStdHandle's answer where a process has no standard error is null, and where it fails, invalid.
// cppcheck's Windows library takes no handle for null.
// cppcheck-suppress [knownConditionTrueFalse, constParameter]
bool usable(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

}  // namespace

failure standard_output(file_handle& file) {
  file = system_call(calls::get_std_handle, "standard output", INVALID_HANDLE_VALUE,
                     STD_OUTPUT_HANDLE);
  if (usable(file)) return {};
  const failure error =
      file == INVALID_HANDLE_VALUE ? last_error() : failure::of(ERROR_INVALID_HANDLE);
  file = no_file;
  return error;
}

// A console takes UTF-16, whatever its code page. A file or a pipe gets UTF-8 as it is: one
// encoding on every platform, and what a reader on a current system expects of a pipe.
void write_error_line(const std::string& line) {
  constexpr const char* standard_error = "standard error";
  HANDLE error =
      system_call(calls::get_std_handle, standard_error, INVALID_HANDLE_VALUE, STD_ERROR_HANDLE);
  if (!usable(error)) return;
  // CR LF, as a text line ends on Windows, whatever mode the C run time keeps standard error in.
  const std::string whole = line + "\r\n";
  DWORD written = 0;
  DWORD mode = 0;
  if (system_call(calls::get_console_mode, standard_error, FALSE, error, &mode) == 0) {
    (void)system_call(calls::write_file, standard_error, FALSE, error, whole.data(),
                      static_cast<DWORD>(whole.size()), &written, nullptr);
    return;
  }
  const int size = clamped(whole.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, whole.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) (void)MultiByteToWideChar(CP_UTF8, 0, whole.data(), size, wide.data(), length);
  (void)system_call(calls::write_console, standard_error, FALSE, error, wide.data(),
                    static_cast<DWORD>(wide.size()), &written, nullptr);
}

// The end of the file is where the file pointer stands: at the start, then, and written from there.
failure truncate(file_handle file) {
  const LARGE_INTEGER start{};
  if (system_call(calls::set_file_pointer, file, FALSE, file, start, nullptr, DWORD{FILE_BEGIN}) ==
          0 ||
      system_call(calls::set_end_of_file, file, FALSE, file) == 0) {
    return last_error();
  }
  return {};
}

}  // namespace repdigit::platform
