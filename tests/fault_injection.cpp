// The test build's side of system_call, as the environment tells it (the program as shipped reads
// no environment):
//   REPDIGIT_CALL_LOG=FILE        writes every call to FILE, one a line, before it is made:
//                                 its name and what it is about ("fstat input.txt");
//   REPDIGIT_FAIL_CALL=N:ERROR    fails the Nth call, counted from 1, with ERROR: an errno value
//                                 on POSIX systems, a Windows error code on Windows;
//   REPDIGIT_PAUSE_AFTER=N:FILE   after the Nth call, makes FILE and waits until it is gone, for
//                                 30 seconds at most, so that a test can act there.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <thread>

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
  unsigned long pause_after = 0;  // no pause where this is 0
  std::string pause_file;
  std::FILE* log = nullptr;
  unsigned long calls = 0;
  std::map<int, std::string> opened;  // descriptor to the name it was opened by
};

// "N:REST" as N, with REST in `rest`; 0 where the text is not so.
unsigned long numbered(const char* text, std::string& rest) {
  char* end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (*end != ':') return 0;
  rest = end + 1;
  return n;
}

plan& the_plan() {
  static plan p = [] {
    plan made;
    if (const char* fail = std::getenv("REPDIGIT_FAIL_CALL")) {
      std::string error;
      made.fail_at = numbered(fail, error);
      made.error = std::strtoul(error.c_str(), nullptr, 10);
    }
    if (const char* pause = std::getenv("REPDIGIT_PAUSE_AFTER")) {
      made.pause_after = numbered(pause, made.pause_file);
    }
    // Binary, so that the log reads alike on every system; left open to the end, since the last
    // calls are the ones that close the program's files.
    if (const char* log = std::getenv("REPDIGIT_CALL_LOG")) made.log = std::fopen(log, "wb");
    return made;
  }();
  return p;
}

std::string described(const plan& p, const subject& about) {
  if (about.name != nullptr) return about.name;
  const auto known = p.opened.find(about.fd);
  return known != p.opened.end() ? known->second : std::to_string(about.fd);
}

void pause_here(const std::string& file) {
  if (std::FILE* made = std::fopen(file.c_str(), "wb")) (void)std::fclose(made);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Asked without opening it, so that the test can delete it meanwhile, on Windows too.
  std::error_code error;
  while (std::filesystem::exists(file, error) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

bool before_call(const char* call, const subject& about) {
  plan& p = the_plan();
  ++p.calls;
  if (p.log != nullptr) {
    (void)std::fprintf(p.log, "%s %s\n", call, described(p, about).c_str());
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

void after_call(const char* call, const subject& about, long long result) {
  plan& p = the_plan();
  const bool open = std::strcmp(call, "open") == 0 || std::strcmp(call, "_open") == 0;
  if (open && about.name != nullptr && result >= 0) {
    p.opened[static_cast<int>(result)] = about.name;
  }
  if (p.calls != p.pause_after) return;
  const int saved_errno = errno;
#ifdef _WIN32
  const DWORD saved_error = GetLastError();
#endif
  pause_here(p.pause_file);
#ifdef _WIN32
  SetLastError(saved_error);
#endif
  errno = saved_errno;
}

}  // namespace repdigit::platform
