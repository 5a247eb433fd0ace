#include "ocr/research_vision/legal_date.h"

#include <climits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace research_vision {
namespace {

// Confidences with 1 at the given class of each digit (-1: none).
std::vector<float> OneHot(const std::vector<int>& classes) {
  std::vector<float> c(60, 0.0f);
  for (size_t d = 0; d < classes.size(); ++d) {
    if (classes[d] >= 0) c[d * 10 + classes[d]] = 1.0f;
  }
  return c;
}

std::string Digits(const int32_t* d, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(d[i]) + (i + 1 < n ? "," : "");
  return s;
}

TEST(LegalDateTest, YearRange) {
  struct Case {
    int32_t year, span_past, bound_past, bound_future, max_duration;
    int32_t lowest, highest;
  };
  const Case cases[] = {
      {2026, 10, -1, 2040, 5, 2016, 2031},
      {2026, 10, 2020, 2040, -1, 2020, 2040},
      {2026, 10, 0, 2040, 0, 0, 2026},
      {INT_MAX, 0, -1, 0, 10, INT_MAX, INT_MAX},  // saturates
      {INT_MIN + 5, 10, -1, 0, 0, INT_MIN, INT_MIN + 5},
  };
  for (const Case& c : cases) {
    const LegalYearRange r =
        ComputeLegalYearRange(c.year, c.span_past, c.bound_past, c.bound_future, c.max_duration);
    EXPECT_EQ(r.lowest, c.lowest) << c.year;
    EXPECT_EQ(r.highest, c.highest) << c.year;
  }
}

TEST(LegalDateTest, BestLegalDates) {
  struct Case {
    std::vector<int> classes;  // one-hot class per digit
    int32_t lowest, highest;
    const char* digits;
    float confidence;
  };
  const Case cases[] = {
      {{0, 7, 2, 9}, 2026, 2036, "0,7,2,9,-1,-1", 4},
      // 41 is no legal year of 2026..2031: 31 is the first that scores.
      {{1, 2, 4, 1}, 2026, 2031, "1,2,3,1,-1,-1", 3},
      // Month 13 does not exist: 03 is the first month that scores 1.
      {{1, 3, 3, 0}, 2026, 2036, "0,3,3,0,-1,-1", 3},
      // No month scores above 0: month 00.
      {{-1, -1, 3, 0}, 2026, 2036, "0,0,3,0,-1,-1", 2},
      // An empty range keeps the year digits' preset.
      {{1, 2, 3, 0}, 2030, 2029, "1,2,-1,-1,-1,-1", 2},
      // MM/DD/YY: February 29 in a leap year of the range.
      {{0, 2, 2, 9, 0, 0}, 2000, 2000, "0,2,2,9,0,0", 6},
      // 2100 is no leap year: January 29 comes first among the months of
      // total 3 (February's best day is then the 9th).
      {{0, 2, 2, 9, 0, 0}, 2100, 2100, "0,1,2,9,0,0", 5},
      // April has 30 days: January 31 comes first among the months of total 3.
      {{0, 4, 3, 1, 3, 0}, 2026, 2036, "0,1,3,1,3,0", 5},
      // Nothing legal: month 2, day 0, year 0, confidence 0.
      {{1, 2, 3, 1, 5, 0}, 2030, 2029, "0,2,0,0,0,0", 0},
      // Years before 0 print their last two digits.
      {{0, 5, 9, 5}, -5, -5, "0,5,9,5,-1,-1", 4},
  };
  for (const Case& c : cases) {
    const std::vector<float> conf = OneHot(c.classes);
    int32_t digits[6] = {-1, -1, -1, -1, -1, -1};
    float confidence = -1;
    ASSERT_TRUE(ComputeBestLegalDate(conf.data(), static_cast<int32_t>(c.classes.size()),
                                     {c.lowest, c.highest}, digits, &confidence));
    EXPECT_EQ(Digits(digits, 6), c.digits) << c.lowest;
    EXPECT_FLOAT_EQ(confidence, c.confidence) << c.lowest;
  }
}

TEST(LegalDateTest, WholeIntRangeIsSearchedQuicklyAndOtherCountsRefused) {
  const std::vector<float> conf = OneHot({0, 2, 2, 9, 0, 4});
  int32_t digits[6];
  float confidence;
  ASSERT_TRUE(ComputeBestLegalDate(conf.data(), 6, {INT_MIN, INT_MAX}, digits, &confidence));
  // Year 04 is a leap year in every century.
  EXPECT_EQ(Digits(digits, 6), "0,2,2,9,0,4");
  EXPECT_FALSE(ComputeBestLegalDate(conf.data(), 5, {2000, 2010}, digits, &confidence));
}

}  // namespace
}  // namespace research_vision
