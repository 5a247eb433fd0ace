/*
 * Checks conversion of bytes to digits and back, the set of accepted widths with its fatal check,
 * and the results of ComputeChecksumSymbol.
 */
#include "audio/corvalink/token_symbol_converter.h"

#include <vector>

#include "audio/corvalink/token_selector.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

TEST(TokenSymbolConverterTest, BytesBecomeDigitsMostSignificantFirst) {
  struct Case {
    int bits;
    std::vector<int> symbols;
  };
  // 0xA7 is 167, binary 10100111: the pairs 10 10 01 11 give 2, 2, 1, 3 and the two nibbles give
  // 10, 7.
  const Case cases[] = {
      {1, {1, 0, 1, 0, 0, 1, 1, 1}},
      {2, {2, 2, 1, 3}},
      {4, {10, 7}},
      {8, {167}},
  };
  for (const Case& c : cases) {
    TokenSymbolConverter converter(c.bits);
    // Stale contents here and in bytes below show that both calls replace their output rather than
    // append to it.
    std::vector<int> symbols = {99};
    converter.BytesToSymbols({0xA7}, &symbols);
    EXPECT_EQ(symbols, c.symbols) << c.bits;
    std::vector<uint8_t> bytes = {1, 2, 3};
    converter.SymbolsToBytes(symbols, &bytes);
    EXPECT_EQ(bytes, std::vector<uint8_t>{0xA7}) << c.bits;
  }
}

TEST(TokenSymbolConverterTest, RoundTripAndIncompleteTrailingByte) {
  TokenSymbolConverter converter(4);
  const std::vector<uint8_t> token = {0x00, 0xff, 0x12, 0x80, 0x7e, 0xc3};
  std::vector<int> symbols;
  converter.BytesToSymbols(token, &symbols);
  ASSERT_EQ(symbols.size(), 12u);
  std::vector<uint8_t> bytes;
  converter.SymbolsToBytes(symbols, &bytes);
  EXPECT_EQ(bytes, token);
  // 1 * 16 + 2 is 0x12 and 3 * 16 + 4 is 0x34; the 5 fills only half a byte.
  converter.SymbolsToBytes({1, 2, 3, 4, 5}, &bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x12, 0x34}));
}

TEST(TokenSymbolConverterTest, BitsPerSymbolOk) {
  for (int bits = -1; bits <= 16; ++bits) {
    EXPECT_EQ(BitsPerSymbolOk(bits), bits == 1 || bits == 2 || bits == 4 || bits == 8) << bits;
  }
}

TEST(TokenSymbolConverterDeathTest, BadWidthIsFatalBeforeAnythingIsSized) {
  // 8 % -8 is 0, so only the lower bound rejects -8; 0 must fail that same bound before 8 % 0 is
  // evaluated.
  for (int bits : {0, 3, 16, 40, -8}) {
    EXPECT_DEATH(TokenSymbolConverter{bits}, "Check failed: BitsPerSymbolOk\\(bits_per_symbol\\) ")
        << bits;
  }
}

TEST(ChecksumSymbolTest, CompletesTheSumToAMultipleOfTheDataAlphabet) {
  EXPECT_EQ(ComputeChecksumSymbol(17, {15, 15, 7}), 11);  // 37 + 11 = 48.
  // 32 is already a multiple of 16, one less than the first argument, so the result is 0, not 16.
  EXPECT_EQ(ComputeChecksumSymbol(17, {16, 16}), 0);
  EXPECT_EQ(ComputeChecksumSymbol(17, {}), 0);
  EXPECT_EQ(ComputeChecksumSymbol(5, {1}), 3);
}

}  // namespace
}  // namespace audio_corvalink
