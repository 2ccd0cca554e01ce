// repdigit: reads N from input.txt and writes to output.txt the digit and the digit count of the
// first multiple of N whose digits are all the same, or "Impossible". Errors go to standard error
// as one line, with exit status 1.

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "file.h"
#include "platform.h"
#include "read_number.h"
#include "search.h"

namespace {

namespace platform = repdigit::platform;
using repdigit::descriptor;

constexpr const char* input_name = "input.txt";
constexpr const char* output_name = "output.txt";

// How many times output.txt is opened anew when another file has taken its name, before the run
// gives up.
constexpr int max_opens = 5;

int fail(const char* file, const std::string& what) {
  (void)std::fprintf(stderr, "repdigit: %s: %s\n", file, what.c_str());
  return 1;
}

int fail_with(const char* file, int error) { return fail(file, std::strerror(error)); }

// input.txt as the run found it: open with its identity, or the reason why it could not be
// opened.
struct input_file {
  descriptor file;
  int open_error = 0;
  platform::file_id id;  // only while `file` is open
};

// Emptying output.txt would destroy the input if both names lead to one file: the file that the
// run opened as input.txt, or the file that the name input.txt leads to now. The two differ where
// another program has saved input.txt anew since (as editors do, by renaming a new file over it),
// and where input.txt could not be opened. The name is looked up only once output.txt is open,
// since opening output.txt through a link may have made it. Only a name that leads to no file is
// certainly not output.txt's file; where the lookup fails otherwise (behind too many symbolic
// links, say), output.txt is left as it is. Another program may still save input.txt between this
// lookup and the cut: that is its doing, and no check can close that window. Returns 0 when
// output.txt's file, `out`, is neither, or the exit status of the failed run.
int refuse_output_that_is_the_input(const input_file& in, const platform::file_id& out) {
  const auto refuse = [] {
    return fail(output_name, std::string("is the same file as ") + input_name);
  };
  if (in.file.is_open() && platform::same_file(in.id, out)) return refuse();
  platform::file_id named;
  const int error = platform::identify(input_name, named);
  if (error == ENOENT) return 0;
  if (error != 0) return fail_with(input_name, in.file.is_open() ? error : in.open_error);
  return platform::same_file(named, out) ? refuse() : 0;
}

// Opens output.txt, refuses it where it is input.txt's file, and locks it, waiting while another
// run holds the lock. Returns 0 with `out` open and `id` its identity, or the exit status of the
// failed run.
int open_and_lock_output(const input_file& in, descriptor& out, platform::file_id& id) {
  int fd = -1;
  if (const int error = platform::open_for_writing(output_name, fd); error != 0) {
    // With no input either, that is what the user has to mend first.
    if (!in.file.is_open()) return fail_with(input_name, in.open_error);
    return fail_with(output_name, error);
  }
  out = descriptor(fd);
  if (const int error = platform::identify(out.get(), id); error != 0) {
    return fail_with(output_name, error);
  }
  if (const int status = refuse_output_that_is_the_input(in, id); status != 0) return status;
  // A device or a pipe is neither locked nor cut.
  if (!id.disk_file) return 0;
  platform::lock_state state = platform::lock_state::locked;
  if (const int error = platform::lock(out.get(), state); error != 0) {
    return fail_with(output_name, error);
  }
  // Where the file system keeps no locks (lock_state::not_supported), runs cannot wait for each
  // other, and this one goes on alone.
  return 0;
}

// Whether output.txt still leads to the file `id`: another program may have put a new file in its
// place, as editors do when they save. Returns 0 with `named` set, or the exit status of the failed
// run.
int check_name(const platform::file_id& id, bool& named) {
  named = true;
  if (!id.disk_file) return 0;  // no one saves over a device or a pipe
  platform::file_id now;
  const int error = platform::identify(output_name, now);
  if (error != 0 && error != ENOENT) return fail_with(output_name, error);
  named = error == 0 && platform::same_file(now, id);
  return 0;
}

// Opens input.txt, or keeps the reason why it cannot be opened, which is reported only once
// output.txt is emptied. Returns 0, or the exit status of the failed run.
int open_input(input_file& in) {
  int fd = -1;
  in.open_error = platform::open_for_reading(input_name, fd);
  if (in.open_error != 0) return 0;
  in.file = descriptor(fd);
  if (const int error = platform::identify(in.file.get(), in.id); error != 0) {
    return fail_with(input_name, error);
  }
  return 0;
}

// Reads N from input.txt and sets `line` to the answer. Returns 0, or the exit status of the
// failed run.
int answer_from(const input_file& in, std::string& line) {
  if (!in.file.is_open()) return fail_with(input_name, in.open_error);
  auto bytes = repdigit::bytes_of(in.file.get());
  const repdigit::read_result n = repdigit::read_number(bytes);
  if (bytes.error() != 0) return fail_with(input_name, bytes.error());
  if (n.error != repdigit::read_error::none) return fail(input_name, repdigit::describe(n));
  line = repdigit::answer_line(repdigit::search(n.value));
  return 0;
}

// Empties output.txt's file `out`, a device or a pipe aside. Returns 0, or the exit status of the
// failed run.
int cut(const descriptor& out, const platform::file_id& id) {
  if (!id.disk_file) return 0;
  if (const int error = platform::truncate(out.get()); error != 0) {
    return fail_with(output_name, error);
  }
  return 0;
}

// Writes `line` into output.txt's file `out`, then looks at the name once more: the name was last
// checked before the cut, so another program may have taken it since, and the run succeeds only if
// output.txt still leads to the answer. What another program does after this last look is its
// own later write. Returns 0 with `named` set, or the exit status of the failed run.
int write_answer(const descriptor& out, const platform::file_id& id, const std::string& line,
                 bool& named) {
  const auto write = [&out](std::span<const char> data, std::size_t& written) {
    return platform::write_some(out.get(), data, written);
  };
  const int error = repdigit::write_all(write, line);
  const int status = error != 0 ? fail_with(output_name, error) : check_name(id, named);
  // A failed run leaves no answer, nor a part of one, which could look like an answer.
  if (status != 0 && id.disk_file) (void)platform::truncate(out.get());
  return status;
}

}  // namespace

int main() {
  if (const int error = platform::prepare_process(); error != 0) {
    return fail_with("/dev/null", error);
  }
  input_file in;
  if (const int status = open_input(in); status != 0) return status;

  // The answer goes into the file that output.txt names once it is written: when another file
  // takes the name, during the wait for the lock or up to the end of the write, that one is opened
  // and written anew.
  std::optional<std::string> line;
  for (int opens = 1; opens <= max_opens; ++opens) {
    descriptor out;
    platform::file_id out_id;
    if (const int status = open_and_lock_output(in, out, out_id); status != 0) return status;
    // Checked only once the lock is held, so that the wait cannot outlast the check; another
    // program can still take the name between this check and the cut, which the check after the
    // write finds.
    bool named = false;
    if (const int status = check_name(out_id, named); status != 0) return status;
    if (!named) continue;

    // Emptied before anything is read, whether or not the input could be opened, so that no
    // answer of an earlier run is left behind when this one fails.
    if (const int status = cut(out, out_id); status != 0) return status;
    if (!line) {
      std::string answer;
      if (const int status = answer_from(in, answer); status != 0) return status;
      line = std::move(answer);
    }
    if (const int status = write_answer(out, out_id, *line, named); status != 0) return status;
    if (!named) continue;
    // Closing the output also ends its lock, which lets the next run go on.
    if (const int error = out.close(); error != 0) return fail_with(output_name, error);
    return 0;
  }
  return fail(output_name,
              "kept being replaced by another file while this run waited for its lock");
}
