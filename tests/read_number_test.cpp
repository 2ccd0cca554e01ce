#include "read_number.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace repdigit {

void PrintTo(const read_result& r, std::ostream* os) {
  *os << "{value " << r.value << ", error " << static_cast<int>(r.error) << ", unexpected "
      << r.unexpected << ", sign " << int{r.sign} << "}";
}

namespace {

// Control bytes that the cases need, by name.
const std::string nul_byte(1, '\0');
const std::string ctrl_z_byte(1, static_cast<char>(ctrl_z));

struct read_case {
  std::string text;
  read_result expected;
};
void PrintTo(const read_case& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

read_result value(number v) { return {.value = v}; }
read_result not_a_digit(int found, char sign = '\0') {
  return {.error = read_error::not_a_digit, .unexpected = found, .sign = sign};
}
const read_result no_number{.error = read_error::no_number};
const read_result negative{.error = read_error::negative};
const read_result out_of_range{.error = read_error::out_of_range};

const read_case read_cases[] = {
    // Plain numbers, leading blanks, and what ends a number.
    {"12", value(12)},
    {"0", value(0)},
    {"  \n 123\n", value(123)},
    {"\t\n\v\f\r 9", value(9)},
    {"\r\n12\r\n", value(12)},
    {"007", value(7)},
    {"+5", value(5)},
    {"12abc", value(12)},
    {"12 34", value(12)},
    {"0x1A", value(0)},
    {"1,000", value(1)},
    {"12.5", value(12)},
    {"12" + nul_byte + "3", value(12)},
    // Ctrl-Z ends the text.
    {"12" + ctrl_z_byte + "3", value(12)},
    {ctrl_z_byte + "12", no_number},
    {"  " + ctrl_z_byte, no_number},
    {"+" + ctrl_z_byte + "1", not_a_digit(end_of_input, '+')},
    // The edges of 64 bits, with and without leading zeros.
    {"18446744073709551615", value(max_number)},
    {"18446744073709551616", out_of_range},
    {"18446744073709551620", out_of_range},
    {"99999999999999999999", out_of_range},
    {"100000000000000000000", out_of_range},
    {"000000000000000000000018446744073709551615", value(max_number)},
    {"+18446744073709551615", value(max_number)},
    {"+18446744073709551616", out_of_range},
    // A minus sign is accepted only before a zero magnitude.
    {"-0", value(0)},
    {"-000 5", value(0)},
    {"-1", negative},
    {"-0001", negative},
    {"-18446744073709551604", negative},
    {"-99999999999999999999", negative},
    // Nothing there, or no digit where the number starts.
    {"", no_number},
    {" \t\r\n ", no_number},
    {"abc", not_a_digit('a')},
    {"  x12", not_a_digit('x')},
    {".5", not_a_digit('.')},
    {"+", not_a_digit(end_of_input, '+')},
    {"-", not_a_digit(end_of_input, '-')},
    {"+ 5", not_a_digit(' ', '+')},
    {"- 5", not_a_digit(' ', '-')},
    {"+-5", not_a_digit('-', '+')},
    {"--5", not_a_digit('-', '-')},
    {"++5", not_a_digit('+', '+')},
    {nul_byte + "12", not_a_digit(0)},
    {"\xff", not_a_digit(0xFF)},
    {"\xef\xbb\xbf", not_a_digit(0xEF)},  // a UTF-8 byte order mark
    {"\x85", not_a_digit(0x85)},          // a blank in some code pages, not in the classic locale
};

class ReadNumber : public testing::TestWithParam<read_case> {};

TEST_P(ReadNumber, GivesTheValueOrTheReasonWhyNot) {
  EXPECT_EQ(read_number(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadNumber, testing::ValuesIn(read_cases));

// Reading stops as soon as the verdict is certain: a hostile text is not read to its end.
TEST(ReadNumber, AsksForNothingAfterTheVerdict) {
  const auto bytes_asked_for = [](std::string_view text) {
    std::size_t asked = 0;
    read_number([&]() -> int {
      return asked < text.size() ? static_cast<unsigned char>(text[asked++]) : end_of_input;
    });
    return asked;
  };
  const std::string many_digits(10'000, '9');
  EXPECT_EQ(bytes_asked_for(many_digits), 20u);
  EXPECT_EQ(bytes_asked_for("-" + many_digits), 2u);
  EXPECT_EQ(bytes_asked_for("12 34"), 3u);
}

struct message_case {
  std::string text;
  std::string message;
};
void PrintTo(const message_case& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

const std::string negative_message =
    "the number is negative; expected a whole number from 0 to 18446744073709551615";

const message_case message_cases[] = {
    {"", "no number: the input is empty or holds only blanks"},
    {"abc", "expected a number, found 'a'"},
    {"~", "expected a number, found '~'"},
    {"'", "expected a number, found \"'\""},
    {"+'", "expected a digit after '+', found \"'\""},
    {"\"", "expected a number, found '\"'"},
    {"\x01", "expected a number, found byte 0x01"},
    {"\x1f", "expected a number, found byte 0x1F"},
    {"\x7f", "expected a number, found byte 0x7F"},
    {"\xe9", "expected a number, found byte 0xE9"},
    {"+", "expected a digit after '+', found the end of the input"},
    {"- 1", "expected a digit after '-', found ' '"},
    {"-\t1", "expected a digit after '-', found byte 0x09"},
    {"-5", negative_message},
    {"18446744073709551616", "the number is larger than 18446744073709551615"},
};

class Describe : public testing::TestWithParam<message_case> {};

TEST_P(Describe, SaysWhatStoodWhereTheNumberShouldStart) {
  EXPECT_EQ(describe(read_number(GetParam().text)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, Describe, testing::ValuesIn(message_cases));

}  // namespace
}  // namespace repdigit
