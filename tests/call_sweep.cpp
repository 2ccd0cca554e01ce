// The steps of a run, in order, and what output.txt holds where a call of each fails: written
// down here once, in `steps`, and held to on every platform, Windows under wine included, through
// the seam of the test build of the program (tests/fault_injection.cpp), which logs each call,
// fails a chosen one, or pauses after it.
//
// - A clean run's calls must follow the steps, in order.
// - Each call is failed in turn with each of a few errors: the run must end as its step says, with
//   one line that names the step's file and gives the system's reason where it fails, and input.txt
//   unchanged. A read, a write or a wait for the lock that is interrupted is made again, through
//   the seam: its retry, failed in turn, must end the run as the step says.
// - After each call, the run is paused while another program renames a new file over output.txt,
//   as editors save: where the run looks at output.txt's name after that, its answer goes into the
//   new file; otherwise the new file is that program's later write, and stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"

#ifdef _WIN32
#include "calls_windows.h"
#else
#include "calls_posix.h"
#endif

#ifdef _WIN32
#include <windows.h>
#endif

namespace repdigit::test {
namespace {

// What a failed call of a step leaves.
enum class after_failure {
  success,         // the run goes on another way, and succeeds
  earlier_answer,  // the run fails before output.txt is emptied
  nothing,         // the run fails once output.txt is emptied
  answer           // the run fails once the answer is in output.txt for good
};

// The errors that calls are failed with, as the system gives them (errno values, and on Windows
// GetLastError's codes), each reported in the system's own words: every error that the row of the
// call in its system's table of calls gives (calls_posix.h, calls_windows.h), and besides those,
// these, which any call may meet.
struct injected_error {
  unsigned long code;
};

#ifdef _WIN32
// Where no file has the name: a missing input.txt is named by its full path.
bool names_no_file(unsigned long code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A missing right, a full disk, another program's hold on the file; and what real devices, disks
// and shares give: a card reader without a card or a drive gone to sleep, a bad sector, a USB stick
// pulled out, a full disk, a share gone away, an aborted call, a failing device, a corrupt file.
const injected_error every_call[] = {
    {ERROR_ACCESS_DENIED},     {ERROR_DISK_FULL},     {ERROR_SHARING_VIOLATION},
    {ERROR_NOT_READY},         {ERROR_CRC},           {ERROR_GEN_FAILURE},
    {ERROR_HANDLE_DISK_FULL},  {ERROR_UNEXP_NET_ERR}, {ERROR_NETNAME_DELETED},
    {ERROR_OPERATION_ABORTED}, {ERROR_IO_DEVICE},     {ERROR_FILE_CORRUPT}};
constexpr std::optional<unsigned long> interrupted{};  // Windows has no signals to interrupt a call
constexpr unsigned long too_small = 0;                 // GetCurrentDirectoryW says so by its length
// A name that leads to no file, which a look-up takes for another file's having taken the name,
// and an open of input.txt for a missing input, which is opened anew once its name leads to one;
// wine's invalid handle of a file deleted from outside is one too.
constexpr unsigned long leads_nowhere[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
                                           ERROR_DIRECTORY, ERROR_INVALID_HANDLE};
constexpr unsigned long missing_input[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND};
// An open file that no name leads to any more: output.txt is opened anew.
constexpr unsigned long gone[] = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_HANDLE};
// A file system that keeps no locks: the run goes on without one.
constexpr unsigned long no_locks[] = {ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION};
#else
bool names_no_file(unsigned long code) { return code == ENOENT; }

const injected_error every_call[] = {{EIO}, {ENOSPC}, {EINTR}};
constexpr std::optional<unsigned long> interrupted = EINTR;
constexpr unsigned long too_small = ERANGE;  // getcwd's buffer
constexpr unsigned long leads_nowhere[] = {ENOENT, ENOTDIR};
constexpr unsigned long missing_input[] = {ENOENT, ENOTDIR};
constexpr unsigned long gone[] = {ENOENT};
// ENOLCK and EINVAL, as fcntl(2) says, and EOPNOTSUPP, as some network file systems say.
constexpr unsigned long no_locks[] = {ENOLCK, EINVAL, EOPNOTSUPP};
// The standard descriptor that the system says is closed, where the null device then opens as
// another: the start fails.
constexpr unsigned long descriptor_closed[] = {EBADF};
#endif

// The row of the call named `name` in the system's table of calls; none where it has none.
const platform::call_row* row_of(const std::string& name) {
  const auto* const row = std::ranges::find_if(
      platform::calls::table, [&name](const platform::call_row* r) { return name == r->name; });
  return row != std::end(platform::calls::table) ? *row : nullptr;
}

// The errors that the call `name` is failed with: those that any call may meet, and its row's.
std::vector<injected_error> errors_of(const std::string& name) {
  std::set<unsigned long> codes;
  for (const injected_error& e : every_call) codes.insert(e.code);
  if (const platform::call_row* row = row_of(name)) {
    for (const platform::system_code code : row->errors)
      codes.insert(static_cast<unsigned long>(code));
  }
  std::vector<injected_error> errors(codes.size());
  std::ranges::transform(codes, errors.begin(),
                         [](unsigned long code) { return injected_error{code}; });
  return errors;
}

// The calls of each kind, as the log names them.
#ifdef _WIN32
const std::string open_call = "CreateFileW";
const std::string by_descriptor =
    "GetFileType|GetFileInformationByHandle|GetFileInformationByHandleEx|"
    "GetFinalPathNameByHandleW";
const std::string close_call = "CloseHandle";
const std::string by_name = open_call + "|" + by_descriptor + "|" + close_call;
const std::string lock_call = "LockFileEx";
const std::string cut_call = "SetFilePointerEx|SetEndOfFile";
const std::string read_call = "ReadFile";
const std::string write_call = "WriteFile";
const std::string unlock_call = "UnlockFileEx";
const std::string directory_call = "GetCurrentDirectoryW";
const std::string standard_output = "standard output";
// Closing a handle lets go of a lock first, where there is one.
const std::string close_any_call = unlock_call + "|" + close_call;
#else
const std::string open_call = "open";
const std::string by_descriptor = "fstat";
const std::string by_name = "stat";
const std::string lock_call = "fcntl";
const std::string cut_call = "ftruncate";
const std::string read_call = "read";
const std::string write_call = "write";
const std::string close_call = "close";
const std::string close_any_call = close_call;
const std::string directory_call = "getcwd";
const std::string standard_output = "1";  // the descriptor
#endif

const std::string input_txt = "input.txt";
const std::string output_txt = "output.txt";

struct run_step {
  const char* name;
  std::string file;   // the file that a failure names
  std::string calls;  // the step's calls as the log shows them: "call|call subject|subject"
  after_failure left;
  bool retried = false;                       // made again where it is interrupted
  bool looks_at_output_name = false;          // finds a new file in output.txt's place
  std::span<const unsigned long> leads_on{};  // errors after which the run succeeds another way
  // Errors after which a step whose failures are no failure of the run fails it all the same,
  // leaving the earlier answer.
  std::span<const unsigned long> fails_on{};
};

std::string of(const std::string& calls, const std::string& file) { return calls + " " + file; }

// Whether `line`, "call subject", is one of the calls "call|call subject|subject" of a step.
bool is_one_of(const std::string& line, const std::string& calls) {
  const auto either = [](const std::string& word, std::string_view alternatives) {
    for (std::size_t start = 0; start <= alternatives.size();) {
      const std::size_t end = std::min(alternatives.find('|', start), alternatives.size());
      if (alternatives.substr(start, end - start) == word) return true;
      start = end + 1;
    }
    return false;
  };
  const std::size_t space = line.find(' ');
  const std::size_t split = calls.find(' ');
  return space != std::string::npos && split != std::string::npos &&
         either(line.substr(0, space), std::string_view(calls).substr(0, split)) &&
         either(line.substr(space + 1), std::string_view(calls).substr(split + 1));
}

// The run's steps, in order.
const run_step steps[] = {
#ifndef _WIN32
    {.name = "ready the standard descriptors",
     .file = "/dev/null",
     .calls = "fcntl|open|signal 0|1|2|/dev/null|SIGPIPE|SIGXFSZ",
     .left = after_failure::success,
     .fails_on = descriptor_closed},
#endif
    // A failed open is reported only once output.txt is emptied, as a missing input.txt is.
    {.name = "open input.txt",
     .file = input_txt,
     .calls = of(open_call, input_txt),
     .left = after_failure::nothing,
     .leads_on = missing_input},
    {.name = "identify input.txt",
     .file = input_txt,
     .calls = of(by_descriptor, input_txt),
     .left = after_failure::earlier_answer},
    {.name = "open output.txt",
     .file = output_txt,
     .calls = of(open_call, output_txt),
     .left = after_failure::earlier_answer},
    {.name = "identify output.txt",
     .file = output_txt,
     .calls = of(by_descriptor, output_txt),
     .left = after_failure::earlier_answer,
     .leads_on = gone},
    {.name = "look up input.txt's name",
     .file = input_txt,
     .calls = of(by_name, input_txt),
     .left = after_failure::earlier_answer,
     .leads_on = leads_nowhere},
    {.name = "lock output.txt",
     .file = output_txt,
     .calls = of(lock_call, output_txt),
     .left = after_failure::earlier_answer,
     .retried = true,
     .leads_on = no_locks},
    {.name = "look up output.txt's name",
     .file = output_txt,
     .calls = of(by_name, output_txt),
     .left = after_failure::earlier_answer,
     .looks_at_output_name = true,
     .leads_on = leads_nowhere},
    {.name = "look up input.txt's name again",
     .file = input_txt,
     .calls = of(by_name, input_txt),
     .left = after_failure::earlier_answer,
     .leads_on = leads_nowhere},
    {.name = "cut output.txt",
     .file = output_txt,
     .calls = of(cut_call, output_txt),
     .left = after_failure::earlier_answer},
#ifndef _WIN32
    // The open did not wait for a writer: reads wait from here on.
    {.name = "ready input.txt for reading",
     .file = input_txt,
     .calls = of(lock_call, input_txt),
     .left = after_failure::nothing},
#endif
    {.name = "read input.txt",
     .file = input_txt,
     .calls = of(read_call, input_txt),
     .left = after_failure::nothing,
     .retried = true},
    {.name = "write output.txt",
     .file = output_txt,
     .calls = of(write_call, output_txt),
     .left = after_failure::nothing,
     .retried = true},
    {.name = "look up output.txt's name again",
     .file = output_txt,
     .calls = of(by_name, output_txt),
     .left = after_failure::nothing,
     .looks_at_output_name = true,
     .leads_on = leads_nowhere},
    {.name = "look up input.txt's name after the write",
     .file = input_txt,
     .calls = of(by_name, input_txt),
     .left = after_failure::nothing,
     .leads_on = leads_nowhere},
#ifdef _WIN32
    // Before the close: Windows may keep a lock past it until the system gets to it, and the next
    // run would wait on.
    {"unlock output.txt", output_txt, of(unlock_call, output_txt), after_failure::answer},
#endif
    {.name = "close output.txt",
     .file = output_txt,
     .calls = of(close_call, output_txt),
     .left = after_failure::answer},
    {"close input.txt", input_txt, of(close_any_call, input_txt), after_failure::success},
};

// The rows that a clean run does not reach, each failed with its errors by the test named.
#ifdef _WIN32
const std::set<std::string> rows_met_elsewhere = {
    "GetFinalPathNameByHandleW",  // WithoutFileIndexesEveryFailedCallIsReported
    "GetCurrentDirectoryW",       // AMissingInputIsNamedAloneWhereTheDirectoryCannotBeHad
    "FormatMessageW",             // AFailedMessageIsNamedByItsNumber
    "FindFirstFileW",             // EveryFailedLookAtAMissingInputIsReported
    // Not yet failed with their errors: the end of a look at an input.txt that is there but
    // cannot be opened, the look at whether it is a folder, and standard error.
    "FindClose", "GetFileAttributesW", "GetStdHandle", "GetConsoleMode", "WriteConsoleW"};
#else
const std::set<std::string> rows_met_elsewhere = {
    "getcwd",  // AMissingInputIsNamedAloneWhereTheDirectoryCannotBeHad
    "lstat",   // EveryFailedLookAtAMissingInputIsReported
    "poll",    // EveryFailedWaitForAPipeIsReported
};
#endif

// Whether a failure of the call `name` in the step `step` is one that the program meets another
// way: on Windows the 64-bit file index stands in for the 128-bit id, the close lets go of a lock
// that the unlock could not, and a handle opened only to look a name up has done its work.
bool met_another_way([[maybe_unused]] const std::string& name,
                     [[maybe_unused]] const run_step& step) {
#ifdef _WIN32
  if (name == "GetFileInformationByHandleEx" || name == unlock_call) return true;
  return name == close_call && step.calls.starts_with(by_name + " ");
#else
  return false;
#endif
}

std::size_t step_named(const std::string& name) {
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    if (name == steps[s].name) return s;
  }
  throw std::logic_error("no step named " + name);
}

// Always the build's own: only the test build has the seam.
const fs::path program = fs::absolute(REPDIGIT_PROGRAM);

const std::string earlier_answer = "an earlier answer\r\n";
const std::string answer = "4 3\r\n";
const std::string theirs = "what another program wrote\r\n";

void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
  ASSERT_NE(SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str()), 0);
#else
  if (value.empty()) {
    ASSERT_EQ(unsetenv(name), 0);
  } else {
    ASSERT_EQ(setenv(name, value.c_str(), 1), 0);
  }
#endif
}

// One line of the log: the call and what it is about.
struct call {
  std::string line;
  std::string name;
  std::size_t step = 0;
};

class CallSweep : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::current_path() / "runs" / "call-sweep";
    fs::remove_all(root_);
    fs::create_directories(root_);
    calls_ = clean_run();
  }
  void TearDown() override {
    for (const char* name : {"REPDIGIT_CALL_LOG", "REPDIGIT_FAIL_CALL", "REPDIGIT_PAUSE_AFTER",
                             "REPDIGIT_INDEX_ZERO", "REPDIGIT_OPEN_LOG"}) {
      set_environment(name, "");
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path dir() const { return root_ / "run"; }

  // A fresh directory where input.txt holds 12, with no line end, so that the program reads
  // twice, and output.txt an earlier answer.
  void fresh() const {
    fs::remove_all(dir());
    fs::create_directories(dir());
    write_file(dir() / "input.txt", "12");
    write_file(dir() / "output.txt", earlier_answer);
  }
  outcome run_fresh() const {
    fresh();
    return checked(run(program, dir()));
  }
  static outcome checked(const outcome& result) {
    EXPECT_EQ(result.not_started, "") << "the run could not be started";
    EXPECT_TRUE(result.in_time) << "the run did not end within its deadline";
    return result;
  }
  std::optional<std::string> file(const char* name) const { return read_file(dir() / name); }

  // The calls of a run without faults, each with its step; a run whose calls do not follow the
  // steps fails the test, naming the first that does not.
  std::vector<call> clean_run() const {
    const fs::path log = root_ / "calls.txt";
    set_environment("REPDIGIT_CALL_LOG", log.string());
    const outcome clean = run_fresh();
    set_environment("REPDIGIT_CALL_LOG", "");
    EXPECT_EQ(clean.status, 0) << clean.error;
    EXPECT_EQ(file("output.txt"), answer);
    std::vector<call> calls;
    std::ifstream listed(log);
    for (std::string line; std::getline(listed, line);) {
      calls.push_back({line, line.substr(0, line.find(' '))});
    }
    std::size_t s = 0;
    bool in_step = false;  // whether a call of step s has been seen
    for (call& c : calls) {
      const auto of_step = [&c](std::size_t t) {
        return t < std::size(steps) && is_one_of(c.line, steps[t].calls);
      };
      if (!of_step(s) && in_step && of_step(s + 1)) {
        ++s;
        in_step = false;
      }
      if (!of_step(s)) {
        ADD_FAILURE() << "the call '" << c.line << "' is not one of the step '"
                      << (s < std::size(steps) ? steps[s].name : "(none left)")
                      << (in_step && s + 1 < std::size(steps)
                              ? std::string("' or of the next, '") + steps[s + 1].name
                              : std::string())
                      << "'";
        return {};
      }
      c.step = s;
      in_step = true;
    }
    if (s + 1 != std::size(steps) || !in_step) {
      ADD_FAILURE() << "the run ended before the step '" << steps[in_step ? s + 1 : s].name << "'";
      return {};
    }
    return calls;
  }

  // Fails the ith call of a run, counted from 0, with `e`, and checks what the run leaves. Where
  // `retry` is set, the call is interrupted first and `e` fails the retry, which must go through
  // the seam as well.
  void expect_the_run_failed_at(std::size_t i, const injected_error& e, bool retry = false) const {
    const run_step& step = steps[calls_[i].step];
    std::string failures = std::to_string(i + 1) + ":" + std::to_string(e.code);
    std::string at = where(i) + " failed with " + std::to_string(e.code);
    if (retry) {
      failures = std::to_string(i + 1) + ":" + std::to_string(interrupted.value_or(0)) + "," +
                 std::to_string(i + 2) + ":" + std::to_string(e.code);
      at = where(i) + " interrupted, and its retry failed with " + std::to_string(e.code);
    }
    set_environment("REPDIGIT_FAIL_CALL", failures);
    const fs::path log = root_ / "failed.txt";
    set_environment("REPDIGIT_CALL_LOG", log.string());
    const outcome result = run_fresh();
    set_environment("REPDIGIT_CALL_LOG", "");
    EXPECT_EQ(file("input.txt"), "12") << at;
    // What the seam failed, as its log says: the call, and where it was retried, the same again.
    std::vector<std::string> logged;
    std::ifstream listed(log);
    for (std::string line; std::getline(listed, line);) logged.push_back(line);
    const auto failed_with = [&](unsigned long code) {
      return calls_[i].line + " (failed with " + std::to_string(code) + ")";
    };
    const std::size_t retry_at = retry ? i + 1 : i;
    EXPECT_EQ(retry_at < logged.size() ? logged[retry_at] : "(no call)", failed_with(e.code)) << at;
    if (retry) {
      EXPECT_EQ(logged.at(i), failed_with(interrupted.value_or(0))) << at;
    }
    after_failure left = step.left;
    if (met_another_way(calls_[i].name, step)) left = after_failure::success;
    if (step.retried && e.code == interrupted) left = after_failure::success;
    if (std::ranges::find(step.leads_on, e.code) != step.leads_on.end()) {
      left = after_failure::success;
    }
    if (left == after_failure::success &&
        std::ranges::find(step.fails_on, e.code) != step.fails_on.end()) {
      left = after_failure::earlier_answer;
    }
    // An interrupted call that is made again is made through the seam, as the same call: the log
    // is the clean run's, with that call twice.
    if (!retry && step.retried && e.code == interrupted) {
      std::vector<std::string> expected(calls_.size());
      std::ranges::transform(calls_, expected.begin(), &call::line);
      expected[i] = failed_with(e.code);
      expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(i) + 1, calls_[i].line);
      EXPECT_EQ(logged, expected) << at << ": its retry is not the same call, through the seam";
    }
    if (left == after_failure::success) {
      EXPECT_EQ(result.status, 0) << at;
      EXPECT_EQ(result.error, "") << at;
      EXPECT_EQ(file("output.txt"), answer) << at;
      return;
    }
    EXPECT_EQ(result.status, 1) << at;
    // A missing input is named by its full path.
    const std::string named =
        step.file == input_txt && names_no_file(e.code) ? (dir() / input_txt).string() : step.file;
    EXPECT_EQ(result.error, "repdigit: " + named + ": " + system_words(e.code) + "\n") << at;
    const char* held = left == after_failure::earlier_answer ? earlier_answer.c_str()
                       : left == after_failure::answer       ? answer.c_str()
                                                             : "";
    EXPECT_EQ(file("output.txt"), held) << at;
  }

  // Asks the next run to pause after its ith call, counted from 0, until the test resumes it.
  fs::path pause_after(std::size_t i) const {
    fs::path marker = root_ / "paused";
    set_environment("REPDIGIT_PAUSE_AFTER", std::to_string(i + 1) + ":" + marker.string());
    return marker;
  }
  // Whether the run `started` has paused, as its `marker` shows, within the run's deadline.
  static bool paused(child& started, const fs::path& marker) {
    const auto end = std::chrono::steady_clock::now() + run_deadline;
    while (!fs::exists(marker) && started.running() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return fs::exists(marker);
  }
  // Lets a paused run go on. On Windows the marker cannot go while the run is still closing it.
  static void resume(const fs::path& marker) {
    const auto end = std::chrono::steady_clock::now() + run_deadline;
    std::error_code removal;
    while (!fs::remove(marker, removal) && removal && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The index of the first and of the last call of the step named `name`.
  std::size_t first_call_of(const std::string& name) const {
    std::size_t i = 0;
    while (i < calls_.size() && calls_[i].step != step_named(name)) ++i;
    return i;
  }
  std::size_t last_call_of(const std::string& name) const {
    std::size_t i = first_call_of(name);
    while (i + 1 < calls_.size() && calls_[i + 1].step == step_named(name)) ++i;
    return i;
  }

  // Where a call is the ith, counted from 0, the words that say so.
  std::string where(std::size_t i) const {
    return "call " + std::to_string(i + 1) + " of " + std::to_string(calls_.size()) + ", '" +
           calls_[i].line + "' (" + steps[calls_[i].step].name + ")";
  }

  // Runs the program in `dir()` paused after every call, where `act` is given the call just made,
  // as the log names it, before the run goes on.
  template <class Act>
  outcome run_acting_after_each_call(Act act) const {
    const fs::path log = root_ / "acted.txt";
    const fs::path marker = root_ / "paused";
    std::string every;
    for (int n = 1; n <= 400; ++n) every += std::to_string(n) + (n < 400 ? "," : ":");
    set_environment("REPDIGIT_CALL_LOG", log.string());
    set_environment("REPDIGIT_PAUSE_AFTER", every + marker.string());
    child started(program, dir());
    while (paused(started, marker)) {
      std::string last;
      std::ifstream listed(log);
      for (std::string line; std::getline(listed, line);) last = line;
      act(last);
      resume(marker);
    }
    set_environment("REPDIGIT_CALL_LOG", "");
    set_environment("REPDIGIT_PAUSE_AFTER", "");
    return checked(started.wait());
  }

  fs::path root_;
  std::vector<call> calls_;
};

TEST_F(CallSweep, EveryFailedCallIsReportedAndLosesNothing) {
  ASSERT_FALSE(calls_.empty());
  std::set<std::size_t> retry_failed;  // steps whose retry was failed
  std::set<std::string> met;           // the calls of the clean run
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    const run_step& step = steps[calls_[i].step];
    met.insert(calls_[i].name);
    EXPECT_NE(row_of(calls_[i].name), nullptr)
        << where(i) << ": no row of the table of calls names it";
    for (const injected_error& e : errors_of(calls_[i].name)) {
      expect_the_run_failed_at(i, e);
      // The retry of an interrupted call is a call like any other, and can fail too.
      if (step.retried && interrupted) {
        retry_failed.insert(calls_[i].step);
        expect_the_run_failed_at(i, e, true);
      }
    }
  }
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    EXPECT_TRUE(!steps[s].retried || !interrupted || retry_failed.contains(s))
        << "the step '" << steps[s].name << "' never had its retry failed";
  }
  // Every row is failed with its errors, here or where rows_met_elsewhere says.
  for (const platform::call_row* row : platform::calls::table) {
    EXPECT_TRUE(met.contains(row->name) || rows_met_elsewhere.contains(row->name))
        << "the row " << row->name << " is failed with its errors nowhere";
  }
}

// Another program renames a new file over output.txt while the run is paused after a call. On
// Windows no program can while the run holds output.txt open.
TEST_F(CallSweep, ANewFileInOutputsPlaceGetsTheAnswerUntilTheLastLook) {
  ASSERT_FALSE(calls_.empty());
  std::size_t last_look = 0;
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    if (steps[calls_[i].step].looks_at_output_name) last_look = i;
  }
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    fresh();
    write_file(root_ / "new.txt", theirs);
    const fs::path marker = pause_after(i);
    child started(program, dir());
    const std::string at = "replaced after " + where(i);
    EXPECT_TRUE(paused(started, marker)) << at << ": the run did not pause there";
    std::error_code error;
    fs::rename(root_ / "new.txt", dir() / "output.txt", error);
    resume(marker);
    const outcome result = checked(started.wait());
    EXPECT_EQ(result.status, 0) << at;
    EXPECT_EQ(result.error, "") << at;
#ifdef _WIN32
    // From the open that succeeds, the step's last, to the close.
    const bool held_open =
        i >= last_call_of("open output.txt") && i < last_call_of("close output.txt");
    EXPECT_EQ(static_cast<bool>(error), held_open)
        << at << ": the rename " << (error ? "failed" : "went through");
    if (error) {
      EXPECT_EQ(file("output.txt"), answer) << at;
      continue;
    }
#else
    EXPECT_FALSE(error) << at << ": " << error.message();
#endif
    EXPECT_EQ(file("output.txt"), i < last_look ? answer : theirs) << at;
  }
}

// A missing input.txt that another program saves after the run found it missing, and deletes
// again after each look at its name: the run says that input.txt kept being replaced, and leaves
// the earlier answer.
TEST_F(CallSweep, AnInputThatKeepsComingAndGoingIsNamed) {
#ifdef _WIN32
  const std::string saved_after = "FindFirstFileW input.txt";  // the look at whether it is a link
  const std::string deleted_after = "CloseHandle input.txt";   // the end of a look at its name
#else
  const std::string saved_after = "lstat input.txt";
  const std::string deleted_after = "stat input.txt";
#endif
  fresh();
  fs::remove(dir() / "input.txt");
  int saved = 0;
  const outcome result = run_acting_after_each_call([&](const std::string& last) {
    if (last == saved_after) {
      write_file(dir() / "input.txt", "12");
      ++saved;
    }
    if (last == deleted_after) fs::remove(dir() / "input.txt");
  });
  EXPECT_EQ(saved, 5);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error,
            "repdigit: input.txt: kept being replaced by another file while this run worked\n");
  EXPECT_EQ(file("output.txt"), earlier_answer);
}

// input.txt a folder, which is no input, and a file saved in its place once the run has looked at
// whether input.txt is a link: the run reads that file.
TEST_F(CallSweep, AFileSavedInPlaceOfAFolderIsRead) {
#ifdef _WIN32
  const std::string saved_after = "FindFirstFileW input.txt";
#else
  const std::string saved_after = "lstat input.txt";
#endif
  fresh();
  fs::remove(dir() / "input.txt");
  fs::create_directory(dir() / "input.txt");
  bool saved = false;
  const outcome result = run_acting_after_each_call([&](const std::string& last) {
    if (last != saved_after || saved) return;
    fs::remove(dir() / "input.txt");
    write_file(dir() / "input.txt", "7");
    saved = true;
  });
  EXPECT_TRUE(saved) << "the run never looked at whether input.txt is a link";
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(file("output.txt"), "7 1\r\n");
}

#ifndef _WIN32
// input.txt saved anew, and answered by another run, while a run is paused after any of its calls:
// the last answer in output.txt is the new input's, as though the runs had taken turns. A Windows
// program cannot rename over input.txt while the run holds it: tests/wine_surroundings.sh does.
TEST_F(CallSweep, AnInputSavedAnewIsAnsweredLast) {
  ASSERT_FALSE(calls_.empty());
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    fresh();
    write_file(root_ / "new.txt", "7");
    const fs::path marker = pause_after(i);
    child started(program, dir());
    const std::string at = "saved after " + where(i);
    EXPECT_TRUE(paused(started, marker)) << at << ": the run did not pause there";
    set_environment("REPDIGIT_PAUSE_AFTER", "");
    fs::rename(root_ / "new.txt", dir() / "input.txt");
    // The other run answers first, but where the paused run holds the lock, which it waits for.
    const bool locked =
        i >= last_call_of("lock output.txt") && i < last_call_of("close output.txt");
    child other(program, dir());
    std::optional<outcome> other_result;
    if (!locked) other_result = checked(other.wait());
    resume(marker);
    const outcome result = checked(started.wait());
    if (locked) other_result = checked(other.wait());
    EXPECT_EQ(result.status, 0) << at << ": " << result.error;
    EXPECT_EQ(other_result->status, 0) << at << ": " << other_result->error;
    EXPECT_EQ(file("output.txt"), "7 1\r\n") << at;
  }
}
#endif

#ifndef _WIN32
// input.txt deleted, or made a folder, once the run has opened it and looked at its name: the run
// does not answer what no name holds any more, but reads the name anew, says what it found there,
// and empties output.txt. A Windows program cannot replace input.txt while the run holds it.
TEST_F(CallSweep, AnInputGoneAfterALookIsReadAnew) {
  const struct {
    const char* what;
    bool folder;
    std::string message;
  } cases[] = {
      {"deleted", false,
       "repdigit: " + (dir() / "input.txt").string() + ": " + system_words(no_such_file) + "\n"},
      {"made a folder", true, "repdigit: input.txt: " + folder_words + "\n"},
  };
  for (const auto& c : cases) {
    fresh();
    bool replaced = false;
    const outcome result = run_acting_after_each_call([&](const std::string& last) {
      if (last != "stat input.txt" || replaced) return;
      fs::remove(dir() / "input.txt");
      if (c.folder) fs::create_directory(dir() / "input.txt");
      replaced = true;
    });
    EXPECT_TRUE(replaced) << c.what;
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_EQ(result.error, c.message) << c.what;
    EXPECT_EQ(file("output.txt"), "") << c.what;
  }
}

// While a run is paused after any of its calls, another program saves output.txt anew and writes
// 7 into input.txt in place (echo 7 > input.txt, which changes no name), and another run answers
// it. Where the paused run read 12 before, it reads input.txt anew as it opens output.txt anew:
// the last answer in output.txt is always 7's.
TEST_F(CallSweep, AnInputWrittenInPlaceIsAnsweredLast) {
  ASSERT_FALSE(calls_.empty());
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    fresh();
    const fs::path marker = pause_after(i);
    child started(program, dir());
    const std::string at = "written in place after " + where(i);
    EXPECT_TRUE(paused(started, marker)) << at << ": the run did not pause there";
    set_environment("REPDIGIT_PAUSE_AFTER", "");
    write_file(root_ / "saved.txt", theirs);
    fs::rename(root_ / "saved.txt", dir() / "output.txt");
    write_file(dir() / "input.txt", "7");
    // The paused run holds no lock on the new output.txt, so the other run does not wait.
    const outcome other = checked(run(program, dir()));
    resume(marker);
    const outcome result = checked(started.wait());
    EXPECT_EQ(result.status, 0) << at << ": " << result.error;
    EXPECT_EQ(other.status, 0) << at << ": " << other.error;
    EXPECT_EQ(file("output.txt"), "7 1\r\n") << at;
  }
}
#endif

#ifndef _WIN32
// input.txt saved anew by another program while a run is paused after any of its calls up to its
// write, and no other run: the run still answers the new input.txt, since it looks at both names
// once its answer is written.
TEST_F(CallSweep, AnInputSavedAnewUpToTheWriteIsAnswered) {
  ASSERT_FALSE(calls_.empty());
  for (std::size_t i = 0; i <= last_call_of("write output.txt"); ++i) {
    fresh();
    write_file(root_ / "new.txt", "7");
    const fs::path marker = pause_after(i);
    child started(program, dir());
    const std::string at = "saved after " + where(i);
    EXPECT_TRUE(paused(started, marker)) << at << ": the run did not pause there";
    set_environment("REPDIGIT_PAUSE_AFTER", "");
    fs::rename(root_ / "new.txt", dir() / "input.txt");
    resume(marker);
    const outcome result = checked(started.wait());
    EXPECT_EQ(result.status, 0) << at << ": " << result.error;
    EXPECT_EQ(file("output.txt"), "7 1\r\n") << at;
  }
}
#endif

// The message for a missing input.txt names its full path; where the current directory cannot be
// had, it names input.txt alone.
TEST_F(CallSweep, AMissingInputIsNamedAloneWhereTheDirectoryCannotBeHad) {
  const fs::path log = root_ / "missing.txt";
  set_environment("REPDIGIT_CALL_LOG", log.string());
  fresh();
  fs::remove(dir() / "input.txt");
  const outcome missing = checked(run(program, dir()));
  set_environment("REPDIGIT_CALL_LOG", "");
  EXPECT_EQ(missing.error, "repdigit: " + (dir() / "input.txt").string() + ": " +
                               system_words(no_such_file) + "\n");
  std::ifstream listed(log);
  std::size_t at = 0;
  for (std::string line; std::getline(listed, line) && line != directory_call + " .";) ++at;
  ASSERT_TRUE(listed) << "no call for the current directory";
  for (const injected_error& e : errors_of(directory_call)) {
    set_environment("REPDIGIT_FAIL_CALL", std::to_string(at + 1) + ":" + std::to_string(e.code));
    fresh();
    fs::remove(dir() / "input.txt");
    const outcome unnamed = checked(run(program, dir()));
    EXPECT_EQ(unnamed.status, 1) << e.code;
    // A buffer too small for the directory is made larger, and the path is had.
    const std::string name = e.code == too_small ? (dir() / "input.txt").string() : "input.txt";
    EXPECT_EQ(unnamed.error, "repdigit: " + name + ": " + system_words(no_such_file) + "\n")
        << e.code;
  }
}

// Without input.txt, the run looks at whether its name is a link before it opens output.txt: each
// call of that look failed with each error of its row ends the run, with the earlier answer kept,
// and a failure that says that the name leads nowhere is a missing input.txt, as it is.
#ifndef _WIN32
// input.txt a named pipe that holds 12 and a line end, its writer's end held open by the test: the
// run waits for the writer only once it has opened and emptied output.txt, and each error of that
// wait fails the run there, output.txt emptied; an interrupted wait is made again.
TEST_F(CallSweep, EveryFailedWaitForAPipeIsReported) {
  const auto fresh_pipe = [this] {
    fs::remove_all(dir());
    fs::create_directories(dir());
    write_file(dir() / "output.txt", earlier_answer);
    const fs::path pipe = dir() / "input.txt";
    EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int ends = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(::write(ends, "12\n", 3), 3);
    return ends;
  };
  const fs::path log = root_ / "pipe.txt";
  set_environment("REPDIGIT_CALL_LOG", log.string());
  int ends = fresh_pipe();
  const outcome clean = checked(run(program, dir()));
  (void)::close(ends);
  set_environment("REPDIGIT_CALL_LOG", "");
  EXPECT_EQ(clean.status, 0) << clean.error;
  std::size_t at = 0;
  std::ifstream listed(log);
  for (std::string line; std::getline(listed, line) && line != "poll input.txt";) ++at;
  ASSERT_TRUE(listed) << "the run did not wait for the pipe's writer";
  for (const injected_error& e : errors_of("poll")) {
    const std::string where = "the wait failed with " + std::to_string(e.code);
    set_environment("REPDIGIT_FAIL_CALL", std::to_string(at + 1) + ":" + std::to_string(e.code));
    ends = fresh_pipe();
    const outcome result = checked(run(program, dir()));
    (void)::close(ends);
    set_environment("REPDIGIT_FAIL_CALL", "");
    if (e.code == EINTR) {
      EXPECT_EQ(result.status, 0) << where << ": " << result.error;
      EXPECT_EQ(file("output.txt"), answer) << where;
      continue;
    }
    EXPECT_EQ(result.status, 1) << where;
    EXPECT_EQ(result.error, "repdigit: input.txt: " + system_words(e.code) + "\n") << where;
    EXPECT_EQ(file("output.txt"), "") << where;
  }
}
#endif

TEST_F(CallSweep, EveryFailedLookAtAMissingInputIsReported) {
#ifdef _WIN32
  const std::set<std::string> look = {"FindFirstFileW"};
  // Wine gives no entry for a link whose target is missing: NO_MORE_FILES is such a link.
  const std::set<unsigned long> no_failure = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
                                              ERROR_NO_MORE_FILES};
#else
  const std::set<std::string> look = {"lstat"};
  const std::set<unsigned long> no_failure = {ENOENT, ENOTDIR};
#endif
  const fs::path log = root_ / "look.txt";
  set_environment("REPDIGIT_CALL_LOG", log.string());
  fresh();
  fs::remove(dir() / "input.txt");
  (void)checked(run(program, dir()));
  set_environment("REPDIGIT_CALL_LOG", "");
  std::vector<std::string> calls;
  std::ifstream listed(log);
  for (std::string line; std::getline(listed, line);) calls.push_back(line);
  const std::string missing =
      "repdigit: " + (dir() / "input.txt").string() + ": " + system_words(no_such_file) + "\n";
  std::set<std::string> failed;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string name = calls[i].substr(0, calls[i].find(' '));
    if (!look.contains(name)) continue;
    failed.insert(name);
    for (const injected_error& e : errors_of(name)) {
      const std::string at = "call " + std::to_string(i + 1) + ", '" + calls[i] +
                             "', failed with " + std::to_string(e.code);
      set_environment("REPDIGIT_FAIL_CALL", std::to_string(i + 1) + ":" + std::to_string(e.code));
      fresh();
      fs::remove(dir() / "input.txt");
      const outcome result = checked(run(program, dir()));
      set_environment("REPDIGIT_FAIL_CALL", "");
      EXPECT_EQ(result.status, 1) << at;
      EXPECT_FALSE(fs::exists(dir() / "input.txt")) << at;
      if (no_failure.contains(e.code)) {
        EXPECT_EQ(result.error, missing) << at;
        continue;
      }
      EXPECT_EQ(result.error, "repdigit: input.txt: " + system_words(e.code) + "\n") << at;
      EXPECT_EQ(file("output.txt"), earlier_answer) << at;
    }
  }
  EXPECT_EQ(failed, look);
}

#ifndef _WIN32
// A standard stream closed at the start, and the null device that should take its place cannot be
// opened: the run ends there, with the reason on standard error where that is open, and never
// opens output.txt, which could otherwise take descriptor 2 and receive the message.
struct closed_at_start {
  std::vector<int> closed;
  bool input_present = true;
};
const closed_at_start start_cases[] = {
    {{0}}, {{1}}, {{2}}, {{0, 1, 2}}, {{0}, false}, {{2}, false}, {{1, 2}, false},
};

TEST_F(CallSweep, AFailedStartEndsTheRunWithItsReason) {
  for (const closed_at_start& c : start_cases) {
    const std::string surroundings_are =
        "closed " + testing::PrintToString(c.closed) + (c.input_present ? "" : ", no input");
    const auto start = [&] {
      fresh();
      if (!c.input_present) fs::remove(dir() / "input.txt");
      return checked(run(program, dir(), {.closed = c.closed}));
    };
    const fs::path log = root_ / "start.txt";
    set_environment("REPDIGIT_CALL_LOG", log.string());
    (void)start();
    set_environment("REPDIGIT_CALL_LOG", "");
    std::vector<std::size_t> null_opens;  // counted from 1
    std::ifstream listed(log);
    std::size_t n = 0;
    for (std::string line; std::getline(listed, line);) {
      if (++n, line == "open /dev/null") null_opens.push_back(n);
    }
    EXPECT_EQ(null_opens.size(), c.closed.size()) << surroundings_are;
    const bool error_closed = std::ranges::find(c.closed, 2) != c.closed.end();
    for (const std::size_t at : null_opens) {
      for (const injected_error& e : every_call) {
        set_environment("REPDIGIT_FAIL_CALL", std::to_string(at) + ":" + std::to_string(e.code));
        const outcome result = start();
        const std::string where = surroundings_are + ", call " + std::to_string(at) +
                                  " (open /dev/null) failed with " + std::to_string(e.code);
        EXPECT_EQ(result.status, 1) << where;
        EXPECT_EQ(result.error,
                  error_closed ? "" : "repdigit: /dev/null: " + system_words(e.code) + "\n")
            << where;
        EXPECT_EQ(file("output.txt"), earlier_answer) << where;
        EXPECT_EQ(file("input.txt"),
                  c.input_present ? std::optional<std::string>("12") : std::nullopt)
            << where;
      }
    }
    set_environment("REPDIGIT_FAIL_CALL", "");
  }
}
#endif

#ifdef _WIN32
// Where the system's text for a code cannot be had, the message names the code by its number.
TEST_F(CallSweep, AFailedMessageIsNamedByItsNumber) {
  const fs::path log = root_ / "message.txt";
  set_environment("REPDIGIT_CALL_LOG", log.string());
  fresh();
  fs::remove(dir() / "input.txt");
  (void)checked(run(program, dir()));
  set_environment("REPDIGIT_CALL_LOG", "");
  const std::string asked = "FormatMessageW " + std::to_string(no_such_file);
  std::ifstream listed(log);
  std::size_t at = 0;
  for (std::string line; std::getline(listed, line) && line != asked;) ++at;
  ASSERT_TRUE(listed) << "the run never asked for the words of " << no_such_file;
  for (const injected_error& e : errors_of("FormatMessageW")) {
    set_environment("REPDIGIT_FAIL_CALL", std::to_string(at + 1) + ":" + std::to_string(e.code));
    fresh();
    fs::remove(dir() / "input.txt");
    const outcome result = checked(run(program, dir()));
    EXPECT_EQ(result.status, 1) << e.code;
    EXPECT_EQ(result.error, "repdigit: " + (dir() / "input.txt").string() + ": Windows error " +
                                std::to_string(no_such_file) + "\n")
        << e.code;
  }
}

// No file is opened to be deleted when it is closed, nor with the right to delete it, however the
// source spells the flags: the seam logs each CreateFileW's access and flags as the call gets them,
// in runs that reach every open of the program's.
TEST_F(CallSweep, NoFileIsOpenedToBeDeleted) {
  const fs::path log = root_ / "opens.txt";
  const std::vector<std::pair<std::string, std::function<void()>>> runs = {
      {"a clean run", [] {}},
      {"a missing input", [this] { fs::remove(dir() / "input.txt"); }},
      {"an input that is a folder",
       [this] {
         fs::remove(dir() / "input.txt");
         fs::create_directory(dir() / "input.txt");
       }},
      {"an output that is a folder",
       [this] {
         fs::remove(dir() / "output.txt");
         fs::create_directory(dir() / "output.txt");
       }},
      {"files without indexes", [] { set_environment("REPDIGIT_INDEX_ZERO", "1"); }},
  };
  for (const auto& [surroundings, arrange] : runs) {
    fresh();
    arrange();
    set_environment("REPDIGIT_OPEN_LOG", log.string());
    (void)checked(run(program, dir()));
    set_environment("REPDIGIT_OPEN_LOG", "");
    set_environment("REPDIGIT_INDEX_ZERO", "");
    std::ifstream listed(log);
    int opens = 0;
    for (std::string name; listed >> name;) {
      unsigned long access = 0;
      unsigned long sharing = 0;
      unsigned long disposition = 0;
      unsigned long flags = 0;
      listed >> std::hex >> access >> sharing >> disposition >> flags >> std::dec;
      ++opens;
      const bool may_delete = (access & DELETE) != 0;
      const bool deletes_at_close = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
      EXPECT_FALSE(may_delete) << surroundings << ": " << name << " opened with DELETE";
      EXPECT_FALSE(deletes_at_close)
          << surroundings << ": " << name << " opened to be deleted when closed";
    }
    EXPECT_GT(opens, 1) << surroundings << ": the seam logged no open";
  }
}

// Where a file system gives no file index, each identity takes the file's full path, which a clean
// run under wine never asks for: those calls follow the steps too, and each that fails fails the
// run as its step says, rather than leaving a path that is empty, by which two names of one file
// would be two files.
TEST_F(CallSweep, WithoutFileIndexesEveryFailedCallIsReported) {
  ASSERT_FALSE(calls_.empty());
  std::set<std::string> with_indexes;
  for (const call& c : calls_) with_indexes.insert(c.name);
  set_environment("REPDIGIT_INDEX_ZERO", "1");
  calls_ = clean_run();
  ASSERT_FALSE(calls_.empty());
  std::set<std::string> only_without;
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    if (with_indexes.contains(calls_[i].name)) continue;
    only_without.insert(calls_[i].name);
    for (const injected_error& e : errors_of(calls_[i].name)) expect_the_run_failed_at(i, e);
  }
  EXPECT_EQ(only_without, std::set<std::string>{"GetFinalPathNameByHandleW"});
}

// No Windows program can rename a file over input.txt, nor input.txt away, while the run holds it
// open; once the run has closed it, either can.
TEST_F(CallSweep, NoWindowsProgramRenamesTheInputWhileTheRunHoldsIt) {
  ASSERT_FALSE(calls_.empty());
  for (const std::size_t i : {last_call_of("open input.txt"), last_call_of("read input.txt"),
                              last_call_of("close input.txt")}) {
    fresh();
    write_file(root_ / "new.txt", theirs);
    const fs::path marker = pause_after(i);
    child started(program, dir());
    const std::string at = "renamed after " + where(i);
    EXPECT_TRUE(paused(started, marker)) << at << ": the run did not pause there";
    std::error_code over;
    fs::rename(root_ / "new.txt", dir() / "input.txt", over);
    std::error_code away;
    fs::rename(dir() / "input.txt", root_ / "away.txt", away);
    resume(marker);
    const outcome result = checked(started.wait());
    const bool held = i < last_call_of("close input.txt");
    EXPECT_EQ(static_cast<bool>(over), held)
        << at << ": the rename over input.txt " << (over ? "failed" : "went through");
    EXPECT_EQ(static_cast<bool>(away), held)
        << at << ": the rename of input.txt " << (away ? "failed" : "went through");
    EXPECT_EQ(result.status, 0) << at << ": " << result.error;
    EXPECT_EQ(file("output.txt"), answer) << at;
  }
}

// Wine calls a handle invalid once a program outside wine has deleted its file: the file is then
// gone, as a deleted name is, and output.txt is opened anew.
TEST_F(CallSweep, AFileDeletedUnderItsHandleIsGone) {
  ASSERT_FALSE(calls_.empty());
  const std::set<std::size_t> gone_is_no_failure = {
      step_named("identify output.txt"),
      step_named("look up input.txt's name"),
      step_named("look up output.txt's name"),
      step_named("look up input.txt's name again"),
      step_named("look up output.txt's name again"),
      step_named("look up input.txt's name after the write")};
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i].name != "GetFileInformationByHandle" ||
        !gone_is_no_failure.contains(calls_[i].step)) {
      continue;
    }
    set_environment("REPDIGIT_FAIL_CALL",
                    std::to_string(i + 1) + ":" + std::to_string(ERROR_INVALID_HANDLE));
    const outcome result = run_fresh();
    EXPECT_EQ(result.status, 0) << where(i) << ": " << result.error;
    EXPECT_EQ(file("output.txt"), answer) << where(i);
  }
}
#endif

// With an argument the run makes no call to the system but to write its answer, so it opens no
// file.
TEST_F(CallSweep, AnArgumentIsAnsweredWithoutACall) {
  const fs::path log = root_ / "arguments.txt";
  set_environment("REPDIGIT_CALL_LOG", log.string());
  fresh();
  for (const char* argument : {"--help", "--version", "5"}) {
    fs::remove(log);
    const outcome result = checked(run(program, dir(), {.arguments = {argument}}));
    EXPECT_EQ(result.status, argument[0] == '-' ? 0 : 2) << argument;
    std::ifstream listed(log);
    for (std::string line; std::getline(listed, line);) {
      EXPECT_TRUE(line.ends_with(" " + standard_output) || line.ends_with(" standard error"))
          << argument << ": " << line;
    }
  }
}

#ifndef _WIN32
// The program removes no name. Each of these runs is paused after each of its calls in turn while
// another program acts, and every file that held data must keep it. Windows programs cannot make
// the links: tests/wine_surroundings.sh plays the same under wine.
class NothingIsDeleted : public CallSweep {
 protected:
  // The calls of a run in the folder that `arrange` lays out, as the log names them.
  template <class Arrange>
  std::vector<std::string> calls_of(Arrange arrange) const {
    const fs::path log = root_ / "arranged.txt";
    set_environment("REPDIGIT_CALL_LOG", log.string());
    arrange();
    (void)checked(run(program, dir()));
    set_environment("REPDIGIT_CALL_LOG", "");
    std::vector<std::string> calls;
    std::ifstream listed(log);
    for (std::string line; std::getline(listed, line);) calls.push_back(line);
    EXPECT_FALSE(calls.empty());
    return calls;
  }

  // input.txt a symbolic link to output.txt, which is not there.
  void input_a_link_to_a_missing_output() const {
    fresh();
    fs::remove(dir() / "input.txt");
    fs::remove(dir() / "output.txt");
    fs::create_symlink("output.txt", dir() / "input.txt");
  }

  // Starts a run paused after the calls `after` (counted from 1), and hands each pause in turn to
  // `act`; returns the run's outcome.
  template <class Act>
  outcome paused_run(const std::vector<std::size_t>& after, const std::string& at, Act act) const {
    const fs::path marker = root_ / "paused";
    std::string calls;
    for (const std::size_t n : after) {
      if (!calls.empty()) calls += ',';
      calls += std::to_string(n);
    }
    set_environment("REPDIGIT_PAUSE_AFTER", calls + ":" + marker.string());
    child started(program, dir());
    for (std::size_t pause = 0; pause < after.size(); ++pause) {
      EXPECT_TRUE(paused(started, marker))
          << at << ": the run did not pause after call " << after[pause];
      act(pause);
      resume(marker);
    }
    set_environment("REPDIGIT_PAUSE_AFTER", "");
    return checked(started.wait());
  }

  const std::string users = "the user's own data\n";
};

// input.txt a link to a missing output.txt: nothing is made, and a file that another program
// renames onto output.txt meanwhile keeps what it holds.
TEST_F(NothingIsDeleted, AUsersFileRenamedOntoTheOutputOfALinkedInput) {
  const std::vector<std::string> calls = calls_of([this] { input_a_link_to_a_missing_output(); });
  EXPECT_FALSE(fs::exists(dir() / "output.txt")) << "the run made the file that input.txt leads to";
  for (std::size_t i = 1; i <= calls.size(); ++i) {
    input_a_link_to_a_missing_output();
    write_file(root_ / "users.txt", users);
    const std::string at = "renamed after call " + std::to_string(i) + ", '" + calls[i - 1] + "'";
    const outcome result = paused_run(
        {i}, at, [&](std::size_t) { fs::rename(root_ / "users.txt", dir() / "output.txt"); });
    EXPECT_EQ(result.status, 1) << at;
    EXPECT_EQ(file("output.txt"), users) << at;
    EXPECT_TRUE(fs::is_symlink(dir() / "input.txt")) << at;
  }
}

// input.txt a link to a missing output.txt, and each call of the run failed in turn: the run
// fails, and makes nothing.
TEST_F(NothingIsDeleted, EveryFailedCallOfALinkedInputMakesNothing) {
  const std::vector<std::string> calls = calls_of([this] { input_a_link_to_a_missing_output(); });
  for (std::size_t i = 1; i <= calls.size(); ++i) {
    for (const injected_error& e : every_call) {
      input_a_link_to_a_missing_output();
      const std::string at = "call " + std::to_string(i) + ", '" + calls[i - 1] +
                             "', failed with " + std::to_string(e.code);
      set_environment("REPDIGIT_FAIL_CALL", std::to_string(i) + ":" + std::to_string(e.code));
      const outcome result = checked(run(program, dir()));
      set_environment("REPDIGIT_FAIL_CALL", "");
      EXPECT_EQ(result.status, 1) << at;
      EXPECT_FALSE(fs::exists(dir() / "output.txt")) << at;
    }
  }
}

// input.txt a link to a missing output.txt, and while the run is paused another run answers a
// new input.txt: that answer stays, and the paused run either reads the new input too or reports
// the input that it found missing.
TEST_F(NothingIsDeleted, AnotherRunsAnswerToANewInput) {
  const std::vector<std::string> calls = calls_of([this] { input_a_link_to_a_missing_output(); });
  for (std::size_t i = 1; i <= calls.size(); ++i) {
    input_a_link_to_a_missing_output();
    const std::string at = "answered after call " + std::to_string(i) + ", '" + calls[i - 1] + "'";
    const outcome result = paused_run({i}, at, [&](std::size_t) {
      set_environment("REPDIGIT_PAUSE_AFTER", "");
      fs::remove(dir() / "input.txt");
      write_file(dir() / "input.txt", "12");
      const outcome other = checked(run(program, dir()));
      EXPECT_EQ(other.status, 0) << at << ": " << other.error;
    });
    EXPECT_EQ(file("output.txt"), answer) << at;
    EXPECT_EQ(file("input.txt"), "12") << at;
    const std::string missing =
        "repdigit: " + (dir() / "input.txt").string() + ": " + system_words(no_such_file) + "\n";
    EXPECT_TRUE((result.status == 0 && result.error.empty()) ||
                (result.status == 1 && result.error == missing))
        << at << ": status " << result.status << ", " << result.error;
  }
}

// input.txt deleted once the run has opened it, and output.txt made a link to its name: the run
// makes input.txt through the link, refuses it as the input's file, and leaves it; a file that
// the user saves as input.txt after any later call keeps what it holds.
TEST_F(NothingIsDeleted, AUsersInputSavedOverTheFileThatTheRunMade) {
  ASSERT_FALSE(calls_.empty());
  const std::size_t opened = first_call_of("open input.txt") + 1;
  const auto relink = [this] {
    fs::remove(dir() / "input.txt");
    fs::remove(dir() / "output.txt");
    fs::create_symlink("input.txt", dir() / "output.txt");
  };
  fresh();
  const outcome refused = paused_run({opened}, "relinked", [&](std::size_t) { relink(); });
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.error, "repdigit: output.txt: is the same file as input.txt\n");
  EXPECT_EQ(file("input.txt"), "");
  EXPECT_TRUE(fs::is_symlink(dir() / "output.txt"));
  const std::size_t later_calls = 6;  // the refusal's calls, and a few more than it makes
  for (std::size_t i = opened + 1; i <= opened + later_calls; ++i) {
    fresh();
    write_file(root_ / "users.txt", users);
    const std::string at = "saved after call " + std::to_string(i);
    const outcome result = paused_run({opened, i}, at, [&](std::size_t pause) {
      if (pause == 0) {
        relink();
      } else {
        fs::rename(root_ / "users.txt", dir() / "input.txt");
      }
    });
    EXPECT_EQ(result.status, 1) << at;
    EXPECT_EQ(file("input.txt"), users) << at;
  }
}
#endif

}  // namespace
}  // namespace repdigit::test
