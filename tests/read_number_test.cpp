#include "read_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace repdigit {
namespace {

using namespace std::string_literals;  // for texts with a NUL byte in them

constexpr std::uint64_t max = 18'446'744'073'709'551'615u;

struct read_case {
  std::string text;
  read_result expected;
};
void PrintTo(const read_case& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

read_result value(std::uint64_t v) { return {.value = v}; }
read_result not_a_digit(int found, char sign = '\0') {
  return {.error = read_error::not_a_digit, .found = found, .sign = sign};
}
const read_result no_number{.error = read_error::no_number};
const read_result negative{.error = read_error::negative};
const read_result out_of_range{.error = read_error::out_of_range};

class ReadNumber : public testing::TestWithParam<read_case> {};

TEST_P(ReadNumber, GivesTheValueOrTheReasonWhyNot) {
  const read_result got = read_number(GetParam().text);
  const read_result& expected = GetParam().expected;
  EXPECT_EQ(got, expected) << "value " << got.value << ", error " << static_cast<int>(got.error)
                           << ", found " << got.found << ", sign " << int{got.sign};
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadNumber,
    testing::Values(
        // Plain numbers, leading blanks, and what ends a number.
        read_case{"12", value(12)}, read_case{"0", value(0)}, read_case{"  \n 123\n", value(123)},
        read_case{"\t\n\v\f\r 9", value(9)}, read_case{"\r\n12\r\n", value(12)},
        read_case{"007", value(7)}, read_case{"+5", value(5)}, read_case{"12abc", value(12)},
        read_case{"12 34", value(12)}, read_case{"0x1A", value(0)}, read_case{"1,000", value(1)},
        read_case{"12.5", value(12)},
        read_case{"12\0"s
                  "3",
                  value(12)},
        // Ctrl-Z ends the text.
        read_case{"12\x1a"
                  "3",
                  value(12)},
        read_case{"\x1a"
                  "12",
                  no_number},
        read_case{"  \x1a", no_number},
        read_case{"+\x1a"
                  "1",
                  not_a_digit(end_of_input, '+')},
        // The edges of 64 bits, with and without leading zeros.
        read_case{"18446744073709551615", value(max)},
        read_case{"18446744073709551616", out_of_range},
        read_case{"18446744073709551620", out_of_range},
        read_case{"99999999999999999999", out_of_range},
        read_case{"100000000000000000000", out_of_range},
        read_case{"000000000000000000000018446744073709551615", value(max)},
        read_case{"+18446744073709551615", value(max)},
        read_case{"+18446744073709551616", out_of_range},
        // A minus sign is accepted only before a zero magnitude.
        read_case{"-0", value(0)}, read_case{"-000 5", value(0)}, read_case{"-1", negative},
        read_case{"-0001", negative}, read_case{"-18446744073709551604", negative},
        read_case{"-99999999999999999999", negative},
        // Nothing there, or no digit where the number starts.
        read_case{"", no_number}, read_case{" \t\r\n ", no_number},
        read_case{"abc", not_a_digit('a')}, read_case{"  x12", not_a_digit('x')},
        read_case{".5", not_a_digit('.')}, read_case{"+", not_a_digit(end_of_input, '+')},
        read_case{"-", not_a_digit(end_of_input, '-')}, read_case{"+ 5", not_a_digit(' ', '+')},
        read_case{"- 5", not_a_digit(' ', '-')}, read_case{"+-5", not_a_digit('-', '+')},
        read_case{"--5", not_a_digit('-', '-')}, read_case{"++5", not_a_digit('+', '+')},
        read_case{"\0"s
                  "12",
                  not_a_digit(0)},
        read_case{"\xff"
                  "1",
                  not_a_digit(0xFF)},
        read_case{"\xef\xbb\xbf"
                  "12",
                  not_a_digit(0xEF)}));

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

class Describe : public testing::TestWithParam<message_case> {};

TEST_P(Describe, SaysWhatStoodWhereTheNumberShouldStart) {
  EXPECT_EQ(describe(read_number(GetParam().text)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Describe,
    testing::Values(message_case{"", "no number: the input is empty or holds only blanks"},
                    message_case{"abc", "expected a number, found 'a'"},
                    message_case{"\x01", "expected a number, found byte 0x01"},
                    message_case{"\x7f", "expected a number, found byte 0x7F"},
                    message_case{"\xe9", "expected a number, found byte 0xE9"},
                    message_case{"+", "expected a digit after '+', found the end of the input"},
                    message_case{"- 1", "expected a digit after '-', found ' '"},
                    message_case{"-\t1", "expected a digit after '-', found byte 0x09"},
                    message_case{"-5",
                                 "the number is negative; expected a whole number from 0 to "
                                 "18446744073709551615"},
                    message_case{"18446744073709551616",
                                 "the number is larger than 18446744073709551615"}));

}  // namespace
}  // namespace repdigit
