/*
 * Checks that construction strips leading zeros and that base conversion preserves the number.
 * ValueOf reduces a sequence to a plain integer, so sequences in different bases can be compared.
 * The death tests cover the limits on base, digit and value.
 */
#include "audio/dsp/digit_sequence.h"

#include <cstdint>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace audio_dsp {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Plain 64-bit arithmetic is enough for the cases here: the largest, eight digits of base 44,
// stays below 2^44.
uint64_t ValueOf(const DigitSequence& sequence) {
  uint64_t value = 0;
  const std::vector<int>& digits = sequence.digits();
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) value = value * sequence.base() + *it;
  return value;
}

TEST(DigitSequenceTest, ConstructionNormalisesDigits) {
  // The vector type is spelled out because a bare {} would select the int constructor and never
  // reach the empty-list path.
  EXPECT_THAT(DigitSequence(std::vector<int>{}, 10).digits(), ElementsAre(0));
  EXPECT_THAT(DigitSequence({0, 0, 0}, 10).digits(), ElementsAre(0));
  // Digits run from least significant up, so this is 203: the inner zero stays and the two at the
  // end go.
  EXPECT_THAT(DigitSequence({3, 0, 2, 0, 0}, 10).digits(), ElementsAre(3, 0, 2));
  EXPECT_THAT(DigitSequence(0, 7).digits(), ElementsAre(0));
  EXPECT_THAT(DigitSequence(1234, 10).digits(), ElementsAre(4, 3, 2, 1));
  EXPECT_THAT(DigitSequence(255, 16).digits(), ElementsAre(15, 15));
}

TEST(DigitSequenceTest, ConvertBaseKeepsTheValue) {
  struct Case {
    std::vector<int> digits;
    int base;
    int result_base;
  };
  const Case cases[] = {
      {{255, 255, 255, 255, 255}, 256, 44},
      {{0, 0, 0, 0, 0}, 256, 44},
      {{1}, 256, 2},
      {{43, 43, 43, 43, 43, 43, 43, 43}, 44, 256},
      {{1, 0, 1, 1}, 2, 10},
      {{7, 1, 0, 200, 13}, 256, 9},
  };
  for (const Case& c : cases) {
    const DigitSequence source(c.digits, c.base);
    const DigitSequence converted = source.ConvertBase(c.result_base);
    EXPECT_EQ(converted.base(), c.result_base);
    EXPECT_EQ(ValueOf(converted), ValueOf(source));
    for (int digit : converted.digits()) {
      EXPECT_GE(digit, 0);
      EXPECT_LT(digit, c.result_base);
    }
    const std::vector<int>& digits = converted.digits();
    EXPECT_TRUE(digits.size() == 1 || digits.back() != 0);
    // Normalised digits are unique for a number and base, so the round trip must restore them
    // exactly. The comparison uses source.digits() because five zeros in c.digits are held as one.
    EXPECT_THAT(converted.ConvertBase(c.base).digits(), ElementsAreArray(source.digits()));
  }
}

TEST(DigitSequenceDeathTest, RefusesBadInput) {
  EXPECT_DEATH(DigitSequence(std::vector<int>{1}, 1), "base >= 2");
  EXPECT_DEATH(DigitSequence(std::vector<int>{10}, 10), "digit < base_");
  EXPECT_DEATH(DigitSequence(std::vector<int>{-1}, 10), "digit >= 0");
  EXPECT_DEATH(DigitSequence(-5, 10), "value >= 0");
  // The limit is 2^30 / 256 = 4194304, so this is the smallest base refused.
  EXPECT_DEATH(DigitSequence(5, 256).ConvertBase(4194305), "result_base <= ");
}

}  // namespace
}  // namespace audio_dsp
