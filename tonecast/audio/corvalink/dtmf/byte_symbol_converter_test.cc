/*
 * Checks the symbol count, digit order, spacer numbering, round trip and fatal checks of the
 * conversion. Expected digits and bytes for the large values come from 64-bit arithmetic, which
 * holds both a five-byte token and eight base-44 digits, so the converter is compared with a
 * separate calculation.
 */
#include "audio/corvalink/dtmf/byte_symbol_converter.h"

#include <cstdint>
#include <random>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(ByteSymbolConverterTest, DefaultGeometry) {
  const ByteSymbolConverter converter(45, 44, 5);
  // 44^7 is below 2^40 and 44^8 is above it, so five bytes need eight base-44 digits.
  EXPECT_EQ(converter.symbols_in_token(), 8);
  EXPECT_EQ(converter.digit_base(), 44);
  EXPECT_EQ(ByteSymbolConverter(3, 2, 1).symbols_in_token(), 8);   // 255 needs 8 binary digits.
  EXPECT_EQ(ByteSymbolConverter(17, 16, 2).symbols_in_token(), 4);  // 65535 in base 16.
}

TEST(ByteSymbolConverterTest, ExtremeTokens) {
  const ByteSymbolConverter converter(45, 44, 5);
  EXPECT_THAT(converter.BytesToSymbols({0, 0, 0, 0, 0}), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0));
  uint64_t value = (uint64_t{1} << 40) - 1;
  std::vector<int> expected;
  // Repeated division yields the least significant digit first, the order the converter uses.
  for (int i = 0; i < 8; ++i, value /= 44) expected.push_back(static_cast<int>(value % 44));
  EXPECT_THAT(converter.BytesToSymbols({0xff, 0xff, 0xff, 0xff, 0xff}), ElementsAreArray(expected));
  // The first byte is the least significant digit.
  EXPECT_THAT(converter.BytesToSymbols({45, 0, 0, 0, 0}), ElementsAre(1, 1, 0, 0, 0, 0, 0, 0));
}

TEST(ByteSymbolConverterTest, RoundTripSkipsTheSpacer) {
  // The fixed seed repeats the same tokens on every run.
  std::mt19937 random(7);
  // The three spacers cover the cases of the shift: 0 moves every digit up, 20 splits the range,
  // and 44 moves none, since digits end at 43.
  for (const int spacer : {0, 20, 44}) {
    const ByteSymbolConverter converter(45, spacer, 5);
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<uint8_t> bytes(5);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      const std::vector<int> symbols = converter.BytesToSymbols(bytes);
      ASSERT_EQ(symbols.size(), 8u);
      for (int s : symbols) {
        ASSERT_NE(s, spacer);
        ASSERT_GE(s, 0);
        ASSERT_LT(s, 45);
      }
      ASSERT_THAT(converter.SymbolsToBytes(symbols), ElementsAreArray(bytes));
    }
  }
}

TEST(ByteSymbolConverterTest, ValuesBeyondTheTokenGiveMoreBytes) {
  const ByteSymbolConverter converter(45, 44, 5);
  // 44^8 - 1 needs six bytes.
  uint64_t value = 1;
  // 44^8 is about 1.4e13, between 2^40 and 2^48.
  for (int i = 0; i < 8; ++i) value *= 44;
  value -= 1;
  std::vector<uint8_t> expected;
  for (; value > 0; value >>= 8) expected.push_back(static_cast<uint8_t>(value & 0xff));
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_THAT(converter.SymbolsToBytes(std::vector<int>(8, 43)), ElementsAreArray(expected));
  // Small values are padded to the token length.
  EXPECT_THAT(converter.SymbolsToBytes({3, 0, 0, 0, 0, 0, 0, 0}), ElementsAre(3, 0, 0, 0, 0));
}

TEST(ByteSymbolConverterDeathTest, RefusesBadInput) {
  EXPECT_DEATH(ByteSymbolConverter(2, 1, 5), "alphabet_size >= 3");
  const ByteSymbolConverter converter(45, 44, 5);
  EXPECT_DEATH(converter.BytesToSymbols({1, 2, 3}), "bytes_in_token_");
  EXPECT_DEATH(converter.SymbolsToBytes({1, 2, 3}), "symbols_in_token_");
  // Symbol 44 lies inside the alphabet and so reaches the spacer check; 45 and -1 fail the range
  // checks that run before it.
  EXPECT_DEATH(converter.SymbolsToBytes({44, 0, 0, 0, 0, 0, 0, 0}), "symbol != spacer_symbol_");
  EXPECT_DEATH(converter.SymbolsToBytes({45, 0, 0, 0, 0, 0, 0, 0}), "symbol < alphabet_size_");
  EXPECT_DEATH(converter.SymbolsToBytes({-1, 0, 0, 0, 0, 0, 0, 0}), "symbol >= 0");
}

}  // namespace
}  // namespace audio_corvalink
