/*
 * Checks the generated codes in two ways: against literal bit prefixes, which pin down tap order
 * and starting state, and against the mathematical properties of a maximal-length sequence, for
 * each table entry. Death tests cover arguments outside the table.
 */
#include "audio/corvalink/code_signal_generator.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

// `count` must not exceed the number of chips, as there is no bounds check.
std::string BitPrefix(const std::vector<float>& chips, size_t count) {
  std::string bits;
  for (size_t j = 0; j < count; ++j) bits += chips[j] > 0 ? '1' : '0';
  return bits;
}

TEST(CodeSignalGeneratorTest, KnownPrefixes) {
  std::vector<float> code;
  GenerateCodeSignal(7, 0, &code);
  ASSERT_EQ(code.size(), 127u);
  EXPECT_EQ(BitPrefix(code, 16), "0000101011000100");
  EXPECT_EQ(std::vector<float>(code.begin(), code.begin() + 6),
            (std::vector<float>{-1, -1, -1, -1, 1, -1}));
  GenerateCodeSignal(5, 0, &code);
  ASSERT_EQ(code.size(), 31u);
  EXPECT_EQ(BitPrefix(code, 16), "0001101110101000");
}

// A maximal-length sequence has 2^(n-1) ones per period and a circular
// autocorrelation of -1 at every nonzero lag (no shorter period).
TEST(CodeSignalGeneratorTest, EveryTableEntryIsMaximalLength) {
  for (int taps = kMinTaps; taps <= kMaxTaps; ++taps) {
    ASSERT_EQ(NumCodes(taps), taps <= 6 ? 3 : 4);
    for (int k = 0; k < NumCodes(taps); ++k) {
      // The stale element shows that the generator replaces the vector's content instead of
      // appending to it.
      std::vector<float> code = {42.0f};
      GenerateCodeSignal(taps, k, &code);
      const int period = (1 << taps) - 1;
      ASSERT_EQ(static_cast<int>(code.size()), period);
      int ones = 0;
      for (float chip : code) {
        ASSERT_TRUE(chip == 1.0f || chip == -1.0f);
        ones += chip > 0;
      }
      // The all-zero state never occurs, so ones outnumber zeros by one: 64 against 63 for 7 taps.
      EXPECT_EQ(ones, 1 << (taps - 1)) << taps << "/" << k;
      for (int lag = 1; lag < period; ++lag) {
        float correlation = 0.0f;
        for (int j = 0; j < period; ++j) correlation += code[j] * code[(j + lag) % period];
        // Exact comparison is fine here, because sums of at most 2047 values of ±1 are represented
        // exactly in float.
        ASSERT_EQ(correlation, -1.0f) << taps << "/" << k << " lag " << lag;
      }
    }
  }
}

TEST(CodeSignalGeneratorDeathTest, InvalidEntriesAreFatal) {
  std::vector<float> code;
  // The expected text is a regular expression, hence the escaped question mark and parentheses.
  EXPECT_DEATH(GenerateCodeSignal(6, 3, &code),
               "Check failed: code_number <= number_of_taps <= 6 \\? 2 : 3 \\(3 vs. 2\\)");
  EXPECT_DEATH(GenerateCodeSignal(12, 0, &code), "Check failed: number_of_taps <= 11 \\(12 vs. 11\\)");
  EXPECT_DEATH(GenerateCodeSignal(4, 0, &code), "Check failed: number_of_taps >= kMinTaps \\(4 vs. 5\\)");
  EXPECT_DEATH(GenerateCodeSignal(7, -1, &code), "Check failed: code_number >= 0 \\(-1 vs. 0\\)");
  EXPECT_DEATH(GenerateCodeSignal(7, 4, &code), "Check failed: code_number <= number_of_taps");
  EXPECT_DEATH(GenerateCodeSignal(7, 0, nullptr), "Check failed: code_signal != nullptr ");
}

}  // namespace
}  // namespace audio_corvalink
