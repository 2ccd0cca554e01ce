// The test build's side of system_call: which call to fail, with what error, and a list of the
// calls made, as the environment tells it (the program as shipped reads no environment):
//   REPDIGIT_FAIL_CALL=N:ERROR  fails the Nth call, counted from 1, with ERROR: an errno value on
//                               POSIX systems, a Windows error code on Windows;
//   REPDIGIT_CALL_LOG=FILE      writes the name of every call, one a line, to FILE.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "system_call.h"

#ifdef _WIN32
#include <windows.h>

#include "platform.h"
#endif

namespace repdigit::platform {

namespace {

struct plan {
  unsigned long fail_at = 0;  // no call fails where this is 0
  unsigned long error = 0;
  std::FILE* log = nullptr;
  unsigned long calls = 0;
};

plan read_plan() {
  plan p;
  if (const char* fail = std::getenv("REPDIGIT_FAIL_CALL")) {
    char* end = nullptr;
    p.fail_at = std::strtoul(fail, &end, 10);
    if (*end == ':') p.error = std::strtoul(end + 1, nullptr, 10);
  }
  // Left open to the end: the last calls are the ones that close the program's files.
  if (const char* log = std::getenv("REPDIGIT_CALL_LOG")) p.log = std::fopen(log, "wb");
  return p;
}

}  // namespace

bool fail_this_call(const char* name) {
  static plan p = read_plan();
  ++p.calls;
  if (p.log != nullptr) {
    (void)std::fprintf(p.log, "%s\n", name);
    (void)std::fflush(p.log);
  }
  if (p.calls != p.fail_at) return false;
#ifdef _WIN32
  SetLastError(static_cast<DWORD>(p.error));
  _doserrno = p.error;  // as the C run time sets both for its own calls
  errno = errno_of(p.error);
#else
  errno = static_cast<int>(p.error);
#endif
  return true;
}

}  // namespace repdigit::platform
