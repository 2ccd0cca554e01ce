// What the program asks of the operating system: one interface, with one source file for POSIX
// systems (platform_posix.cpp) and one for Windows (platform_windows.cpp). Files are the system's
// own, descriptors on POSIX and handles on Windows: every call is one the program makes itself, so
// every failure is seen where it happens, with its reason. Every function returns the failure, if
// any, as the system gave it (platform::failure), and hands back what it found through its last
// parameters. What a failure means for the run is asked of this layer, never read from its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "identity.h"

namespace repdigit::platform {

#ifdef _WIN32
// What GetLastError gives: a DWORD, named without windows.h.
using system_code = unsigned long;
#else
// An errno value.
using system_code = int;
#endif

// A failed call, as the system reported it: its own code, kept as it came, so that the words and
// every decision are the system's. The program's own causes that the system has no code for are
// kept apart from every code.
class failure {
 public:
  // No failure.
  constexpr failure() = default;
  static constexpr failure of(system_code code) { return {cause::system, code}; }
  // A folder where a file was expected, which Windows reports as a right that is missing, and
  // which reads so on every system.
  static failure a_folder();
  // A write that takes nothing and says nothing, taken for a full disk, as coreutils take it.
  static failure disk_full();

  constexpr explicit operator bool() const { return cause_ != cause::none; }
  // Whether the system gave it; the code is then code().
  constexpr bool from_system() const { return cause_ == cause::system; }
  constexpr system_code code() const { return code_; }
  friend constexpr bool operator==(const failure&, const failure&) = default;

 private:
  enum class cause : unsigned char { none, system, folder };
  constexpr failure(cause c, system_code code) : cause_(c), code_(code) {}
  cause cause_ = cause::none;
  system_code code_ = 0;
};

// What a failure means, asked of the system that gave it, each answered in one place.

// No file has the name: a message then names where it was looked for.
bool missing(failure error);
// The name leads to no file: nothing has it, or a folder on its path is a file.
bool leads_nowhere(failure error);
// The open file is gone from under its descriptor or handle: no name leads to it any more.
bool gone(failure error);
// A signal interrupted the call, which is then made again.
bool interrupted(failure error);
// The file system keeps no locks, so runs cannot wait for each other.
bool keeps_no_locks(failure error);
// A read from a pipe whose writer has gone, which has then ended.
bool writer_gone(failure error);

#ifdef _WIN32
// A Windows HANDLE, named without windows.h; no_file is INVALID_HANDLE_VALUE, what a failed
// CreateFileW gives.
using file_handle = void*;
// NOLINTNEXTLINE(performance-no-int-to-ptr): INVALID_HANDLE_VALUE is defined so
inline void* const no_file = reinterpret_cast<void*>(std::intptr_t{-1});
#else
// A POSIX file descriptor; -1 is what a failed open gives.
using file_handle = int;
constexpr file_handle no_file = -1;
#endif

// Readies the process before any file is opened: each of the descriptors 0, 1 and 2 that is
// closed is opened on the null device, so that the program's own files never get those numbers
// and so never receive what is written to standard output or error; and a write beyond a
// file-size limit or into a pipe without a reader fails with its reason instead of killing the
// process. The only failure is one to open the null device. Nothing to do on Windows.
failure prepare_process();

// Opens `name` for reading.
failure open_for_reading(const char* name, file_handle& file);

// What opening a file for writing may make where no file has the name: the file, or where the
// name is a symbolic link whose target is missing, that target; the file alone, never through a
// link; or nothing at all.
enum class make { file_or_target, file_only, nothing };

// Opens `name` for writing, leaving its contents as they are, and following a symbolic link to its
// target; where that leads to no file, makes what `what` allows, and otherwise fails as a name that
// leads nowhere.
failure open_for_writing(const char* name, make what, file_handle& file);

// Whether `name` is itself a symbolic link (on Windows a reparse point), whatever it leads to;
// false where no file has that name.
failure is_link(const char* name, bool& link);

// Readies `file`, as open_for_reading() opened it, for reads that wait for what they read: where it
// is a named pipe (`pipe`), waits until a writer has written to it or has gone. The open does not
// wait for a writer, so that a pipe under both names is told before anything waits on it. Nothing
// to do on Windows.
failure ready_to_read(file_handle file, bool pipe);

// Reads at most `buffer.size()` bytes; `got` is 0 at the end of the file. An interrupted read is
// tried again.
failure read_some(file_handle file, std::span<char> buffer, std::size_t& got);

// Writes at most `data.size()` bytes, and at least one unless it fails. An interrupted write is
// tried again.
failure write_some(file_handle file, std::span<const char> data, std::size_t& written);

// Closes `file`, letting go of its lock first where the system asks for that.
failure close_file(file_handle file);

#ifdef _WIN32
using file_id = identity::windows_id;
#else
using file_id = identity::posix_id;
#endif
using identity::comparable;
using identity::file_kind;
using identity::same_file;

// The identity of an open file; a failure that is gone() where the file has been deleted under its
// descriptor or handle so that no name leads to it, which wine reports so.
failure identify(file_handle file, file_id& id);

// The identity of the file that `name` leads to, found without opening it for reading or writing,
// so that it is found even for a file that cannot be read; a failure that leads_nowhere() where no
// file has that name.
failure identify(const char* name, file_id& id);

// Takes an exclusive lock on the whole of `file`, a disk file, waiting while another run holds it;
// the lock lasts until the file is closed, and an interrupted wait is tried again. Where the file
// system keeps no locks, runs cannot wait for each other, and this one goes on alone.
failure lock(file_handle file);

// Cuts `file`, a disk file, to length zero.
failure truncate(file_handle file);

// Standard output, as write_some() takes it; a bad descriptor or handle where the process has none.
failure standard_output(file_handle& file);

// How a line of text ends on this system.
#ifdef _WIN32
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// Whether the argument /? asks for help, as Windows programs take it. Elsewhere it names a file.
#ifdef _WIN32
inline constexpr bool slash_asks_for_help = true;
#else
inline constexpr bool slash_asks_for_help = false;
#endif

// Writes `line`, UTF-8 without a line end, and a line end to standard error, which has no other
// use: nothing is lost should it fail. On Windows a console is given it as UTF-16, so that it reads
// right whatever the console's code page; a file or a pipe gets the UTF-8 bytes as they are.
void write_error_line(const std::string& line);

// The words for `error`, UTF-8 without a line end: the system's own (strerror on POSIX systems,
// FormatMessageW in the user's language on Windows, without its final period, and "Windows error N"
// for a code that Windows has no text for); the program's own for a cause of its own.
std::string reason(failure error);

// The full path of `name` in the current directory, in UTF-8, or `name` itself where the current
// directory cannot be had.
std::string full_path(const char* name);

#ifdef _WIN32
// The full path of the open file `file`, every link followed, as identify() takes it where
// needs_path() says so.
failure final_path(file_handle file, std::wstring& path);

// Lets go of the lock that lock() took on `file`, over the same range, as close_file() does first.
failure unlock(file_handle file);
#endif

}  // namespace repdigit::platform
