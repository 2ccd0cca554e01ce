// What a message shows of a name from outside: printable UTF-8 as it is, and what could end the
// line or drive a terminal by its codes.

#include "printable.h"

#include <gtest/gtest.h>

#include <string>

namespace repdigit {
namespace {

struct shown_case {
  std::string text;
  std::string shown;
};

const shown_case shown_cases[] = {
    {"", ""},
    {"C:\\Users\\you\\numbers", "C:\\Users\\you\\numbers"},  // a backslash is no escape
    {"a\nb", "a\\nb"},
    {"a\tb", "a\\tb"},
    {"\r", "\\x0D"},
    {std::string(1, '\0'), "\\x00"},
    {"\x1B[2K", "\\x1B[2K"},
    {"\x7F", "\\x7F"},
    {"\xC2\x80", "\\xC2\\x80"},  // C1 controls, as their bytes
    {"\xC2\x9F", "\\xC2\\x9F"},
    {"\xC2\xA0", "\xC2\xA0"},  // the first character past them
    {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"\xFF", "\\xFF"},
    {"\xC0\xAF", "\\xC0\\xAF"},                 // overlong
    {"\xED\xA0\x80", "\\xED\\xA0\\x80"},        // a surrogate
    {"\xE6\x97", "\\xE6\\x97"},                 // cut short at the end
    {"\xE6\x97z", "\\xE6\\x97z"},               // cut short before a character
    {"\xE6\xE6\x97\xA5", "\\xE6\xE6\x97\xA5"},  // a lead, then a whole character
};

class Printable : public testing::TestWithParam<shown_case> {};

TEST_P(Printable, ShowsOneLineThatDrivesNoTerminal) {
  EXPECT_EQ(printable(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, Printable, testing::ValuesIn(shown_cases));

}  // namespace
}  // namespace repdigit
