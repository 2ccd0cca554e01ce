// What the program asks of the operating system beyond C stdio, on POSIX systems and on Windows.
#pragma once

#include <cstdio>

namespace repdigit::platform {

// Readies the process before any file is opened: each of the descriptors 0, 1 and 2 that is
// closed is opened on the null device, so that no file of the program's takes its place and
// receives its messages; and a write beyond a file-size limit or into a pipe without a reader
// fails with its reason instead of killing the process. Returns 0, or the errno value of a
// failure to open the null device. Nothing to do on Windows.
int prepare_process();

// Opens `name` for writing in binary mode, creating it where it does not exist but leaving its
// contents as they are, and following a symbolic link to its target. nullptr and errno on failure.
std::FILE* open_for_writing(const char* name);

// Whether two open files are one and the same, whatever names and links led to them.
bool same_file(std::FILE* a, std::FILE* b);

// Takes an exclusive lock on `file`, waiting while another run holds it, and then cuts the file to
// length zero; the lock lasts until the file is closed, so that two runs never write into one
// output at once. A device or a pipe is neither locked nor cut, and where the file system keeps
// no locks the file is cut without one. Returns 0, or the errno value of a failure.
int lock_and_empty(std::FILE* file);

}  // namespace repdigit::platform
