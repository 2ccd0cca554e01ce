// What a message shows of a name from outside: printable UTF-8 as it is, and what could end the
// line, drive a terminal, or move or hide the words around it, by its codes.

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
    // What could move or hide the words around it: the line and paragraph separators, the
    // bidirectional controls, zero-width and other format characters.
    {"a\xE2\x80\xA8"
     "b",
     "a\\xE2\\x80\\xA8b"},
    {"\xE2\x80\xA9", "\\xE2\\x80\\xA9"},
    {"\xE2\x80\xAA", "\\xE2\\x80\\xAA"},
    {"\xE2\x80\xAE"
     "cba",
     "\\xE2\\x80\\xAEcba"},
    {"\xE2\x81\xA6", "\\xE2\\x81\\xA6"},
    {"\xE2\x81\xA9", "\\xE2\\x81\\xA9"},
    {"\xE2\x80\x8B", "\\xE2\\x80\\x8B"},           // a zero-width space
    {"\xEF\xBB\xBF", "\\xEF\\xBB\\xBF"},           // a zero-width no-break space
    {"\xC2\xAD", "\\xC2\\xAD"},                    // a soft hyphen
    {"\xF3\xA0\x80\x81", "\\xF3\\xA0\\x80\\x81"},  // a language tag
    // Noncharacters, and code points that Unicode assigns no character.
    {"\xEF\xBF\xBE", "\\xEF\\xBF\\xBE"},
    {"\xEF\xB7\x90", "\\xEF\\xB7\\x90"},
    {"\xF4\x8F\xBF\xBF", "\\xF4\\x8F\\xBF\\xBF"},
    {"\xCD\xB8", "\\xCD\\xB8"},  // U+0378
    // Letters, marks, digits, CJK and emoji of every kind stay as they are.
    {"e\xCC\x81", "e\xCC\x81"},
    {"\xD8\xB9\xD8\xAF\xD8\xAF", "\xD8\xB9\xD8\xAF\xD8\xAF"},
    {"\xD9\xA1\xD9\xA2", "\xD9\xA1\xD9\xA2"},
    {"\xF0\xA0\x80\x80", "\xF0\xA0\x80\x80"},
    {"\xE2\x9D\xA4\xEF\xB8\x8F", "\xE2\x9D\xA4\xEF\xB8\x8F"},  // with its variation selector
    {"\xEE\x80\x80", "\xEE\x80\x80"},                          // private use
};

class Printable : public testing::TestWithParam<shown_case> {};

TEST_P(Printable, ShowsOneLineThatDrivesNoTerminal) {
  EXPECT_EQ(printable(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, Printable, testing::ValuesIn(shown_cases));

}  // namespace
}  // namespace repdigit
