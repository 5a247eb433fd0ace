#include "ocr/research_vision/sign_rows.h"

#include <cstdint>
#include <cstring>

#include "gtest/gtest.h"

namespace research_vision {
namespace {

float FromBits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof(v));
  return v;
}

// The sign bytes in both layouts, against the bit-packed entry's own bits,
// and matrices that are not of one magnitude.
TEST(SignRowsTest, SignBytesAndMatricesOfOtherValues) {
  // Two rows of 8 (so one row pair): +2 -2 +2 -2 -2 -2 -2 -2, then its negation.
  const float rows[16] = {2, -2, 2, -2, -2, -2, -2, -2, -2, 2, -2, 2, 2, 2, 2, 2};
  const SignRows signs(rows, 8, 2);
  ASSERT_TRUE(signs.IsValid());
  EXPECT_EQ(signs.magnitude(), 2.0f);
  EXPECT_EQ(signs.row_signs()[0], 0x5f);  // set for -m
  EXPECT_EQ(signs.row_signs()[1], 0xa0);
  // Pair layout: values 0-3 of row 0, then of row 1; then values 4-7.
  EXPECT_EQ(signs.pair_signs()[0], 0x5a);
  EXPECT_EQ(signs.pair_signs()[1], 0xf0);
  const uint32_t* flips = SignFlipMasks(0x5f);
  const uint32_t expected[8] = {0, 0x80000000u, 0, 0x80000000u, 0x80000000u, 0x80000000u,
                                0x80000000u, 0x80000000u};
  for (int q = 0; q < 8; ++q) EXPECT_EQ(flips[q], expected[q]) << q;
  const float other[4] = {1.0f, -1.0f, 1.0f, 1.5f};
  EXPECT_FALSE(SignRows(other, 2, 2).IsValid());
  const float nans[2] = {FromBits(0x7fc00000u), FromBits(0x7fc00001u)};
  EXPECT_FALSE(SignRows(nans, 2, 1).IsValid());
  EXPECT_FALSE(SignRows(rows, 0, 2).IsValid());
}

}  // namespace
}  // namespace research_vision
