// The test build's side of system_call, as the environment tells it (the program as shipped reads
// no environment):
//   REPDIGIT_CALL_LOG=FILE        writes every call to FILE, one a line, before it is made:
//                                 its name and what it is about ("fstat input.txt"), and for a
//                                 call that it fails, " (failed with ERROR)";
//   REPDIGIT_FAIL_CALL=N:ERROR    fails the Nth call, counted from 1, with ERROR: an errno value
//                                 on POSIX systems, a Windows error code on Windows; a list
//                                 "N:ERROR,M:ERROR2" fails each, as a call and its retry;
//   REPDIGIT_PAUSE_AFTER=N:FILE   after the Nth call, makes FILE and waits until it is gone, for
//                                 30 seconds at most, so that a test can act there; a list
//                                 "N,M:FILE" pauses after each;
//   REPDIGIT_OPEN_LOG=FILE        on Windows, writes every CreateFileW to FILE, one a line: what it
//                                 opens, and its access, sharing, disposition and flags in hex
//                                 ("input.txt 80000000 3 3 80"), as the call is made;
//   REPDIGIT_INDEX_ZERO=1         on Windows, every file reads as one of a file system that gives
//                                 no file index, so that identify() takes its full path.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "system_call.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace repdigit::platform {

namespace {

struct plan {
  std::map<unsigned long, unsigned long> failures;  // the number of a call to fail, to its error
  std::set<unsigned long> pauses;                   // the numbers of the calls to pause after
  std::string pause_file;
  std::FILE* log = nullptr;
  std::FILE* open_log = nullptr;
  unsigned long calls = 0;
  std::map<file_handle, std::string> opened;  // an open file to the name it was opened by
};

// "N,M:REST" as the numbers N and M, with REST in `rest`; none where the text is not so.
std::set<unsigned long> numbered(const char* text, std::string& rest) {
  std::set<unsigned long> numbers;
  for (const char* at = text;;) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(at, &end, 10);
    if (*end == ':') {
      numbers.insert(n);
      rest = end + 1;
      return numbers;
    }
    if (*end != ',') return {};
    numbers.insert(n);
    at = end + 1;
  }
}

// "N:ERROR,M:ERROR2" as each call's number and its error; the list ends where the text is not so.
std::map<unsigned long, unsigned long> failures_in(const char* text) {
  std::map<unsigned long, unsigned long> failures;
  for (const char* at = text;;) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(at, &end, 10);
    if (*end != ':') break;
    failures[n] = std::strtoul(end + 1, &end, 10);
    if (*end != ',') break;
    at = end + 1;
  }
  return failures;
}

#ifdef _WIN32
std::FILE* opened_log(const char* name) { return std::fopen(name, "wb"); }
#else
// Above the standard descriptors: the log is opened at the first call, before the program has
// filled those that the run found closed, and must not fill one in its place.
std::FILE* opened_log(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  const int above = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  (void)close(fd);
  return above < 0 ? nullptr : fdopen(above, "wb");
}
#endif

plan& the_plan() {
  static plan p = [] {
    plan made;
    if (const char* fail = std::getenv("REPDIGIT_FAIL_CALL")) {
      made.failures = failures_in(fail);
    }
    if (const char* pause = std::getenv("REPDIGIT_PAUSE_AFTER")) {
      made.pauses = numbered(pause, made.pause_file);
    }
    // Binary, so that the log reads alike on every system; left open to the end, since the last
    // calls are the ones that close the program's files.
    if (const char* log = std::getenv("REPDIGIT_CALL_LOG")) made.log = opened_log(log);
    if (const char* log = std::getenv("REPDIGIT_OPEN_LOG")) made.open_log = opened_log(log);
    return made;
  }();
  return p;
}

std::string described(const plan& p, const subject& about) {
  if (about.name != nullptr) return about.name;
  const auto known = p.opened.find(about.file);
  if (known != p.opened.end()) return known->second;
  std::ostringstream shown;
  shown << about.file;
  return shown.str();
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

#ifdef _WIN32
bool index_reads_zero() {
  static const bool zero = std::getenv("REPDIGIT_INDEX_ZERO") != nullptr;
  return zero;
}
#endif

void arguments_of(const char* call, const subject& about,
                  std::initializer_list<unsigned long long> numbers) {
  plan& p = the_plan();
  if (p.open_log == nullptr || std::strcmp(call, "CreateFileW") != 0 || numbers.size() != 7) return;
  // CreateFileW(name, access, sharing, security, disposition, flags, template)
  const unsigned long long* n = numbers.begin();
  (void)std::fprintf(p.open_log, "%s %llx %llx %llx %llx\n", described(p, about).c_str(), n[1],
                     n[2], n[4], n[5]);
  (void)std::fflush(p.open_log);
}

bool before_call(const char* call, const subject& about) {
  plan& p = the_plan();
  ++p.calls;
  const auto failure = p.failures.find(p.calls);
  if (p.log != nullptr) {
    (void)std::fprintf(p.log, "%s %s", call, described(p, about).c_str());
    if (failure != p.failures.end())
      (void)std::fprintf(p.log, " (failed with %lu)", failure->second);
    (void)std::fprintf(p.log, "\n");
    (void)std::fflush(p.log);
  }
  if (failure == p.failures.end()) return false;
  const unsigned long error = failure->second;
#ifdef _WIN32
  SetLastError(static_cast<DWORD>(error));
#else
  errno = static_cast<int>(error);
#endif
  return true;
}

void after_call(const char* call, const subject& about, file_handle result) {
  plan& p = the_plan();
  const bool open = std::strcmp(call, "open") == 0 || std::strcmp(call, "CreateFileW") == 0 ||
                    std::strcmp(call, "GetStdHandle") == 0;
  if (open && about.name != nullptr && result != no_file) p.opened[result] = about.name;
  if (!p.pauses.contains(p.calls)) return;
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
