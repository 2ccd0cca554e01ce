#include "search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <random>

#include "reference/repdigits.h"
#include "reference/walk.h"
#include "reference/walk_answers.h"

namespace repdigit {

void PrintTo(const search_result& r, std::ostream* os) {
  *os << "{f " << r.f << ", c1 " << r.c1 << ", k " << r.k << "}";
}

namespace {

constexpr search_result impossible{not_found, 0, 0};

struct search_case {
  number n;
  search_result expected;
};
void PrintTo(const search_case& c, std::ostream* os) { *os << "N = " << c.n; }

constexpr search_case known_answers[] = {
    {0, {found, 0, 0}},
    {1, {found, 1, 1}},
    {7, {found, 7, 1}},
    {9, {found, 9, 1}},
    {11, {found, 1, 2}},
    {12, {found, 4, 3}},
    {13, {found, 1, 6}},
    {14, {found, 2, 6}},
    {37, {found, 1, 3}},
    {41, {found, 1, 5}},
    {73, {found, 1, 8}},
    {101, {found, 1, 4}},
    {36, {found, 4, 9}},
    {45, {found, 5, 9}},
    {81, {found, 9, 9}},
    {12'345'679, {found, 1, 9}},
    {333'667, {found, 1, 9}},
    {10, impossible},
    {20, impossible},
    {16, impossible},
    {17, impossible},
    {19, impossible},
    {23, impossible},
    {25, impossible},
    {123'456'789, impossible},
    {999'999'999, {found, 9, 9}},
    {1'000'000'000, impossible},
    {1'111'111'111, {found, 1, 10}},
    {2'222'222'222, {found, 2, 10}},
    {9'999'999'999'999'999'999u, {found, 9, 19}},
    {11'111'111'111'111'111'111u, {found, 1, 20}},
    {11'111'111'111'111'111'110u, impossible},
    {max_number, impossible},
};

class Search : public testing::TestWithParam<search_case> {};

TEST_P(Search, GivesTheKnownAnswer) { EXPECT_EQ(search(GetParam().n), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(KnownAnswers, Search, testing::ValuesIn(known_answers));

// The walk's own answers (reference/walk_answers.h, which the exhaustive check holds to the walk
// for every N up to 10^9), for every N up to a million, and every N that has one up to the bound:
// on every platform, however slowly it runs.
TEST(SearchAgreesWithTheWalksAnswers, OnEveryNUpToAMillionAndEveryNWithAnAnswer) {
  const auto& answers = reference::walk_answers;
  const auto as_result = [](const reference::walk_answer& a) {
    return search_result{found, a.digit, a.count};
  };
  std::size_t next = 0;  // the first answer for an N not yet passed
  for (number n = 1; n <= 1'000'000; ++n) {
    const bool listed = next < std::size(answers) && answers[next].n == n;
    const search_result expected = listed ? as_result(answers[next++]) : impossible;
    ASSERT_EQ(search(n), expected) << "N = " << n;
  }
  for (const reference::walk_answer& a : answers)
    EXPECT_EQ(search(a.n), as_result(a)) << "N = " << a.n;
}

// The walk is cheap where N is large or its answer comes early; the samples below keep to those.
void expect_same_as_walk(number n) {
  const std::optional<search_result> walked = reference::walk(n);
  ASSERT_TRUE(walked.has_value());
  EXPECT_EQ(search(n), *walked) << "N = " << n;
}

TEST(SearchAgreesWithTheWalk, OnSmallNWhoseWalkEndsEarly) {
  int compared = 0;
  for (number n = 0; n <= 3'000; ++n) {
    if (const auto walked = reference::walk(n, 20'000)) {
      EXPECT_EQ(search(n), *walked) << "N = " << n;
      ++compared;
    }
  }
  EXPECT_GT(compared, 100);  // the sample holds what it should
}

// Every divisor of a repdigit within the bound has an answer, often a late one; the walk reaches
// it in at most as many candidates as the quotient.
TEST(SearchAgreesWithTheWalk, OnDivisorsOfRepdigits) {
  for (const number r : reference::all_repdigits()) {
    if (r > bound) break;
    for (number quotient = 1; quotient <= 3'000; ++quotient) {
      if (r % quotient == 0) expect_same_as_walk(r / quotient);
    }
  }
}

TEST(SearchAgreesWithTheWalk, AroundTheBound) {
  for (const number centre :
       {333'333'333u, 499'999'999u, 500'000'000u, 999'999'999u, 1'000'000'000u, 1'111'111'111u}) {
    for (number n = centre - 50; n <= centre + 50; ++n) expect_same_as_walk(n);
  }
  for (number n = max_number - 100; n != 0; ++n) expect_same_as_walk(n);  // wraps to 0 at the end
}

// Above the bound the walk looks at N alone, so these answers come from the table of repdigits.
TEST(SearchAgreesWithTheWalk, OnEveryRepdigitAboveTheBoundAndItsNeighbours) {
  for (const number r : reference::all_repdigits()) {
    for (number n = r - 3; n != r + 4; ++n) {
      if (n > bound) expect_same_as_walk(n);
    }
  }
}

TEST(SearchAgreesWithTheWalk, OnRandomLargeN) {
  // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same sample every run
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 20'000; ++i) {
    // Spread over every size from 2^16 (at most some 15,000 candidates) to 2^64 - 1.
    const int bits = 17 + static_cast<int>(random() % 48);
    const number n = (random() >> (64 - bits)) | (number{1} << (bits - 1));
    expect_same_as_walk(n);
  }
}

TEST(AnswerLine, IsTheDigitAndTheCountOrImpossibleEndingInCrLf) {
  EXPECT_EQ(answer_line({found, 4, 3}), "4 3\r\n");
  EXPECT_EQ(answer_line({found, 1, 20}), "1 20\r\n");
  EXPECT_EQ(answer_line({found, 0, 0}), "0 0\r\n");
  EXPECT_EQ(answer_line(impossible), "Impossible\r\n");
}

}  // namespace
}  // namespace repdigit
