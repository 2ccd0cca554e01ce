// repdigit: reads N from input.txt and writes to output.txt the digit and the digit count of the
// first multiple of N whose digits are all the same, or "Impossible". Errors go to standard error
// as one line, with exit status 1.
//
// The steps of a run, in order, and what output.txt holds when each fails, are written down once,
// in tests/call_sweep.cpp, which holds every build of the program to them. Each step below returns
// 0, or, having said why on standard error, the exit status of the failed run.

#include <cerrno>
#include <cstdio>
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
using platform::file_id;
using platform::file_kind;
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

int fail_with(const char* file, int error) { return fail(file, platform::reason(error)); }

// A failure of input.txt's; where it is missing, the message says where it was looked for.
int fail_with_input(int error) {
  if (error != ENOENT) return fail_with(input_name, error);
  return fail_with(platform::full_path(input_name).c_str(), error);
}

int refuse_the_output() {
  return fail(output_name, std::string("is the same file as ") + input_name);
}

// Whether a look-up by name failed because no file has that name.
bool leads_nowhere(int error) { return error == ENOENT || error == ENOTDIR; }

// input.txt as the run found it: open with its identity, or the reason why it could not be
// opened, which is reported only once output.txt is emptied.
struct input_file {
  descriptor file;
  int open_error = 0;
  file_id id;  // only while `file` is open
};

int open_input(input_file& in) {
  int fd = -1;
  in.open_error = platform::open_for_reading(input_name, fd);
  if (in.open_error != 0) return 0;
  in.file = descriptor(fd);
  if (const int error = platform::identify(in.file.get(), in.id); error != 0) {
    return fail_with_input(error);
  }
  return 0;
}

// Refuses `out` where it is the file that the name input.txt leads to now, which differs from
// the one the run opened where another program has saved input.txt anew since, as editors save.
// Where the name leads to a file that cannot be told, output.txt is left as it is.
int refuse_the_input_named_now(const input_file& in, const file_id& out) {
  file_id named;
  const int error = platform::identify(input_name, named);
  if (leads_nowhere(error)) return 0;
  if (error != 0) return fail_with_input(in.file.is_open() ? error : in.open_error);
  return platform::same_file(named, out) ? refuse_the_output() : 0;
}

// Opens output.txt as `out`, with its identity `id`, and refuses it where it is input.txt's
// file. `named` stays false where its file was deleted as it was opened.
int open_output(const input_file& in, descriptor& out, file_id& id, bool& named) {
  named = false;
  // Without an input, no file is made through a symbolic link: it could be input.txt's name.
  const auto target =
      in.file.is_open() ? platform::missing_target::create : platform::missing_target::fail;
  int fd = -1;
  if (const int error = platform::open_for_writing(output_name, target, fd); error != 0) {
    // With no input either, that is what the user has to mend first.
    if (!in.file.is_open()) return fail_with_input(in.open_error);
    return fail_with(output_name, error);
  }
  out = descriptor(fd);
  const int error = platform::identify(out.get(), id);
  if (error == ENOENT) return 0;
  if (error != 0) return fail_with(output_name, error);
  if (in.file.is_open() && platform::same_file(in.id, id)) return refuse_the_output();
  if (const int status = refuse_the_input_named_now(in, id); status != 0) return status;
  named = true;
  return 0;
}

// Only disk files are locked, looked up and cut: no one saves over a device or a pipe.
bool on_disk(const file_id& id) { return id.kind == file_kind::disk; }

// Sets `named` to whether output.txt still leads to the file `id`: another program may have put a
// new file in its place, as editors do when they save.
int check_name(const file_id& id, bool& named) {
  named = true;
  if (!on_disk(id)) return 0;
  file_id now;
  const int error = platform::identify(output_name, now);
  if (error != 0 && !leads_nowhere(error)) return fail_with(output_name, error);
  named = error == 0 && platform::same_file(now, id);
  return 0;
}

// Locks `out`, then looks at both names again, however long the wait was: `named` says whether
// output.txt still leads to `out`, which is refused where input.txt's name leads there now.
int lock_and_look_again(const input_file& in, const descriptor& out, const file_id& id,
                        bool& named) {
  named = false;
  if (on_disk(id)) {
    if (const int error = platform::lock(out.get()); error != 0) {
      return fail_with(output_name, error);
    }
  }
  if (const int status = check_name(id, named); status != 0 || !named) return status;
  return refuse_the_input_named_now(in, id);
}

int cut(const descriptor& out, const file_id& id) {
  if (!on_disk(id)) return 0;
  if (const int error = platform::truncate(out.get()); error != 0) {
    return fail_with(output_name, error);
  }
  return 0;
}

// Reads N from input.txt and sets `line` to the answer.
int answer_from(const input_file& in, std::string& line) {
  if (!in.file.is_open()) return fail_with_input(in.open_error);
  auto bytes = repdigit::bytes_of(in.file.get());
  const repdigit::read_result n = repdigit::read_number(bytes);
  if (bytes.error() != 0) return fail_with_input(bytes.error());
  if (n.error != repdigit::read_error::none) return fail(input_name, repdigit::describe(n));
  line = repdigit::answer_line(repdigit::search(n.value));
  return 0;
}

// Writes `line` into `out`, then sets `named` as check_name() does: the run succeeds only where
// output.txt leads to the answer once it is written.
int write_answer(const descriptor& out, const file_id& id, const std::string& line, bool& named) {
  const auto write = [&out](std::span<const char> data, std::size_t& written) {
    return platform::write_some(out.get(), data, written);
  };
  const int error = repdigit::write_all(write, line);
  const int status = error != 0 ? fail_with(output_name, error) : check_name(id, named);
  // A failed run leaves no answer, nor a part of one, which could look like an answer.
  if (status != 0 && on_disk(id)) (void)platform::truncate(out.get());
  return status;
}

}  // namespace

int main() {
  if (const int error = platform::prepare_process(); error != 0) {
    return fail_with("/dev/null", error);
  }
  input_file in;
  if (const int status = open_input(in); status != 0) return status;

  // The answer goes into the file that output.txt names once it is written: where another file
  // takes the name before then, that one is opened and written anew.
  std::optional<std::string> line;
  for (int opens = 1; opens <= max_opens; ++opens) {
    descriptor out;
    file_id out_id;
    bool named = false;
    if (const int status = open_output(in, out, out_id, named); status != 0) return status;
    if (!named) continue;
    if (const int status = lock_and_look_again(in, out, out_id, named); status != 0) {
      return status;
    }
    if (!named) continue;

    // Emptied before anything is read, so that no earlier answer outlives a failed run.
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
