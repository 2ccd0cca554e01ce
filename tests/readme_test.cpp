// The README's own examples, run as a user runs them: each row of its tables of what input.txt
// gives, and each message of its list, made to happen. The rows stay where users read them; this
// reads them from README.md, so that no row and no message can drift from what the program does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "number.h"
#include "run_folder.h"
#include "search.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace repdigit::test {
namespace {

// One claim of a table: this input.txt leaves this output.txt.
struct example {
  std::size_t line = 0;  // in README.md, counted from 1
  std::string input;
  std::string output;
  bool operator==(const example&) const = default;
};
void PrintTo(const example& e, std::ostream* os) {
  *os << "README.md:" << e.line << ": " << testing::PrintToString(e.input);
}

// One message of the list after **Exit status**.
struct listed_message {
  std::size_t line = 0;
  std::string text;  // without its line end
  bool operator==(const listed_message&) const = default;
};
void PrintTo(const listed_message& m, std::ostream* os) {
  *os << "README.md:" << m.line << ": " << m.text;
}

struct readme {
  fs::path path;  // the file read
  std::vector<example> examples;
  std::vector<listed_message> messages;
  std::vector<std::string> problems;  // what could not be read, each with its line
  bool found_input_table = false;
  std::size_t lines = 0;
};

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// The cells of a table's row, "| a | b |", trimmed; none for a line that is no row.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> row;
  if (!line.starts_with('|')) return row;
  std::size_t from = 1;
  for (std::size_t bar = 0; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
    row.push_back(trimmed(std::string_view(line).substr(from, bar - from)));
  }
  return row;
}

// The code spans of a cell, "`12abc`, `12 34`"; a cell without any is its own text.
std::vector<std::string> code_spans(const std::string& cell) {
  std::vector<std::string> spans;
  for (std::size_t open = 0; (open = cell.find('`', open)) != std::string::npos;) {
    const std::size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    spans.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  if (spans.empty() && !cell.empty()) spans.push_back(cell);
  return spans;
}

// A text of the input table, where `\0` stands for a NUL byte, as the README says.
std::string with_nuls(std::string_view spelt) {
  std::string text;
  for (std::size_t at = 0; at < spelt.size(); ++at) {
    const bool nul = spelt.substr(at).starts_with("\\0");
    text += nul ? '\0' : spelt[at];
    if (nul) ++at;
  }
  return text;
}

std::string without_backticks(std::string s) {
  std::erase(s, '`');
  return s;
}

std::optional<number> decimal(const std::string& cell) {
  const std::string digits = without_backticks(cell);
  number n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return n;
}

using take_pair = std::function<void(std::size_t line, const std::string& left_cell,
                                     const std::string& right_cell)>;

// The columns of a header where a pair of the columns `left` and `right` begins.
std::vector<std::size_t> pairs_in(const std::string& header, std::string_view left,
                                  std::string_view right) {
  const std::vector<std::string> names = cells(header);
  std::vector<std::size_t> pairs;
  for (std::size_t c = 0; c + 1 < names.size(); ++c) {
    if (without_backticks(names[c]) == left && without_backticks(names[c + 1]) == right) {
      pairs.push_back(c);
    }
  }
  return pairs;
}

// Hands `take` the pairs of the row on README.md's line `line`, but those blank in both cells.
void read_row(const std::string& row_line, std::size_t line, const std::vector<std::size_t>& pairs,
              std::string_view left, std::string_view right, readme& got, const take_pair& take) {
  const std::vector<std::string> row = cells(row_line);
  for (const std::size_t c : pairs) {
    const std::string l = c < row.size() ? row[c] : "";
    const std::string r = c + 1 < row.size() ? row[c + 1] : "";
    if (l.empty() && r.empty()) continue;
    if (l.empty() || r.empty()) {
      got.problems.push_back("README.md:" + std::to_string(line) + ": the row's " +
                             std::string(l.empty() ? left : right) + " is blank, its " +
                             std::string(l.empty() ? right : left) + " not");
      continue;
    }
    take(line, l, r);
  }
}

// A table is known by its header: side by side, pairs of the columns `left` and `right`, one
// pair or several. Returns whether the README has one.
bool read_table(const std::vector<std::string>& lines, std::string_view left,
                std::string_view right, readme& got, const take_pair& take) {
  bool seen = false;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const std::vector<std::size_t> pairs = pairs_in(lines[at], left, right);
    if (pairs.empty()) continue;
    seen = true;
    // The rows follow the line of dashes under the header, up to the first line that is no row.
    for (at += 2; at < lines.size() && !cells(lines[at]).empty(); ++at) {
      read_row(lines[at], at + 1, pairs, left, right, got, take);
    }
  }
  return seen;
}

readme read_readme(const std::string& text) {
  readme got;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  got.lines = lines.size();

  // What the first-number rule makes of a text: each text in the cell gives N's answer.
  got.found_input_table =
      read_table(lines, "input.txt", "N", got,
                 [&got](std::size_t line, const std::string& texts, const std::string& n) {
                   const std::optional<number> value = decimal(n);
                   if (!value) {
                     got.problems.push_back("README.md:" + std::to_string(line) + ": N is " + n +
                                            ", no number");
                     return;
                   }
                   for (const std::string& input : code_spans(texts)) {
                     got.examples.push_back({line, with_nuls(input), answer_line(search(*value))});
                   }
                 });
  // Examples of the bound, where the README has them: N and the line that output.txt holds.
  read_table(
      lines, "N", "output.txt", got,
      [&got](std::size_t line, const std::string& n, const std::string& output) {
        if (!decimal(n)) {
          got.problems.push_back("README.md:" + std::to_string(line) + ": N is " + n +
                                 ", no number");
          return;
        }
        got.examples.push_back({line, without_backticks(n), code_spans(output).front() + "\r\n"});
      });

  // The messages: the lines of the fenced block after **Exit status**.
  auto at = std::ranges::find_if(
      lines, [](const std::string& l) { return l.starts_with("**Exit status**"); });
  at = std::find_if(at, lines.end(), [](const std::string& l) { return l.starts_with("```"); });
  if (at != lines.end()) ++at;
  for (; at != lines.end() && !at->starts_with("```"); ++at) {
    got.messages.push_back({static_cast<std::size_t>(at - lines.begin()) + 1, *at});
  }
  return got;
}

// README.md in the source tree that this file is in, read as the test runs, so that no copy of it
// stands in.
readme read_the_readme() {
  const fs::path path = fs::absolute(fs::path(__FILE__)).parent_path().parent_path() / "README.md";
  const std::optional<std::string> text = read_file(path);
  if (!text) {
    readme none;
    none.path = path;
    none.problems.emplace_back("cannot read " + path.string());
    return none;
  }
  readme got = read_readme(*text);
  got.path = path;
  return got;
}

const readme the_readme = read_the_readme();

const fs::path program = program_under_test(REPDIGIT_PROGRAM);

// The README's stand-in for the folder that a user runs the program in.
constexpr std::string_view users_folder = "/home/you/numbers/";

class Readme : public RunFolder {};

// A run that could not start, or outlived its deadline, fails the test, saying which.
outcome in_time(const outcome& result) {
  EXPECT_EQ(result.not_started, "") << "the run could not be started";
  EXPECT_TRUE(result.in_time) << "the run did not end within " << run_deadline.count()
                              << " s and was ended";
  return result;
}

class Tables : public Readme, public testing::WithParamInterface<example> {};

TEST_P(Tables, TheRowIsWhatTheProgramDoes) {
  write_file(dir() / "input.txt", GetParam().input);
  const outcome result = in_time(run(program, dir()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(read_file(dir() / "output.txt"), GetParam().output);
}

// Test names from the README: its line, then the text with letters and digits kept and the rest
// as '_'.
std::string test_name(std::size_t line, std::string_view text, std::size_t index) {
  std::string name = "line" + std::to_string(line) + "_";
  for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  return name + "_" + std::to_string(index);
}
std::string row_name(const testing::TestParamInfo<example>& row) {
  return test_name(row.param.line, row.param.input, row.index);
}

INSTANTIATE_TEST_SUITE_P(Readme, Tables, testing::ValuesIn(the_readme.examples), row_name);

// What makes a message happen: the run's folder made ready and the run, whose outcome it returns;
// or, where this platform cannot make it, why not.
struct recipe {
  std::string message;  // as the README lists it
  std::function<outcome(const fs::path& dir, const fs::path& root)> make;
  const char* cannot_here = nullptr;
  int status = 1;
  // Whether the README lists it as the second line of a message, after the line above it.
  bool second_line = false;
};

std::function<outcome(const fs::path&, const fs::path&)> on_input(const std::string& text) {
  return [text](const fs::path& dir, const fs::path& /*root*/) {
    write_file(dir / "input.txt", text);
    return run(program, dir);
  };
}

#ifdef _WIN32
outcome not_made(const fs::path& /*dir*/, const fs::path& /*root*/) { return {}; }
#else
// output.txt is a pipe whose reader goes away before the answer is written; input.txt is a pipe
// too, so that the test decides when the run may go on (as run_test's own case does).
outcome write_into_a_pipe_without_a_reader(const fs::path& dir, const fs::path& /*root*/) {
  (void)std::signal(SIGPIPE, SIG_IGN);  // the test's own write must fail, not end it
  const fs::path input_txt = dir / "input.txt";
  const fs::path output_txt = dir / "output.txt";
  if (mkfifo(input_txt.c_str(), 0600) != 0 || mkfifo(output_txt.c_str(), 0600) != 0) return {};
  child started(program, dir);
  int input_end = -1;
  for (const auto end = std::chrono::steady_clock::now() + run_deadline;
       input_end < 0 && started.running() && std::chrono::steady_clock::now() < end;) {
    input_end = open(input_txt.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (input_end < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int reader = open(output_txt.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_TRUE(started.has_open(output_txt)) << "the run did not open output.txt";
  if (reader >= 0) (void)close(reader);
  if (input_end >= 0) {
    EXPECT_EQ(write(input_end, "12", 2), 2);
    (void)close(input_end);
  }
  return started.wait();
}

// While a run waits for the lock, output.txt is replaced five times by a file whose lock is held,
// and the run gives up (as run_test's ReplacedOutput does).
outcome replace_the_output_five_times(const fs::path& dir, const fs::path& root) {
  const fs::path output_txt = dir / "output.txt";
  write_file(dir / "input.txt", "12");
  write_file(output_txt, "an earlier answer\r\n");
  auto held = std::make_unique<locked_file>(output_txt);
  child started(program, dir);
  for (int i = 0; i < 5 && started.waits_for_lock_on(output_txt); ++i) {
    const fs::path next = root / ("new" + std::to_string(i) + ".txt");
    write_file(next, "what another program wrote\r\n");
    auto next_lock = std::make_unique<locked_file>(next);
    fs::rename(next, output_txt);
    held = std::move(next_lock);  // lets go of the old file, and so of its lock
  }
  if (started.waits_for_lock_on(output_txt)) held.reset();  // a run that did not give up
  return started.wait();
}
#endif

#ifdef _WIN32
constexpr const char* no_dev_full = "no /dev/full here: wine_surroundings links output.txt to it";
constexpr const char* no_limits = "no file-size limit to run under here";
constexpr const char* no_named_pipes = "no named pipes in the file system here";
constexpr const char* no_rename_over =
    "no Windows program can rename a file over output.txt while a run holds it open";
#else
constexpr const char* no_dev_full = nullptr;
constexpr const char* no_limits = nullptr;
constexpr const char* no_named_pipes = nullptr;
constexpr const char* no_rename_over = nullptr;
#endif

const std::vector<recipe>& recipes() {
  static const std::vector<recipe> all = {
      {"repdigit: /home/you/numbers/input.txt: No such file or directory",
       [](const fs::path& dir, const fs::path& /*root*/) { return run(program, dir); }},
      {"repdigit: /home/you/numbers/input.txt.txt: is there instead; rename it to input.txt",
       [](const fs::path& dir, const fs::path& /*root*/) {
         write_file(dir / "input.txt.txt", "12\r\n");
         return run(program, dir);
       },
       nullptr, 1, true},
      {"repdigit: input.txt: no number: the input is empty or holds only blanks", on_input("")},
      {"repdigit: input.txt: expected a number, found 'x'", on_input("x")},
      {"repdigit: input.txt: expected a digit after '-', found the end of the line",
       on_input("-\n")},
      {"repdigit: input.txt: expected a digit after '-', found the end of the input",
       on_input("-")},
      {"repdigit: input.txt: expected a number, found U+FF11, a full-width digit; write N with "
       "the digits 0 to 9",
       on_input("\xEF\xBC\x91\xEF\xBC\x92")},
      {"repdigit: input.txt: a NUL byte stands by the number, as in UTF-16 or UTF-32 without a "
       "byte-order mark; save the text as UTF-8, ANSI, or Unicode with a mark",
       on_input(std::string("1\0"
                            "2\0",
                            4))},
      {"repdigit: input.txt: the text ends in half a character, byte 0x30, right after the "
       "number; it may have been cut short",
       on_input(std::string("\xFF\xFE"
                            "1\0"
                            "0",
                            5))},
      {"repdigit: input.txt: the number is negative; expected a whole number from 0 to "
       "18446744073709551615",
       on_input("-1")},
      {"repdigit: input.txt: the number is larger than 18446744073709551615",
       on_input("18446744073709551616")},
      {"repdigit: output.txt: is the same file as input.txt",
       [](const fs::path& dir, const fs::path& /*root*/) {
         write_file(dir / "input.txt", "12\n");
         fs::create_hard_link(dir / "input.txt", dir / "output.txt");
         return run(program, dir);
       }},
#ifdef _WIN32
      {"repdigit: output.txt: kept being replaced by another file while this run worked", not_made,
       no_rename_over},
      {"repdigit: output.txt: No space left on device", not_made, no_dev_full},
      {"repdigit: output.txt: File too large", not_made, no_limits},
      {"repdigit: output.txt: Broken pipe", not_made, no_named_pipes},
#else
      {"repdigit: output.txt: kept being replaced by another file while this run worked",
       replace_the_output_five_times, no_rename_over},
      {"repdigit: output.txt: No space left on device",
       [](const fs::path& dir, const fs::path& /*root*/) {
         write_file(dir / "input.txt", "12");
         fs::create_symlink("/dev/full", dir / "output.txt");
         return run(program, dir);
       },
       no_dev_full},
      {"repdigit: output.txt: File too large",
       [](const fs::path& dir, const fs::path& /*root*/) {
         write_file(dir / "input.txt", "12");
         return run(program, dir, {.file_size_limit = 0});
       },
       no_limits},
      {"repdigit: output.txt: Broken pipe", write_into_a_pipe_without_a_reader, no_named_pipes},
#endif
      {"repdigit: takes no arguments; see repdigit --help",
       [](const fs::path& dir, const fs::path& /*root*/) {
         return run(program, dir, {.arguments = {"12"}});
       },
       nullptr, 2},
  };
  return all;
}

// The POSIX words that the README's messages show, as each system says them: by the code that
// stands for them, on Windows.
std::string in_this_systems_words(const std::string& message) {
#ifdef _WIN32
  const std::string missing = ": No such file or directory";
  if (message.ends_with(missing)) {
    return message.substr(0, message.size() - missing.size()) + ": " + system_words(no_such_file);
  }
#endif
  return message;
}

// The message as this run must write it: the README's stand-in for the user's folder is the
// run's own, and the system's words are this system's.
std::string as_in(const fs::path& dir, const std::string& readme_message) {
  std::string message = in_this_systems_words(readme_message);
  const std::size_t at = message.find(users_folder);
  if (at == std::string::npos) return message;
  const std::size_t name = at + users_folder.size();
  const std::size_t end = message.find(": ", name);
  return message.substr(0, at) + (dir / message.substr(name, end - name)).string() +
         message.substr(end);
}

class Messages : public Readme, public testing::WithParamInterface<listed_message> {};

TEST_P(Messages, EachIsWhatTheProgramWritesWhereItHappens) {
  const listed_message& listed = GetParam();
  const auto made = std::ranges::find(recipes(), listed.text, &recipe::message);
  ASSERT_TRUE(made != recipes().end()) << "README.md:" << listed.line << " lists \"" << listed.text
                                       << "\", which no recipe here makes: add one";
  if (made->cannot_here != nullptr) GTEST_SKIP() << made->cannot_here;
  const outcome result = in_time(made->make(dir(), root()));
  EXPECT_EQ(result.status, made->status);
  if (!made->second_line) {
    EXPECT_EQ(result.error, as_in(dir(), listed.text) + "\n");
    return;
  }
  // The line above it in the README is the message's first.
  const auto above = std::ranges::find(the_readme.messages, listed.line - 1, &listed_message::line);
  ASSERT_TRUE(above != the_readme.messages.end())
      << "README.md:" << listed.line << " lists a second line of a message with no first above it";
  EXPECT_EQ(result.error, as_in(dir(), above->text) + "\n" + as_in(dir(), listed.text) + "\n");
}

std::string message_name(const testing::TestParamInfo<listed_message>& m) {
  constexpr std::size_t shown = 40;  // enough to tell them apart
  std::string_view text = m.param.text;
  if (text.starts_with("repdigit: ")) text.remove_prefix(10);
  return test_name(m.param.line, text.substr(0, shown), m.index);
}

INSTANTIATE_TEST_SUITE_P(Readme, Messages, testing::ValuesIn(the_readme.messages), message_name);

// The README read whole: both its tables and its list, nothing that could not be read, and every
// message that a recipe makes still listed.
TEST(Readme, IsReadWhole) {
  for (const std::string& problem : the_readme.problems) ADD_FAILURE() << problem;
  EXPECT_TRUE(the_readme.found_input_table) << "no table headed | `input.txt` | N | in README.md";
  EXPECT_FALSE(the_readme.examples.empty());
  std::set<std::string> listed;
  for (const listed_message& m : the_readme.messages) listed.insert(m.text);
  for (const recipe& r : recipes()) {
    EXPECT_TRUE(listed.contains(r.message))
        << "README.md's list after **Exit status** no longer holds \"" << r.message << "\"";
  }
}

// The README read is the source tree's own file, the one that CMake was given, not a copy: a copy
// would not change when a row of README.md does, and its drift would pass.
TEST(Readme, IsTheSourceTreesOwn) {
  const fs::path source = fs::path(REPDIGIT_SOURCE_DIR) / "README.md";
  std::error_code error;
  EXPECT_TRUE(fs::equivalent(the_readme.path, source, error))
      << the_readme.path << " is not " << source << (error ? ": " + error.message() : "");
}

#ifndef _WIN32
// Every message that the README lists is made here, on every POSIX system: a recipe skipped where
// it can be made would pass without a run (No space left on device, from /dev/full, included).
TEST(Readme, EveryMessageIsMadeHere) {
  for (const recipe& r : recipes()) {
    EXPECT_EQ(r.cannot_here, nullptr) << "\"" << r.message << "\" is skipped: " << r.cannot_here;
  }
}
#endif

// A user reads the README whole: what only a maintainer needs is in doc/maintainers.md, and what
// only a Windows user needs in the zip's README.txt.
TEST(Readme, IsShort) { EXPECT_LE(the_readme.lines, 160U) << "README.md has grown past 160 lines"; }

// A README of known rows, read exactly: the first row of each table, a pair blank in both cells
// (no example), a pair blank in one (a problem), and the message block.
TEST(Readme, AKnownReadmeIsReadExactly) {
  const readme got = read_readme(R"(# a README

| `input.txt` | N |   | `input.txt` | N |
|---|---|---|---|---|
| `12` | 12 | | `12abc`, `12 34` | 12 |
| `7` | 7 | | | |
| | | | `x1` | |
| `+5` | 5 | | `1e3` | 1 |

| N | `output.txt` | |
|---|---|---|
| `17` | `Impossible` | too long |

**Exit status**: such as:

```text
repdigit: one
repdigit: two
```
)");
  const std::string four_three = "4 3\r\n";
  const std::vector<example> examples = {
      {5, "12", four_three},        {5, "12abc", four_three}, {5, "12 34", four_three},
      {6, "7", "7 1\r\n"},          {8, "+5", "5 1\r\n"},     {8, "1e3", "1 1\r\n"},
      {12, "17", "Impossible\r\n"},
  };
  EXPECT_EQ(got.examples, examples);
  EXPECT_EQ(got.messages,
            (std::vector<listed_message>{{17, "repdigit: one"}, {18, "repdigit: two"}}));
  EXPECT_EQ(got.problems,
            std::vector<std::string>{"README.md:7: the row's N is blank, its input.txt not"});
  EXPECT_TRUE(got.found_input_table);
  EXPECT_EQ(got.lines, 19U);
}

}  // namespace
}  // namespace repdigit::test
