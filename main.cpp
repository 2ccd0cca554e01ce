// repdigit: reads N from input.txt and writes to output.txt the digit and the digit count of the
// first multiple of N whose digits are all the same, or "Impossible". Errors go to standard error
// as one line, with exit status 1.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "platform.h"
#include "read_number.h"
#include "search.h"

namespace {

constexpr const char* input_name = "input.txt";
constexpr const char* output_name = "output.txt";

int fail(const char* file, const std::string& what) {
  (void)std::fprintf(stderr, "repdigit: %s: %s\n", file, what.c_str());
  return 1;
}

std::string system_reason(int error) { return error != 0 ? std::strerror(error) : "unknown error"; }

struct file_closer {
  void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Hands out the bytes of a file one at a time, reading it in blocks, and keeps the reason of a
// failed read.
class file_bytes {
 public:
  explicit file_bytes(std::FILE* file) : file_(file) {}

  int operator()() {
    if (next_ == end_) {
      errno = 0;
      end_ = std::fread(block_.data(), 1, block_.size(), file_);
      next_ = 0;
      if (end_ == 0) {
        if (std::ferror(file_) != 0) error_ = errno;
        return repdigit::end_of_input;
      }
    }
    return static_cast<unsigned char>(block_[next_++]);
  }

  bool failed() const { return std::ferror(file_) != 0; }
  int error() const { return error_; }

 private:
  std::FILE* file_;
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

}  // namespace

int main() {
  if (const int error = repdigit::platform::prepare_process(); error != 0) {
    return fail("/dev/null", system_reason(error));
  }

  errno = 0;
  const file_ptr in{std::fopen(input_name, "rb")};
  const int open_error = errno;
  errno = 0;
  file_ptr out{repdigit::platform::open_for_writing(output_name)};
  const int create_error = errno;
  // Emptying the output would destroy an input that is the same file.
  if (in && out && repdigit::platform::same_file(in.get(), out.get())) {
    return fail(output_name, "is the same file as input.txt");
  }
  // Emptied before anything is read, whether or not the input could be opened, so that no answer
  // of an earlier run is left behind when this one fails.
  if (out) {
    if (const int error = repdigit::platform::lock_and_empty(out.get()); error != 0) {
      return fail(output_name, system_reason(error));
    }
  }
  if (!in) return fail(input_name, system_reason(open_error));
  if (!out) return fail(output_name, system_reason(create_error));

  file_bytes bytes(in.get());
  const repdigit::read_result n = repdigit::read_number(std::ref(bytes));
  if (bytes.failed()) return fail(input_name, system_reason(bytes.error()));
  if (n.error != repdigit::read_error::none) return fail(input_name, repdigit::describe(n));

  const std::string line = answer_line(repdigit::search(n.value));
  // The line reaches the file in one write, at the flush.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), out.get()) != line.size() ||
      std::fflush(out.get()) != 0) {
    return fail(output_name, system_reason(errno));
  }
  // Closing the output also ends its lock, which lets the next run go on.
  errno = 0;
  if (std::fclose(out.release()) != 0) return fail(output_name, system_reason(errno));
  return 0;
}
