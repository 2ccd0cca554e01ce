// Fails each call that the program makes to the system in turn, through the seam that its test
// build has (tests/fault_injection.cpp), on every platform the tests run on, Windows under wine
// included, and checks what the program promises: a failure from the open of input.txt to the
// close of output.txt fails the run, with status 1 and one line that names the file and gives the
// system's reason, and leaves output.txt as that call's place in the run leaves it: the earlier
// answer up to the cut, the cut itself included; empty from there to the close (a failed open of
// input.txt is reported after the cut, as a missing one is); the answer where the close failed.
// The calls before and after those, and the few whose failure the program meets another way,
// leave the run its success.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "harness.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace repdigit::test {
namespace {

// Always the build's own: only the test build has the seam.
const fs::path program = fs::absolute(REPDIGIT_PROGRAM);

const std::string earlier_answer = "an earlier answer\r\n";
const std::string answer = "4 3\r\n";

// The errors that each call is failed with, and the errno value that the program reports them
// by. Windows errors are given as Windows gives them; the C run time's own calls report them as
// its _dosmaperr does.
struct injected_error {
  unsigned long code;
  int reported;
};
#ifdef _WIN32
const injected_error errors[] = {{ERROR_ACCESS_DENIED, EACCES}, {ERROR_DISK_FULL, ENOSPC}};
// Calls whose failure the program meets another way: the 64-bit file index stands in for the
// 128-bit id, the close lets go of a lock that the unlock could not, and a handle opened only to
// ask for a file's identity has done its work.
const std::set<std::string> met_another_way = {"GetFileInformationByHandleEx", "UnlockFileEx",
                                               "CloseHandle"};
#else
const injected_error errors[] = {{EIO, EIO}, {ENOSPC, ENOSPC}};
const std::set<std::string> met_another_way = {};
#endif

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

// Where the steps that the promises rest on stand among the calls of a clean run.
struct steps {
  std::size_t open_input;
  std::size_t cut;
  std::size_t close_output;
};

// The index of each call named one of `names`.
std::vector<std::size_t> calls_named(const std::vector<std::string>& calls,
                                     const std::set<std::string>& names) {
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (names.contains(calls[i])) found.push_back(i);
  }
  return found;
}

class CallSweep : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::current_path() / "runs" / "call-sweep";
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    set_environment("REPDIGIT_FAIL_CALL", "");
    set_environment("REPDIGIT_CALL_LOG", "");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // A run in a fresh directory, where input.txt holds 12, with no line end, so that the program
  // reads twice, and output.txt an earlier answer.
  outcome run_fresh() const {
    const fs::path dir = root_ / "run";
    fs::remove_all(dir);
    fs::create_directories(dir);
    write_file(dir / "input.txt", "12");
    write_file(dir / "output.txt", earlier_answer);
    outcome result = run(program, dir);
    EXPECT_EQ(result.not_started, "") << "the run could not be started";
    EXPECT_TRUE(result.in_time) << "the run did not end within its deadline";
    return result;
  }
  std::optional<std::string> file(const char* name) const {
    return read_file(root_ / "run" / name);
  }

  fs::path root_;
};

TEST_F(CallSweep, EveryFailedCallIsReportedAndLosesNothing) {
  const fs::path log = root_ / "calls.txt";
  set_environment("REPDIGIT_CALL_LOG", log.string());
  const outcome clean = run_fresh();
  ASSERT_EQ(clean.status, 0) << clean.error;
  ASSERT_EQ(file("output.txt"), answer);
  std::vector<std::string> calls;
  std::ifstream listed(log);
  for (std::string line; std::getline(listed, line);) calls.push_back(line);
  set_environment("REPDIGIT_CALL_LOG", "");

  const auto opens = calls_named(calls, {"open", "_open"});
  const auto cuts = calls_named(calls, {"ftruncate", "SetEndOfFile"});
  const auto closes = calls_named(calls, {"close", "_close"});
  ASSERT_FALSE(opens.empty()) << "no open among the calls";
  ASSERT_EQ(cuts.size(), 1u) << "not one cut among the calls";
  ASSERT_EQ(closes.size(), 2u) << "not two closes among the calls";
  // input.txt is opened first and closed last.
  const steps at{opens.front(), cuts.front(), closes.front()};
  ASSERT_LT(at.open_input, at.cut);
  ASSERT_LT(at.cut, at.close_output);

  const auto left_after = [&at](std::size_t i) {
    if (i == at.open_input) return std::string();
    if (i <= at.cut) return earlier_answer;
    return i < at.close_output ? std::string() : answer;
  };

  for (std::size_t i = 0; i < calls.size(); ++i) {
    for (const injected_error& e : errors) {
      set_environment("REPDIGIT_FAIL_CALL", std::to_string(i + 1) + ":" + std::to_string(e.code));
      const outcome result = run_fresh();
      const std::string where = "call " + std::to_string(i + 1) + " of " +
                                std::to_string(calls.size()) + ", " + calls[i] + ", failed with " +
                                std::to_string(e.code);
      EXPECT_EQ(file("input.txt"), "12") << where;
      const bool fails_the_run =
          i >= at.open_input && i <= at.close_output && !met_another_way.contains(calls[i]);
      if (!fails_the_run) {
        EXPECT_EQ(result.status, 0) << where;
        EXPECT_EQ(result.error, "") << where;
        EXPECT_EQ(file("output.txt"), answer) << where;
        continue;
      }
      const std::string reason = std::string(": ") + std::strerror(e.reported) + "\n";
      EXPECT_EQ(result.status, 1) << where;
      EXPECT_TRUE(result.error == "repdigit: input.txt" + reason ||
                  result.error == "repdigit: output.txt" + reason)
          << where << ": not one line naming the file and giving the reason: " << result.error;
      EXPECT_EQ(file("output.txt"), left_after(i)) << where;
    }
  }
}

}  // namespace
}  // namespace repdigit::test
