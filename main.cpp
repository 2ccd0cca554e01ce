// repdigit: reads N from input.txt and writes to output.txt the digit and the digit count of the
// first multiple of N whose digits are all the same, or "Impossible". Errors go to standard error
// as one line, with exit status 1, once output.txt is in its final state and let go of.
//
// The steps of a run, in order, and what output.txt holds when each fails, are written down once,
// in tests/call_sweep.cpp, which holds every build of the program to them. Each step returns what
// comes next: the next step, output.txt opened anew, or the end of the run.

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "file.h"
#include "platform.h"
#include "printable.h"
#include "read_number.h"
#include "search.h"

#ifndef REPDIGIT_VERSION
#error "REPDIGIT_VERSION names the version, as the build gives it"
#endif

namespace {

namespace platform = repdigit::platform;
using platform::failure;
using platform::file_id;
using platform::file_kind;
using repdigit::descriptor;

constexpr const char* input_name = "input.txt";
constexpr const char* output_name = "output.txt";

// How many times the files are opened anew when another file has taken the name of either, before
// the run gives up.
constexpr std::size_t max_opens = 5;

// What a step says comes next. A run that stops says `message`, if any, only once output.txt is
// closed, so that a standard error that blocks holds no lock and shows no part of an answer.
// Where the files are opened anew, `replaced` is the one whose name now leads elsewhere, which the
// run names where it gives up.
struct next_step {
  enum class action { go_on, open_anew, stop };
  action next = action::go_on;
  int status = 0;
  std::string message{};
  std::string hint{};  // a second line of the message, where there is one
  const char* replaced = nullptr;
};

next_step go_on() { return {}; }
next_step open_anew(const char* replaced) {
  return {.next = next_step::action::open_anew, .replaced = replaced};
}
next_step succeed() { return {.next = next_step::action::stop}; }
next_step fail(std::string_view file, std::string_view what, int status = 1) {
  std::string message = "repdigit: ";
  if (!file.empty()) message.append(file).append(": ");
  return {.next = next_step::action::stop, .status = status, .message = message.append(what)};
}
next_step fail_with(std::string_view file, failure error) {
  return fail(file, platform::reason(error));
}

bool goes_on(const next_step& step) { return step.next == next_step::action::go_on; }

// A file named input.txt.txt beside a missing input.txt is likely the input, saved with a second
// ".txt" by an editor that adds one where Windows hides the name's own: a line that names it, or
// nothing.
std::string misnamed_input() {
  constexpr const char* misnamed = "input.txt.txt";
  file_id id;
  if (platform::identify(misnamed, id) || id.kind == file_kind::folder) return "";
  return "repdigit: " + platform::full_path(misnamed) + ": is there instead; rename it to " +
         input_name;
}

// A failure of input.txt's; where it is missing, the message says where it was looked for.
next_step fail_with_input(failure error) {
  if (!platform::missing(error)) return fail_with(input_name, error);
  next_step next = fail_with(platform::full_path(input_name), error);
  next.hint = misnamed_input();
  return next;
}

next_step refuse_the_output() {
  return fail(output_name, std::string("is the same file as ") + input_name);
}

// input.txt as the run found it: open with its identity, or the reason why it could not be
// opened, which is reported only once output.txt is emptied, with the identity of what the name
// led to then where it led to anything.
struct input_file {
  descriptor file;
  failure open_error;
  bool found = false;  // whether the name led to a file, as it does where `file` is open
  file_id id;          // only where `found`
};

// output.txt as this run opened it.
struct output_file {
  descriptor file;
  file_id id;
};

next_step open_input(input_file& in) {
  platform::file_handle file = platform::no_file;
  in.open_error = platform::open_for_reading(input_name, file);
  if (!in.open_error) {
    in.file = descriptor(file);
    if (const failure error = platform::identify(in.file.get(), in.id)) {
      return fail_with_input(error);
    }
    in.found = true;
    // A folder is no input, as Windows will not open one for reading.
    if (in.id.kind == file_kind::folder) {
      (void)in.file.close();
      in.open_error = failure::a_folder();
    }
  } else if (!platform::leads_nowhere(in.open_error)) {
    // Only so that a later look can tell whether the name leads elsewhere since: a file that
    // cannot be read, say. Where the name led nowhere, any file that it leads to later is new.
    in.found = !platform::identify(input_name, in.id);
  }
  return go_on();
}

// Whether the name input.txt leads to another file now than it did when the run opened it:
// `named` where `there`. Devices and folders are told apart only by their kind.
bool saved_anew(const input_file& in, bool there, const file_id& named) {
  if (there != in.found) return true;
  if (!there || named.kind != in.id.kind) return there;
  return platform::comparable(named.kind) && !platform::same_file(named, in.id);
}

// Refuses `out` where it is the file that the name input.txt leads to now, which differs from
// the one the run opened where another program has saved input.txt anew since, as editors save.
// Where input.txt now leads to another file than the run found, or to none, the run opens it anew
// rather than answer what input.txt no longer holds; another run may have answered it already.
next_step refuse_where_input_names(const input_file& in, const output_file& out) {
  file_id named;
  const failure error = platform::identify(input_name, named);
  if (error && !platform::leads_nowhere(error)) {
    return fail_with_input(in.file.is_open() ? error : in.open_error);
  }
  if (!error && platform::same_file(named, out.id)) return refuse_the_output();
  return saved_anew(in, !error, named) ? open_anew(input_name) : go_on();
}

// What opening output.txt may make, decided before anything is made, since nothing that a run
// makes is ever removed again. With input.txt open: whatever output.txt leads to. Without it: no
// file through a symbolic link, which could lead to input.txt's name; and where input.txt's name
// is a link, nothing at all, since it could lead to output.txt.
next_step what_to_make(const input_file& in, platform::make& what) {
  what = platform::make::file_or_target;
  if (in.file.is_open()) return go_on();
  bool link = false;
  if (const failure error = platform::is_link(input_name, link)) {
    return fail_with_input(error);
  }
  what = link ? platform::make::nothing : platform::make::file_only;
  return go_on();
}

// Whether `out` is a file that this run opened as input.txt, in this pass or an earlier one.
bool opened_as_input(std::span<const input_file> opened, const output_file& out) {
  return std::ranges::any_of(opened, [&out](const input_file& in) {
    return in.file.is_open() && platform::same_file(in.id, out.id);
  });
}

// Opens output.txt as `out` and refuses it where it is a file that this run opened as input.txt,
// `in` last; another file's taking its name as it was opened means opening it anew.
next_step open_output(const input_file& in, std::span<const input_file> opened, output_file& out) {
  platform::make what = platform::make::nothing;
  if (next_step next = what_to_make(in, what); !goes_on(next)) return next;
  platform::file_handle file = platform::no_file;
  if (const failure error = platform::open_for_writing(output_name, what, file)) {
    // With no input either, that is what the user has to mend first.
    if (!in.file.is_open()) return fail_with_input(in.open_error);
    return fail_with(output_name, error);
  }
  out.file = descriptor(file);
  const failure error = platform::identify(out.file.get(), out.id);
  if (platform::gone(error)) return open_anew(output_name);
  if (error) return fail_with(output_name, error);
  if (opened_as_input(opened, out)) return refuse_the_output();
  return refuse_where_input_names(in, out);
}

// Only disk files are locked, looked up and cut: no one saves over a device or a pipe.
bool on_disk(const file_id& id) { return id.kind == file_kind::disk; }

// Goes on where output.txt still leads to `out`; another program may have put a new file in its
// place, as editors do when they save, and that one is then opened anew.
next_step check_output_name(const output_file& out) {
  if (!on_disk(out.id)) return go_on();
  file_id now;
  const failure error = platform::identify(output_name, now);
  if (error && !platform::leads_nowhere(error)) return fail_with(output_name, error);
  return !error && platform::same_file(now, out.id) ? go_on() : open_anew(output_name);
}

// Locks `out`, then looks at both names again, however long the wait was.
next_step lock_and_check_names(const input_file& in, const output_file& out) {
  if (on_disk(out.id)) {
    if (const failure error = platform::lock(out.file.get())) {
      return fail_with(output_name, error);
    }
  }
  next_step next = check_output_name(out);
  if (goes_on(next)) next = refuse_where_input_names(in, out);
  return next;
}

next_step cut(const output_file& out) {
  if (!on_disk(out.id)) return go_on();
  if (const failure error = platform::truncate(out.file.get())) {
    return fail_with(output_name, error);
  }
  return go_on();
}

// Reads N from input.txt and sets `line` to the answer.
next_step answer_from(const input_file& in, std::string& line) {
  if (!in.file.is_open()) return fail_with_input(in.open_error);
  // A named pipe is waited on only now, where it is known not to be output.txt as well.
  const bool pipe = in.id.kind == file_kind::pipe;
  if (const failure error = platform::ready_to_read(in.file.get(), pipe)) {
    return fail_with_input(error);
  }
  auto bytes = repdigit::bytes_of(in.file.get());
  const repdigit::read_result n = repdigit::read_number(bytes);
  if (bytes.error()) return fail_with_input(bytes.error());
  if (n.error != repdigit::read_error::none) return fail(input_name, repdigit::describe(n));
  line = repdigit::answer_line(repdigit::search(n.value));
  return go_on();
}

// Writes `line` into `out`; the run succeeds only where output.txt leads to the answer once it is
// written, and input.txt to the file that the answer is to: another program may have saved it
// anew while the run read it.
next_step write_answer(const input_file& in, const output_file& out, const std::string& line) {
  const auto write = [&out](std::span<const char> data, std::size_t& written) {
    return platform::write_some(out.file.get(), data, written);
  };
  const failure error = repdigit::write_all(write, line);
  next_step next = error ? fail_with(output_name, error) : check_output_name(out);
  if (goes_on(next)) next = refuse_where_input_names(in, out);
  // A failed run leaves no answer, nor a part of one, which could look like an answer.
  if (next.status != 0 && on_disk(out.id)) (void)platform::truncate(out.file.get());
  return next;
}

// Closing the output also ends its lock, which lets the next run go on.
next_step close_output(output_file& out) {
  if (const failure error = out.file.close()) return fail_with(output_name, error);
  return succeed();
}

next_step run() {
  if (const failure error = platform::prepare_process()) {
    return fail_with("/dev/null", error);
  }
  // The answer goes into the file that output.txt names once it is written, and answers what
  // input.txt names once output.txt is emptied: where another file takes either name before then,
  // both are opened anew and input.txt read anew, since meanwhile input.txt may have been written
  // again in place and answered by another run. Each input.txt opened stays open until the run
  // ends, so that no later pass empties it where another program has moved it to output.txt.
  std::array<input_file, max_opens> inputs;
  const char* replaced = output_name;
  for (std::size_t pass = 0; pass < inputs.size(); ++pass) {
    input_file& in = inputs.at(pass);
    output_file out;
    std::string line;
    next_step next = open_input(in);
    if (goes_on(next)) next = open_output(in, std::span(inputs).first(pass + 1), out);
    if (goes_on(next)) next = lock_and_check_names(in, out);
    // Emptied before anything is read, so that no earlier answer outlives a failed run.
    if (goes_on(next)) next = cut(out);
    if (goes_on(next)) next = answer_from(in, line);
    if (goes_on(next)) next = write_answer(in, out, line);
    if (goes_on(next)) next = close_output(out);
    // Where the run stops, `out` is closed on the way out, before anything is said.
    if (next.next == next_step::action::stop) return next;
    replaced = next.replaced;
  }
  return fail(replaced, "kept being replaced by another file while this run worked");
}

constexpr const char* usage =
    "Usage: repdigit\n"
    "Reads a whole number N from input.txt in the current directory, and writes to\n"
    "output.txt there the digit and the digit count of the first multiple of N whose\n"
    "decimal digits are all one and the same digit, or Impossible.\n"
    "N is the first number of the text: blanks, an optional +, then the digits 0-9.\n"
    "N itself is always tried; later multiples only up to 999,999,999.\n"
    "It takes no arguments but these, alone:\n"
    "\n"
    "  --help     show this help and exit (on Windows, /? too)\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when output.txt holds the answer, 2 on a usage error, and 1 on\n"
    "any other error, said on standard error.\n"
    "The manual: man repdigit once installed, man -l build/packaging/repdigit.1 from\n"
    "a build, or repdigit.txt beside repdigit.exe on Windows.\n";

// `text` with each '\n' as the system's line end, as a text file there has it.
std::string with_line_ends(std::string_view text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') {
      lines += platform::line_end;
    } else {
      lines += c;
    }
  }
  return lines;
}

// With arguments, no file is opened, made or changed: the run only answers them.
next_step answer(std::span<char*> arguments) {
  const std::string_view only = arguments.size() == 1 ? arguments[0] : "";
  std::string said;
  if (only == "--help" || (platform::slash_asks_for_help && only == "/?")) {
    said = usage;
  } else if (only == "--version") {
    said = std::string("repdigit ") + REPDIGIT_VERSION + "\n";
  } else {
    return fail("", "takes no arguments; see repdigit --help", 2);
  }
  platform::file_handle out = platform::no_file;
  failure error = platform::standard_output(out);
  if (!error) {
    const auto write = [out](std::span<const char> data, std::size_t& written) {
      return platform::write_some(out, data, written);
    };
    error = repdigit::write_all(write, with_line_ends(said));
  }
  return error ? fail_with("standard output", error) : succeed();
}

}  // namespace

int main(int argc, char** argv) {
  const std::span<char*> arguments(argv, argc > 0 ? static_cast<std::size_t>(argc) : 0);
  const next_step result = arguments.size() > 1 ? answer(arguments.subspan(1)) : run();
  if (!result.message.empty()) platform::write_error_line(repdigit::printable(result.message));
  if (!result.hint.empty()) platform::write_error_line(repdigit::printable(result.hint));
  return result.status;
}
