#include "ocr/research_vision/sign_rows.h"

#include <cstdint>

#include "gtest/gtest.h"

namespace research_vision {
namespace {

// The sign bytes in both layouts from a bit-packed entry's bits, for either
// sign of s and rows that do not start on a byte; the flip masks.
TEST(SignRowsTest, SignBytesInBothLayouts) {
  // Two rows of 8 (one row pair): bits 0xa0 are +2 -2 +2 -2 -2 -2 -2 -2,
  // 0x5f its negation.
  const uint8_t bits[2] = {0xa0, 0x5f};
  const SignRows signs(2.0f, bits, 8, 2);
  ASSERT_TRUE(signs.IsValid());
  EXPECT_EQ(signs.magnitude(), 2.0f);
  EXPECT_EQ(signs.row_signs()[0], 0x5f);  // set for -m
  EXPECT_EQ(signs.row_signs()[1], 0xa0);
  // Pair layout: values 0-3 of row 0, then of row 1; then values 4-7.
  EXPECT_EQ(signs.pair_signs()[0], 0x5a);
  EXPECT_EQ(signs.pair_signs()[1], 0xf0);
  // A negative s: a set bit is -m.
  const SignRows negative(-2.0f, bits, 8, 2);
  EXPECT_EQ(negative.magnitude(), 2.0f);
  EXPECT_EQ(negative.row_signs()[0], 0xa0);
  EXPECT_EQ(negative.pair_signs()[0], 0xa5);
  // Four rows of 6 values: rows start mid-byte; each has no row byte
  // (6 < 8) and one block of four. Row r's values 0-3 are bits 6r ..
  // 6r + 3: 1010, 0111, 0011, 0000.
  const uint8_t odd[3] = {0xa1, 0xf3, 0x01};  // 101000 011111 001100 000001
  const SignRows rows_of_six(1.0f, odd, 6, 4);
  ASSERT_TRUE(rows_of_six.IsValid());
  EXPECT_EQ(rows_of_six.pair_signs()[0], 0x58);  // ~1010, ~0111
  EXPECT_EQ(rows_of_six.pair_signs()[1], 0xcf);  // ~0011, ~0000
  const uint32_t* flips = SignFlipMasks(0x5f);
  const uint32_t expected[8] = {0, 0x80000000u, 0, 0x80000000u, 0x80000000u, 0x80000000u,
                                0x80000000u, 0x80000000u};
  for (int q = 0; q < 8; ++q) EXPECT_EQ(flips[q], expected[q]) << q;
  EXPECT_FALSE(SignRows(1.0f, bits, 0, 2).IsValid());
  EXPECT_FALSE(SignRows(1.0f, bits, 8, 0).IsValid());
}

}  // namespace
}  // namespace research_vision
