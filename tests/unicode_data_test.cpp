// unicode_data.h against Debian's UnicodeData.txt, read here by a parser of its own: every code
// point, one at a time, so that a fault of the generator (tools/unicode_data.cmake), which its
// own check compares with its own output, shows. Skipped where the file is missing, but in CI.

#include "unicode_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace repdigit::unicode {
namespace {

constexpr int code_points = 0x110000;
const char* const unicode_data = "/usr/share/unicode/UnicodeData.txt";

// Each code point's general category, or "" where the file assigns it none.
std::vector<std::string> categories(std::ifstream& file) {
  std::vector<std::string> category(code_points);
  int first_of_range = -1;
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string code;
    std::string name;
    std::string general;
    std::getline(fields, code, ';');
    std::getline(fields, name, ';');
    std::getline(fields, general, ';');
    const int c = static_cast<int>(std::strtol(code.c_str(), nullptr, 16));
    if (name.ends_with(", First>")) {
      first_of_range = c;
      continue;
    }
    const int from = name.ends_with(", Last>") ? first_of_range : c;
    for (int d = from; d <= c; ++d) category.at(static_cast<std::size_t>(d)) = general;
  }
  return category;
}

TEST(UnicodeData, EveryCodePointIsWhereTheFileSays) {
  std::ifstream file(unicode_data);
  if (!file) {
    if (std::getenv("CI") != nullptr) FAIL() << "no " << unicode_data << ": install unicode-data";
    GTEST_SKIP() << "no " << unicode_data;
  }
  const std::vector<std::string> category = categories(file);
  int wrong = 0;
  for (int c = 0; c < code_points && wrong < 10; ++c) {
    const std::string& is = category.at(static_cast<std::size_t>(c));
    const bool digit = is == "Nd";
    const bool by_code =
        is.empty() || is == "Cc" || is == "Cf" || is == "Zl" || is == "Zp" || is == "Cs";
    if (in(decimal_digits, c) != digit || in(shown_by_code, c) != by_code) {
      ADD_FAILURE() << std::hex << "U+" << c << ", of category '" << is << "': a digit "
                    << in(decimal_digits, c) << ", shown by its code " << in(shown_by_code, c);
      ++wrong;
    }
  }
}

}  // namespace
}  // namespace repdigit::unicode
