#include "read_number.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "reference/byte_classes.h"
#include "reference/extraction.h"

namespace repdigit {

void PrintTo(const read_result& r, std::ostream* os) {
  *os << "{value " << r.value << ", error " << static_cast<int>(r.error) << ", unexpected "
      << r.unexpected << ", sign " << int{r.sign} << (r.unicode ? ", unicode" : "")
      << (r.appended ? ", appended" : "") << "}";
}

namespace {

using namespace std::string_literals;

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
// The same in a text marked as Unicode.
read_result not_a_unicode_digit(int found, char sign = '\0') {
  return {.error = read_error::not_a_digit, .unexpected = found, .sign = sign, .unicode = true};
}

// Texts as Windows saves them: UTF-8 or UTF-16 behind a byte-order mark.
const std::string utf8_mark = "\xEF\xBB\xBF";
std::string utf16le(std::string_view ascii) {
  std::string text = "\xFF\xFE";
  for (const char c : ascii) text += {c, '\0'};
  return text;
}
std::string utf16be(std::string_view ascii) {
  std::string text = "\xFE\xFF";
  for (const char c : ascii) text += {'\0', c};
  return text;
}
// And as Windows PowerShell's Out-File -Encoding utf32 and bigendianutf32 save them.
std::string utf32le(std::string_view ascii) {
  std::string text = "\xFF\xFE"s + nul_byte + nul_byte;
  for (const char c : ascii) text += {c, '\0', '\0', '\0'};
  return text;
}
std::string utf32be(std::string_view ascii) {
  std::string text = nul_byte + nul_byte + "\xFE\xFF";
  for (const char c : ascii) text += {'\0', '\0', '\0', c};
  return text;
}
// A NUL byte by the number, where a reading as UTF-16 or UTF-32 could give another N: without a
// mark, or after a UTF-8 one.
const read_result nul_by_number{.error = read_error::nul_by_number};
const read_result nul_after_utf8_mark{
    .error = read_error::nul_by_number, .unicode = true, .appended = true};
// The same after one-byte text without a mark: two bytes or more before the NUL.
const read_result nul_after_one_byte_text{.error = read_error::nul_by_number, .appended = true};
// One-byte digits and a line end after the number of a marked UTF-16 or UTF-32 text.
const read_result one_byte_appended{.error = read_error::one_byte_appended};
// A marked UTF-16 or UTF-32 text that ends in part of a code unit, whose first byte is `byte`:
// right after the number, or where it should start (after `sign`, if any).
read_result half_after_number(int byte, bool utf32 = false) {
  return {.error = read_error::half_character,
          .unexpected = not_a_character + byte,
          .unicode = true,
          .after_number = true,
          .utf32 = utf32};
}
read_result half_at_start(int byte, char sign = '\0', bool utf32 = false) {
  return {.error = read_error::half_character,
          .unexpected = not_a_character + byte,
          .sign = sign,
          .unicode = true,
          .utf32 = utf32};
}
const read_result no_number{.error = read_error::no_number};
const read_result ends_at_ctrl_z{.error = read_error::no_number, .unexpected = ctrl_z};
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
    // Ctrl-Z ends the text.
    {"12" + ctrl_z_byte + "3", value(12)},
    {ctrl_z_byte + "12", ends_at_ctrl_z},
    {"  " + ctrl_z_byte, ends_at_ctrl_z},
    {"+" + ctrl_z_byte + "1", not_a_digit(ctrl_z, '+')},
    // The edges of 64 bits, with and without leading zeros.
    {"18446744073709551615", value(max_number)},
    {"18446744073709551616", out_of_range},
    {"18446744073709551620", out_of_range},
    // Magnitudes whose tenfold wraps past 2^64 to a value above the one before.
    {"29557855184820662727", out_of_range},
    {"30000000000000000000", out_of_range},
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
    {"\xff", not_a_digit(not_a_character + 0xFF)},
    // A mark says how the rest is encoded; its bytes alone are no mark.
    {utf8_mark, no_number},
    {utf8_mark + " 12\r\n", value(12)},
    {utf8_mark + "-0", value(0)},
    {"\xEF\xBB"
     "12",
     not_a_digit(not_a_character + 0xEF)},
    {"\xEF"
     "12",
     not_a_digit(not_a_character + 0xEF)},
    {"\xFF"
     "12",
     not_a_digit(not_a_character + 0xFF)},
    {"\xFE\xFE", not_a_digit(not_a_character + 0xFE)},
    // Without a mark, a well-formed UTF-8 character where a digit should be is told as itself,
    // the bytes held from the look for a mark among its own.
    {"\xC2\xA0"
     "12",
     not_a_digit(0xA0)},
    {"\xEF\xBC\x91\xEF\xBC\x92", not_a_digit(0xFF11)},
    {"+\xC3\xA9", not_a_digit(0xE9, '+')},
    {"\xC3"
     "12",
     not_a_digit(not_a_character + 0xC3)},
    {"12" + utf8_mark, value(12)},
    {utf16le("12\r\n"), value(12)},  // echo 12 > input.txt in Windows PowerShell 5.1
    {utf16le("\t 18446744073709551615"), value(max_number)},
    {utf16le("18446744073709551616"), out_of_range},
    {utf16le("-1"), negative},
    {utf16be(" 73"), value(73)},
    {utf16le(""), no_number},
    {utf16le("+"), not_a_unicode_digit(end_of_input, '+')},
    // Characters outside ASCII end a number, and only ASCII blanks are skipped.
    {utf8_mark + "12\xC3\xA9", value(12)},
    {utf8_mark + "\xC3\xA9", not_a_unicode_digit(0xE9)},
    {utf8_mark + "\xF0\x9F\x98\x80", not_a_unicode_digit(0x1F600)},
    {utf16le("") + "\x20\x01"
                   "1",
     not_a_unicode_digit(0x120)},                                         // U+0120 is no space
    {utf16le("") + std::string("\xA0\0", 2), not_a_unicode_digit(0xA0)},  // nor a no-break space
    {utf16le("1") + "\x11\xFF", value(1)},  // a fullwidth 1 is no digit
    {utf16le("") + std::string("\x3D\xD8\0\xDE", 4), not_a_unicode_digit(0x1F600)},
    {utf16le("") + "\x3D\xD8" + utf16le("1").substr(2), not_a_unicode_digit(0xD83D)},
    {utf16le(ctrl_z_byte + "12"), ends_at_ctrl_z},
    {utf16le("") + std::string(2, '\0'), no_number},  // the UTF-32LE mark alone
    // A mark read twice, as one saved twice; a minus sign; a digit of another script.
    {utf8_mark + utf8_mark + "12", not_a_unicode_digit(0xFEFF)},
    {utf16le("") + "\xFF\xFE" + utf16le("12").substr(2), not_a_unicode_digit(0xFEFF)},
    {"\xE2\x88\x92"
     "5",
     not_a_digit(0x2212)},
    {"\xD9\xA1", not_a_digit(0x661)},
    // Bytes that are no character: no sequence, an overlong or a surrogate's, an odd last byte.
    {utf8_mark + "\xFF", not_a_unicode_digit(not_a_character + 0xFF)},
    {utf8_mark + "\xC0\xB1", not_a_unicode_digit(not_a_character + 0xC0)},
    {utf8_mark + "\xED\xA0\x80", not_a_unicode_digit(not_a_character + 0xED)},
    {utf8_mark + "\xE0\x80\xB1", not_a_unicode_digit(not_a_character + 0xE0)},
    {utf8_mark + "\xF0\x80\x80\xB1", not_a_unicode_digit(not_a_character + 0xF0)},
    {utf8_mark + "\xF4\x90\x80\x80", not_a_unicode_digit(not_a_character + 0xF4)},
    {utf8_mark + "\xC3", not_a_unicode_digit(not_a_character + 0xC3)},
    {utf16le("+") + "5", half_at_start('5', '+')},
    // A blank in some code pages, not in the classic locale; and no character of UTF-8.
    {"\x85", not_a_digit(not_a_character + 0x85)},
    // UTF-16 and UTF-32 without a mark, LE and BE, from iconv: a NUL after or before each ASCII
    // byte, which the reader meets where the number should start (first, after a blank or a
    // sign), or after its first digit, where one or three NULs, then a digit, follow.
    {"1\0"
     "2\0"s,
     nul_by_number},  // printf 12 | iconv -t UTF-16LE: read as bytes, N = 1
    {"\0"
     "1\0"
     "2"s,
     nul_by_number},
    {" \0"
     "1\0"
     "2\0"s,
     nul_by_number},
    {"\0 \0"
     "1"s,
     nul_by_number},
    {"+\0"
     "5\0"s,
     nul_by_number},
    {"-\0"
     "0\0"s,
     nul_by_number},
    {"1\0\0\0"
     "2\0\0\0"s,
     nul_by_number},
    {"\0\0\0"
     "1"s,
     nul_by_number},
    {"0\0"
     "1"s,
     nul_by_number},
    {"-0\0"
     "5"s,
     nul_after_one_byte_text},
    {"  " + nul_byte, nul_after_one_byte_text},
    {nul_byte, nul_by_number},
    // Windows PowerShell's >> appends UTF-16LE (and Out-File -Append -Encoding utf32 UTF-32LE)
    // to a file that Notepad saved as UTF-8 with a mark.
    {utf8_mark + utf16le("12\r\n").substr(2), nul_after_utf8_mark},
    {utf8_mark + utf32le("12\r\n").substr(4), nul_after_utf8_mark},
    {utf8_mark + nul_byte + "12", nul_after_utf8_mark},
    {utf8_mark + "1" + utf16le("12\r\n").substr(2), nul_after_utf8_mark},
    // And onto one that Notepad saved without a mark, and with no line end at its end, or with
    // only one: N = 11 and N = 33, read a byte at a time.
    {"1" + utf16le("12\r\n").substr(2), nul_after_one_byte_text},
    {"3" + utf16le("37\r\n").substr(2), nul_after_one_byte_text},
    {"1" + utf32le("12\r\n").substr(4), nul_after_one_byte_text},
    {"12" + utf16be("3\r\n").substr(2), nul_after_one_byte_text},
    {"12" + utf32be("3\r\n").substr(4), nul_after_one_byte_text},
    // With one byte before, the text reads as UTF-16LE or UTF-32LE without a mark too.
    {"1" + utf16be("12\r\n").substr(2), nul_by_number},
    {" " + utf16be("12").substr(2), nul_by_number},
    {"12" + nul_byte + "3", nul_after_one_byte_text},
    {"\r\n" + utf16le("12\r\n").substr(2), nul_after_one_byte_text},
    {utf8_mark + "12" + nul_byte + "3", nul_after_utf8_mark},
    // One-byte digits and a line end appended to a marked UTF-16 or UTF-32 text, by echo 2 >>
    // input.txt from a Unix shell, cmd's echo 2 >> (a blank before the line end), or
    // Add-Content: 31 00 32 0A would read as 1 and U+0A32.
    {utf16le("1") + "2\n", one_byte_appended},
    {utf16le("1") + "2\r\n", one_byte_appended},
    {utf16le("1") + "2 \r\n", one_byte_appended},
    {utf16le("1") + "23\n", one_byte_appended},
    {utf16be("1") + "2\n", one_byte_appended},
    {utf32le("1") + "2\n", one_byte_appended},
    {utf32le("1") + "12\r\n", one_byte_appended},
    {utf32be("-0") + "2\r\n", one_byte_appended},
    // A character of another script still ends the number, though its bytes are a digit and a
    // blank or a line end: 12 then U+0A35 U+0A40 U+0A02, U+2032 and U+2030.
    {utf16le("12") + "\x35\x0A\x40\x0A\x02\x0A", value(12)},
    {utf16le("12") + "\x32\x20", value(12)},
    {utf16le("50") + "\x30\x20" + utf16le("\r\n").substr(2), value(50)},
    {"12\xE2\x80\xB2", value(12)},
    // And more than one line of it, or digits without a line end, which `cat` shows as the
    // number's continuation: 123, 1234, 12 then 3 4.
    {utf16le("12") + "3\n4\n", one_byte_appended},
    {utf16le("12") + "3 \r\n4 \r\n", one_byte_appended},
    {utf16le("12") + "34", one_byte_appended},
    {utf16le("12") + "34\0"s, one_byte_appended},
    {utf16le("12") + "34\r\n\x1A", one_byte_appended},
    {utf16le("12") + "3 4\n", one_byte_appended},
    {utf16le("1") + "2\r\n ", one_byte_appended},
    {utf16le("1") + "2" + std::string(10'000, ' ') + "\r\n", one_byte_appended},
    {utf16le("1") + std::string(70, '2') + "\n", one_byte_appended},
    {utf16be("12") + "3\n4\n", one_byte_appended},
    {utf32be("12") + "3\n4\n", one_byte_appended},
    // But not where UTF-16 follows, nor after a character other than a digit's bytes.
    {utf16le("12") + "\x33\x34" + utf16le("\r\n").substr(2), value(12)},  // 12, U+3433
    {utf16le("12") + "x3\n", value(12)},
    // UTF-32 added to UTF-16 text (Out-File -Append -Encoding utf32) puts U+0000 after each of
    // its digits: 123 or 3 that way.
    {utf16le("12") + utf32le("34\r\n").substr(4), read_result{.error = read_error::nul_in_utf16}},
    {"\xFF\xFE"s + utf32le("34\r\n").substr(4), read_result{.error = read_error::nul_in_utf16}},
    {utf16be("12") + utf32be("34").substr(4), read_result{.error = read_error::nul_in_utf16}},
    {utf16le("12") + std::string(2, '\0') + "x", value(12)},
    // Where no reading as UTF-16 or UTF-32 could give another N, a NUL ends the number as any
    // other byte does: but for one or three NULs then a digit (a C string's NUL, a record padded
    // with NULs; 7 in UTF-16LE is 7 either way).
    {"12" + nul_byte, value(12)},
    {"2997" + std::string(12, '\0'), value(2997)},
    {"12\0\0"
     "3"s,
     value(12)},
    {"7" + nul_byte, value(7)},
    {"-0" + nul_byte, value(0)},
    {"1\0\0"
     "2"s,
     value(1)},
    {"1\0\0\0\0"
     "2"s,
     value(1)},
    {"1\0"
     "x2"s,
     value(1)},
    {"1\0"s + ctrl_z_byte + "2", value(1)},
    {"\x20\x20"
     "1\0"s,
     value(1)},  // U+2020, whose two bytes are blanks, then 1 in UTF-16LE: no number that way
    // A NUL that the reader does not reach: after what ends the number or the text, or after a
    // verdict that is certain already.
    {"12 " + nul_byte, value(12)},
    {"12" + ctrl_z_byte + nul_byte, value(12)},
    {"x" + nul_byte, not_a_digit('x')},
    {"-1" + nul_byte + "2", negative},
    {"18446744073709551616" + nul_byte, out_of_range},
    // With a UTF-16 or UTF-32 mark, a NUL is the character U+0000, which ends a number as any
    // other does; but in UTF-16 not where a digit follows, as UTF-32 added to it has them.
    {utf16le("12") + std::string(2, '\0'), value(12)},
    {utf16le("1") + std::string(2, '\0') + utf16le("2").substr(2),
     read_result{.error = read_error::nul_in_utf16}},
    // UTF-32 with a mark, as Windows PowerShell's Out-File -Encoding utf32 and bigendianutf32
    // save it; a unit beyond U+10FFFF, or a surrogate's, is no character.
    {utf32le("12\r\n"), value(12)},
    {utf32be("12\r\n"), value(12)},
    {utf32le(" +18446744073709551615"), value(max_number)},
    {utf32le("-1"), negative},
    {utf32le(""), no_number},
    {utf32be("") + "\0\0\xFF\x11"s, not_a_unicode_digit(0xFF11)},
    {utf32le("") + "\0\0\x11\0"s, not_a_unicode_digit(not_a_character + 0)},
    // Beyond U+10FFFF by more than its first byte can tell: 0x120031 is no character either.
    {utf32le("") + "\x31\0\x12\0"s, not_a_unicode_digit(not_a_character + 0x31)},
    {utf32be("") + "\0\0\xD8\x00"s, not_a_unicode_digit(not_a_character + 0)},
    {nul_byte + nul_byte + "\xFE", nul_by_number},  // no mark: cut short of one
    // A marked text cut short, its number ending at part of a code unit, which may have been a
    // digit: FF FE 31 00 30 is no N = 1. A part that cannot be a digit's ends the number.
    {utf16le("1") + "0", half_after_number('0')},
    {utf16le("1") + "2", half_after_number('2')},
    {utf16le("-0") + "1", half_after_number('1')},
    {utf16be(" 7") + nul_byte, half_after_number(0)},
    {utf16le("12") + "\n", value(12)},  // echo >> input.txt from a Unix shell
    {utf16be("12") + "\n", value(12)},
    {utf16le("1 ") + "2", value(1)},  // after a whole character that ends the number
    {utf32le("1") + "2", half_after_number('2', true)},
    {utf32le("1") + "2\0\0"s, half_after_number('2', true)},
    {utf32le("1") + "2\0\x01"s, value(1)},
    {utf32le("1") + nul_byte, value(1)},
    {utf32be("1") + "\0\0\0"s, half_after_number(0, true)},
    {utf32be("1") + "\0\x31"s, value(1)},
    // Where the number should start, any part of a unit is named, as the text's end.
    {utf16le("") + "1", half_at_start('1')},
    {utf16le(" ") + "x", half_at_start('x')},
    {utf16le("-") + nul_byte, half_at_start(0, '-')},
    {utf32le("") + "5", half_at_start('5', '\0', true)},
    {utf32be("+") + "\0\0"s, half_at_start(0, '+', true)},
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
  EXPECT_EQ(bytes_asked_for(utf8_mark + "12 34"), 6u);
  EXPECT_EQ(bytes_asked_for(utf16le("12 34")), 8u);
  // Without a mark, the character that stands where the number should start, to name it.
  EXPECT_EQ(bytes_asked_for("\xC2\xA0"
                            "12"),
            2u);
  // UTF-16 without a mark is told by the NUL that the reader meets, and at most the three bytes
  // after it; or at the start, after the second byte, which tells that no UTF-32BE mark begins.
  EXPECT_EQ(bytes_asked_for("1\0"s + many_digits), 3u);
  EXPECT_EQ(bytes_asked_for("1\0\0\0"s + many_digits), 5u);
  EXPECT_EQ(bytes_asked_for("12\0"s + std::string(10'000, '\0')), 6u);
  // After a marked UTF-16 number, one-byte text is read up to its first byte that no such text
  // continuing the number holds.
  EXPECT_EQ(bytes_asked_for(utf16le("1") + "2x" + std::string(10'000, ' ') + "\n"), 6u);
  EXPECT_EQ(bytes_asked_for(utf16le("1") + "2 x" + std::string(10'000, ' ') + "\n"), 7u);
  EXPECT_EQ(bytes_asked_for("\0"s + many_digits), 2u);
  EXPECT_EQ(bytes_asked_for(std::string(5000, ' ') + "\0"s + many_digits), 5001u);
}

// Every text of up to two bytes reads as the standard extraction reads it (the exhaustive
// workflow compares longer ones).
TEST(ReadNumber, AgreesWithTheStandardExtractionOnEveryShortText) {
  reference::extraction standard;
  const auto compare = [&standard](const std::string& text) {
    const char* const what = standard.disagreement(text, read_number(text));
    EXPECT_EQ(what, nullptr) << testing::PrintToString(text) << ": " << what;
  };
  compare("");
  for (int first = 0; first < 256; ++first) {
    compare(std::string(1, static_cast<char>(first)));
    for (int second = 0; second < 256; ++second) {
      compare(std::string{static_cast<char>(first), static_cast<char>(second)});
    }
  }
}

// Every text of three of the bytes that stand for their classes; with the test above, every text
// of up to three of them (the exhaustive workflow goes up to seven).
TEST(ReadNumber, AgreesWithTheStandardExtractionOnEveryThreeBytesOfTheClasses) {
  reference::extraction standard;
  for (const char first : reference::class_bytes) {
    for (const char second : reference::class_bytes) {
      for (const char third : reference::class_bytes) {
        const std::string text{first, second, third};
        EXPECT_STREQ(standard.disagreement(text, read_number(text)), nullptr)
            << "disagrees on " << testing::PrintToString(text);
      }
    }
  }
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
    {"-\t1", "expected a digit after '-', found a tab"},
    {"+\n", "expected a digit after '+', found the end of the line"},
    {"+\r\n", "expected a digit after '+', found the end of the line"},
    {"+\v", "expected a digit after '+', found byte 0x0B"},
    {"\xC3\xA9", "expected a number, found U+00E9"},
    {"\xC2\xA0"
     "12",
     "expected a number, found U+00A0, a no-break space"},
    {"\xE3\x80\x80"
     "12",
     "expected a number, found U+3000, an ideographic space"},
    {"\xEF\xBC\x91\xEF\xBC\x92",
     "expected a number, found U+FF11, a full-width digit; write N with the digits 0 to 9"},
    {utf8_mark + "\xEF\xBC\x99",
     "expected a number, found U+FF19, a full-width digit; write N with the digits 0 to 9"},
    {utf16le("") + "\x1A\xFF", "expected a number, found U+FF1A"},
    {"-5", negative_message},
    {"18446744073709551616", "the number is larger than 18446744073709551615"},
    {utf8_mark + "\xC3\xA9", "expected a number, found U+00E9"},
    {utf16le("\x01"), "expected a number, found U+0001"},
    {utf16le("'"), "expected a number, found \"'\""},
    {utf16le("+") + "5",
     "the text ends in half a character, byte 0x35, right after '+'; it may have been cut short"},
    {utf8_mark + "\x80", "expected a number, found byte 0x80"},
    {"1\0"
     "2\0"s,
     "a NUL byte stands by the number, as in UTF-16 or UTF-32 without a byte-order mark; "
     "save the text as UTF-8, ANSI, or Unicode with a mark"},
    {utf8_mark + "1\0"
                 "2\0"s,
     "a NUL byte stands by the number after a UTF-8 byte-order mark, as where UTF-16 or UTF-32 "
     "was added to UTF-8 text; save the text anew in one encoding"},
    {"1" + utf16le("12").substr(2),
     "a NUL byte stands by the number after one-byte text, as where UTF-16 or UTF-32 was added "
     "to ANSI or UTF-8 text; save the text anew in one encoding"},
    {utf16le("12") + utf32le("34").substr(4),
     "a U+0000 stands by the number, as where UTF-32 text was added to UTF-16 text; save the text "
     "anew in one encoding"},
    {utf16le("1") + "2\n",
     "one-byte text follows the number, as where ANSI or UTF-8 text was added to UTF-16 or UTF-32 "
     "text; save the text anew in one encoding"},
    {utf16le("1") + "0",
     "the text ends in half a character, byte 0x30, right after the number; it may have been cut "
     "short"},
    {utf32le("1") + "2\0"s,
     "the text ends in part of a character, byte 0x32, right after the number; it may have been "
     "cut short"},
    // The odd last byte of UTF-16 is a byte, not a character above U+10FFFF.
    {"\xFF\xFE"
     "1",
     "the text ends in half a character, byte 0x31, where the number should start; it may have "
     "been cut short"},
    {ctrl_z_byte + "12", "no number: the text ends at a Ctrl-Z before any number"},
    {"+" + ctrl_z_byte, "expected a digit after '+', found a Ctrl-Z, which ends the text"},
    {"\xE2\x88\x92"
     "5",
     "expected a number, found U+2212, a minus sign"},
    {"\xD9\xA1",
     "expected a number, found U+0661, a digit of another script; write N with the "
     "digits 0 to 9"},
    {"\xF0\x9D\x9F\x8F",  // MATHEMATICAL BOLD DIGIT ONE, above U+FFFF
     "expected a number, found U+1D7CF, a digit of another script; write N with the digits 0 to "
     "9"},
    {utf32le("") + "\x31\0\x12\0"s, "expected a number, found byte 0x31"},
    // A part of a unit whose first byte is 0x00 is that byte, not the first code point above
    // U+10FFFF.
    {"\xFE\xFF\0"s,
     "the text ends in half a character, byte 0x00, where the number should start; it may have "
     "been cut short"},
    {utf16le("") + "\x51\x0E",  // U+0E51, a Thai digit
     "expected a number, found U+0E51, a digit of another script; write N with the digits 0 to 9"},
    {utf8_mark + utf8_mark + "12",
     "expected a number, found U+FEFF, a second byte-order mark; save the text with one"},
    {" " + utf8_mark + "12",
     "expected a number, found U+FEFF, a byte-order mark after the start "
     "of the text"},
    // F5 to F7 would begin sequences beyond U+10FFFF, so begin none; DF is the last two-byte lead.
    {"\xF5\x80\x80\x80", "expected a number, found byte 0xF5"},
    {"\xDF\xBF", "expected a number, found U+07FF"},
    // Only U+00A0 of the two-byte characters is a no-break space.
    {"\xC2\xA1", "expected a number, found U+00A1"},
};

class Describe : public testing::TestWithParam<message_case> {};

TEST_P(Describe, SaysWhatStoodWhereTheNumberShouldStart) {
  EXPECT_EQ(describe(read_number(GetParam().text)), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, Describe, testing::ValuesIn(message_cases));

}  // namespace
}  // namespace repdigit
