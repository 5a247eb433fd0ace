/*
 * Checks the Luhn checksum on fixed numbers and the Viterbi search against brute force.
 * ExhaustiveBest uses ComputeLuhnChecksum to tell valid strings, so the search comparison means
 * something only while the checksum cases hold.
 */
#include "ocr/research_vision/luhn.h"

#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace research_vision {
namespace {

TEST(LuhnTest, Checksums) {
  struct Case {
    std::vector<int32_t> digits;
    int32_t checksum;
  };
  // The doubled share is 11 * d / 5 in integers, which equals the digit sum only mod 10: 7 gives
  // 15, while 14 has the digit sum 5.
  const Case cases[] = {
      {{4, 2, 4, 2}, 0},  // 8 + 2 + 8 + 2 = 20
      {{7, 9}, 4},  // 15 + 9 = 24
      {{6}, 6},
      {{}, 0},
      {{4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0},
      {{3, 7, 8, 2, 8, 2, 2, 4, 6, 3, 1, 0, 0, 0, 5}, 0},
      {{3, 7, 8, 2, 8, 2, 2, 4, 6, 3, 1, 0, 0, 0, 6}, 1},
      {{5, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComputeLuhnChecksum(c.digits.data(), static_cast<int32_t>(c.digits.size())),
              c.checksum);
  }
}

// Best total confidence over all strings of n digits whose checksum is 0.
float ExhaustiveBest(const std::vector<float>& c, int n) {
  std::vector<int32_t> digits(n, 0);
  float best = -1;
  for (;;) {
    if (ComputeLuhnChecksum(digits.data(), n) == 0) {
      float sum = 0;
      for (int p = 0; p < n; ++p) sum += c[p * 10 + digits[p]];
      best = std::max(best, sum);
    }
    // Counts up like an odometer: trailing nines become 0 and the next digit rises, so 199 turns
    // into 200. p falls below 0 once all digits were 9.
    int p = n - 1;
    while (p >= 0 && digits[p] == 9) digits[p--] = 0;
    if (p < 0) break;
    ++digits[p];
  }
  return best;
}

TEST(LuhnViterbiTest, EqualsExhaustiveSearchOverValidNumbers) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> confidence(0.01f, 1.0f);
  for (int n = 1; n <= 6; ++n) {
    for (int trial = 0; trial < 25; ++trial) {
      std::vector<float> c(n * 10);
      for (float& v : c) v = confidence(rng);
      std::vector<int32_t> digits(n, -1);
      RunLuhnViterbi(c.data(), n, digits.data());
      ASSERT_EQ(ComputeLuhnChecksum(digits.data(), n), 0) << n;
      float sum = 0;
      for (int p = 0; p < n; ++p) {
        ASSERT_GE(digits[p], 0);
        ASSERT_LE(digits[p], 9);
        sum += c[p * 10 + digits[p]];
      }
      // The search adds from the last digit and the reference from the first, so rounding can make
      // them pick different strings of nearly equal total.
      EXPECT_NEAR(sum, ExhaustiveBest(c, n), 1e-5) << "n " << n << " trial " << trial;
    }
  }
}

TEST(LuhnViterbiTest, KeepsAValidReadingAndRepairsOneDigit) {
  // Confidences that favour 4 2 4 3 (checksum 1); the third digit is unsure
  // between 4 and 8, and 4 2 8 3 is the valid number that costs least.
  const int n = 4;
  // With doubled digits reduced to their digit sums, 4 2 4 3 gives 8 + 2 + 8 + 3 = 21 and 4 2 8 3
  // gives 8 + 2 + 7 + 3 = 20. The change costs 0.05, against 0.85 for changing another digit.
  std::vector<float> c(n * 10, 0.05f);
  c[0 * 10 + 4] = 0.9f;
  c[1 * 10 + 2] = 0.9f;
  c[2 * 10 + 4] = 0.6f;
  c[2 * 10 + 8] = 0.55f;
  c[3 * 10 + 3] = 0.9f;
  std::vector<int32_t> digits(n);
  RunLuhnViterbi(c.data(), n, digits.data());
  EXPECT_EQ(digits, (std::vector<int32_t>{4, 2, 8, 3}));
  // Full-length numbers stay within the trellis.
  std::vector<float> full(19 * 10, 0.5f);
  // Equal confidences leave many best strings, so just the checksum is tested.
  std::vector<int32_t> nineteen(19);
  RunLuhnViterbi(full.data(), 19, nineteen.data());
  EXPECT_EQ(ComputeLuhnChecksum(nineteen.data(), 19), 0);
}

}  // namespace
}  // namespace research_vision
