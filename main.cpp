// repdigit: reads N from input.txt and writes to output.txt the digit and the digit count of the
// first multiple of N whose digits are all the same, or "Impossible". Errors go to standard error
// as one line, with exit status 1.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform.h"
#include "read_number.h"
#include "search.h"

namespace {

constexpr const char* input_name = "input.txt";
constexpr const char* output_name = "output.txt";

// How many times output.txt is opened anew when another file has taken its name during the wait
// for its lock, before the run gives up.
constexpr int max_opens = 5;

int fail(const char* file, const std::string& what) {
  (void)std::fprintf(stderr, "repdigit: %s: %s\n", file, what.c_str());
  return 1;
}

std::string system_reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

// An open file's descriptor, closed at the end of its scope unless released first.
class descriptor {
 public:
  descriptor() = default;
  explicit descriptor(int fd) : fd_(fd) {}
  descriptor(descriptor&& other) noexcept : fd_(other.release()) {}
  descriptor& operator=(descriptor&& other) noexcept {
    descriptor old(std::exchange(fd_, other.release()));
    return *this;
  }
  descriptor(const descriptor&) = delete;
  descriptor& operator=(const descriptor&) = delete;
  ~descriptor() {
    if (fd_ >= 0) (void)repdigit::platform::close_file(fd_);
  }

  bool is_open() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Hands out the bytes of a file one at a time, reading it in blocks, and keeps the reason of a
// failed read.
class file_bytes {
 public:
  explicit file_bytes(int fd) : fd_(fd) {}

  int operator()() {
    if (next_ == end_) {
      const std::ptrdiff_t got = repdigit::platform::read_some(fd_, block_.data(), block_.size());
      if (got <= 0) {
        if (got < 0) error_ = errno;
        return repdigit::end_of_input;
      }
      next_ = 0;
      end_ = static_cast<std::size_t>(got);
    }
    return static_cast<unsigned char>(block_[next_++]);
  }

  // 0, or the errno value of a failed read.
  int error() const { return error_; }

 private:
  int fd_;
  std::array<char, 4096> block_{};
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  int error_ = 0;
};

// The answer as one line. It ends in CR LF on every platform, as text files do on Windows, and the
// output file is binary so that nothing is translated on the way.
std::string answer_line(const repdigit::search_result& r) {
  if (r.f != repdigit::found) return "Impossible\r\n";
  return std::to_string(r.c1) + ' ' + std::to_string(r.k) + "\r\n";
}

// input.txt as the run found it: open, or the reason why not.
struct input_file {
  descriptor file;
  int open_error = 0;
  repdigit::platform::file_id id;  // where open
};

// Emptying the output would destroy an input that is the same file. An input.txt that could not be
// opened is looked up by its name, and only once output.txt is open, since opening output.txt may
// have made it through a link. Only a name that leads to no file is certainly another file; where
// its file cannot be told, output.txt is left as it is. Returns 0 when output.txt's file, `out`,
// is another file, or the failed run's status.
int refuse_the_input(const input_file& in, const repdigit::platform::file_id& out) {
  repdigit::platform::file_id in_id = in.id;
  if (!in.file.is_open()) {
    const int error = repdigit::platform::identify(input_name, in_id);
    if (error == ENOENT) return 0;
    if (error != 0) return fail(input_name, system_reason(in.open_error));
  }
  if (in_id == out) return fail(output_name, std::string("is the same file as ") + input_name);
  return 0;
}

// Opens output.txt, refuses it where it is input.txt's file, and locks it. While this run waits
// for the lock another program may put a new file in output.txt's place, as editors do when they
// save: the answer belongs in the file that the name leads to now, so that one is opened and
// checked anew. On Windows no file that the C run time holds open can be renamed over, so there
// the name always still leads to the locked file. Returns 0 with `out` open and locked, or the
// failed run's status.
int open_output(const input_file& in, descriptor& out) {
  namespace platform = repdigit::platform;
  for (int opens = 1; opens <= max_opens; ++opens) {
    errno = 0;
    out = descriptor(platform::open_for_writing(output_name));
    if (!out.is_open()) {
      const int create_error = errno;
      if (!in.file.is_open()) return fail(input_name, system_reason(in.open_error));
      return fail(output_name, system_reason(create_error));
    }
    platform::file_id out_id;
    if (const int error = platform::identify(out.get(), out_id); error != 0) {
      return fail(output_name, system_reason(error));
    }
    if (const int status = refuse_the_input(in, out_id); status != 0) return status;
    if (const int error = platform::lock(out.get()); error != 0) {
      return fail(output_name, system_reason(error));
    }
    platform::file_id named_id;
    const int error = platform::identify(output_name, named_id);
    if (error == 0 && named_id == out_id) return 0;
    if (error != 0 && error != ENOENT) return fail(output_name, system_reason(error));
  }
  return fail(output_name,
              "kept being replaced by another file while this run waited for its lock");
}

}  // namespace

int main() {
  namespace platform = repdigit::platform;
  if (const int error = platform::prepare_process(); error != 0) {
    return fail("/dev/null", system_reason(error));
  }

  input_file in;
  errno = 0;
  in.file = descriptor(platform::open_for_reading(input_name));
  in.open_error = errno;
  if (in.file.is_open()) {
    if (const int error = platform::identify(in.file.get(), in.id); error != 0) {
      return fail(input_name, system_reason(error));
    }
  }

  descriptor out;
  if (const int status = open_output(in, out); status != 0) return status;
  // Emptied before anything is read, whether or not the input could be opened, so that no answer
  // of an earlier run is left behind when this one fails.
  if (const int error = platform::empty(out.get()); error != 0) {
    return fail(output_name, system_reason(error));
  }
  if (!in.file.is_open()) return fail(input_name, system_reason(in.open_error));

  file_bytes bytes(in.file.get());
  const repdigit::read_result n = repdigit::read_number(bytes);
  if (bytes.error() != 0) return fail(input_name, system_reason(bytes.error()));
  if (n.error != repdigit::read_error::none) return fail(input_name, repdigit::describe(n));

  // The line reaches the file in one write.
  const std::string line = answer_line(repdigit::search(n.value));
  if (const int error = platform::write_all(out.get(), line.data(), line.size()); error != 0) {
    return fail(output_name, system_reason(error));
  }
  // Closing the output also ends its lock, which lets the next run go on.
  if (const int error = platform::close_file(out.release()); error != 0) {
    return fail(output_name, system_reason(error));
  }
  return 0;
}
