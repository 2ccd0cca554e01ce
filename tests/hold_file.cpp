// Another Windows program that holds a file open, as spreadsheet programs and backup tools do: it
// opens FILE with the access and the sharing given, locks a byte at OFFSET where one is given,
// says "held" on standard output, and holds on until its standard input ends.
// Usage: hold_file FILE ACCESS SHARE [OFFSET], where ACCESS and SHARE are letters of "rwd" (read,
// write, delete), or "-" for none.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

DWORD access_of(const std::string& letters) {
  DWORD access = 0;
  if (letters.find('r') != std::string::npos) access |= GENERIC_READ;
  if (letters.find('w') != std::string::npos) access |= GENERIC_WRITE;
  if (letters.find('d') != std::string::npos) access |= DELETE;
  return access;
}

DWORD sharing_of(const std::string& letters) {
  DWORD share = 0;
  if (letters.find('r') != std::string::npos) share |= FILE_SHARE_READ;
  if (letters.find('w') != std::string::npos) share |= FILE_SHARE_WRITE;
  if (letters.find('d') != std::string::npos) share |= FILE_SHARE_DELETE;
  return share;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    (void)std::fputs("usage: hold_file FILE ACCESS SHARE [OFFSET]\n", stderr);
    return 2;
  }
  HANDLE file = CreateFileA(argv[1], access_of(argv[2]), sharing_of(argv[3]), nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
