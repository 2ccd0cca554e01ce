// Another Windows program that holds a file open, as spreadsheet programs and backup tools do: it
// opens FILE with the access and the sharing given, locks a byte at OFFSET where one is given,
// says "held" on standard output, and holds on until its standard input ends.
// Usage: hold_file FILE ACCESS SHARE [OFFSET], where ACCESS and SHARE are letters of "rwd" (read,
// write, delete), or "-" for none.
// hold_file --words CODE writes the system's own text for the Windows error CODE, in UTF-8 as
// FormatMessageW gives it, line end and all, or nothing where it has none: the words that a test
// expects of a run, read from the system rather than copied.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The flags that the letters "r", "w" and "d" of `letters` stand for.
DWORD flags_of(const std::string& letters, DWORD read, DWORD write, DWORD remove) {
  DWORD flags = 0;
  if (letters.find('r') != std::string::npos) flags |= read;
  if (letters.find('w') != std::string::npos) flags |= write;
  if (letters.find('d') != std::string::npos) flags |= remove;
  return flags;
}

int words(const char* code) {
  std::wstring text(4096, L'\0');
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(std::strtoul(code, nullptr, 10)),
                                      0, text.data(), static_cast<DWORD>(text.size()), nullptr);
  std::string utf8(4 * static_cast<std::size_t>(length) + 1, '\0');
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(length), utf8.data(),
                          static_cast<int>(utf8.size()), nullptr, nullptr);
  (void)std::fwrite(utf8.data(), 1, static_cast<std::size_t>(size > 0 ? size : 0), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--words") == 0) return words(argv[2]);
  if (argc != 4 && argc != 5) {
    (void)std::fputs("usage: hold_file FILE ACCESS SHARE [OFFSET]\n", stderr);
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], flags_of(argv[2], GENERIC_READ, GENERIC_WRITE, DELETE),
                            flags_of(argv[3], FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE),
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    (void)std::fprintf(stderr, "hold_file: %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  if (argc == 5) {
    const unsigned long long offset = std::strtoull(argv[4], nullptr, 10);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) == 0) {
      (void)std::fprintf(stderr, "hold_file: %s: lock: error %lu\n", argv[1], GetLastError());
      return 1;
    }
  }
  (void)std::puts("held");
  (void)std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  // The lock, if any, ends with the handle: the test ends this program only once it is done.
  (void)CloseHandle(file);
  return 0;
}
