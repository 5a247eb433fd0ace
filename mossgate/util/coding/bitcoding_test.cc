/*
 * Checks the gamma table against worked codes, the bit order against known bytes, a long mixed
 * stream by round trip, and the decoder's refusal of input that ends too soon.
 */
#include "util/coding/bitcoding.h"

#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace util {
namespace {

TEST(GammaTableTest, HoldsCodeAndLength) {
  struct Case {
    int value;
    uint32_t code;
    uint32_t length;
  };
  // For 4, floor(log2) is 2: bits 1,1,0 and then the remainder 0 in two bits, which read as 3 with
  // length 5.
  const Case kCases[] = {{1, 0, 1}, {2, 1, 3}, {3, 5, 3}, {4, 3, 5}, {255, 0x7f7f, 15}};
  for (const Case& c : kCases) {
    const uint32_t entry = GammaTableEntry(c.value);
    EXPECT_EQ(entry & 0xffffff, c.code) << c.value;
    EXPECT_EQ(entry >> 24, c.length) << c.value;
  }
  EXPECT_EQ(GammaTableEntry(0), 0u);
}

TEST(BitEncoderTest, WritesLeastSignificantBitFirst) {
  // gamma(2) then gamma(3): bits 1,0,0 then 1,0,1 -> 0b101001 = 0x29.
  BitEncoder encoder;
  encoder.PutGamma(2);
  encoder.PutGamma(3);
  EXPECT_EQ(encoder.bits_written(), 6u);
  encoder.Flush();
  ASSERT_EQ(encoder.length(), 1u);
  EXPECT_EQ(encoder.data()[0], 0x29);

  BitEncoder ones;
  ones.Put(0, 3);
  // Three zeros leave five bits of padding; as ones they give 0x1f << 3 = 0xf8.
  ones.Flush(/*fill_with_ones=*/true);
  ASSERT_EQ(ones.length(), 1u);
  EXPECT_EQ(ones.data()[0], 0xf8);
}

TEST(BitCodingTest, RoundTripsMixedFieldsPastTheCallersBuffer) {
  std::mt19937 random(7);
  std::vector<uint32_t> values;
  // Every third value is at most 300, so both the table and the direct path are used; the fixed
  // seed keeps runs alike.
  for (int i = 0; i < 2000; ++i) values.push_back(1 + random() % (i % 3 == 0 ? 300 : 1u << 30));
  // Far too small on purpose: the encoder moves to storage of its own.
  uint8_t small[4];
  BitEncoder encoder(small, sizeof(small));
  for (uint32_t v : values) {
    encoder.PutGamma(v);
    encoder.Put(v & 0x1f, 5);
  }
  // The 69 ones are more than one Put can take.
  encoder.PutUnary(70);
  encoder.Flush();

  BitDecoder decoder(encoder.data(), encoder.length());
  for (uint32_t v : values) {
    uint32_t got = 0;
    ASSERT_TRUE(decoder.GetGamma(&got));
    EXPECT_EQ(got, v);
    ASSERT_TRUE(decoder.Get(5, &got));
    EXPECT_EQ(got, v & 0x1f);
  }
  uint32_t k = 0;
  ASSERT_TRUE(decoder.GetUnary(&k));
  EXPECT_EQ(k, 70u);
}

TEST(BitDecoderTest, FailsWhenInputEnds) {
  const uint8_t all_ones[2] = {0xff, 0xff};
  BitDecoder unary(all_ones, sizeof(all_ones));
  uint32_t v;
  EXPECT_FALSE(unary.GetUnary(&v));

  // gamma with b = 4 needs four more bits than the byte holds.
  const uint8_t truncated[1] = {0x0f};
  // 0x0f is four ones and then a zero, so k is 5; three bits are left where b = 4 asks for four.
  BitDecoder gamma(truncated, sizeof(truncated));
  EXPECT_FALSE(gamma.GetGamma(&v));

  BitDecoder empty(nullptr, 0);
  EXPECT_FALSE(empty.GetGamma(&v));
}

}  // namespace
}  // namespace util
