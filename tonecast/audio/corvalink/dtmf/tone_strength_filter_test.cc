/*
 * Feeds synthetic sines and constants to the tone strength filter and checks its sine table, the
 * level it settles at, its rejection of a nearby tone and its carrying of unfinished blocks
 * between calls. Output counts follow from one value per 16 samples, with the remainder kept in
 * the filter until the next call or Reset.
 */
#include "audio/corvalink/dtmf/tone_strength_filter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

std::vector<float> Tone(double frequency, int size, float amplitude) {
  std::vector<float> x(size);
  for (int k = 0; k < size; ++k) {
    x[k] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * k / 44100.0));
  }
  return x;
}

TEST(ToneStrengthFilterTest, SineTable) {
  const float* table = ToneSineTable();
  EXPECT_EQ(table, ToneSineTable());
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_FLOAT_EQ(table[1024], 1.0f);
  EXPECT_FLOAT_EQ(table[1], static_cast<float>(std::sin(0.0015339807878856412)));
  // Entry 5119 is 4096 + 1023, one full period later.
  EXPECT_FLOAT_EQ(table[5119], table[1023]);
}

TEST(ToneStrengthFilterTest, PassesItsToneAndRejectsNeighbours) {
  ToneStrengthFilter filter(44100.0f, 1108.7473f, 19.18f, 16);
  // The increment is the fraction of a cycle per sample, scaled so that 2^32 is one full cycle.
  EXPECT_EQ(filter.phase_increment(),
            static_cast<uint32_t>(1108.7473f / 44100.0 * 4294967296.0));
  std::vector<float> out;
  filter.ProcessSamples(Tone(1108.7473, 44100, 1000.0f), &out);
  // 2756 blocks use 44096 samples; the last 4 stay in the filter until Reset drops them.
  ASSERT_EQ(out.size(), 44100u / 16);
  // Settled: each block sums 16 samples of amplitude 1000 / 2 in phase.
  const float settled = out.back();
  // The output is a power, hence the square root. A sine times itself averages one half, which
  // turns 1000 into 500 per sample.
  EXPECT_NEAR(std::sqrt(settled), 16 * 500.0f, 16 * 500.0f * 0.05f);

  filter.Reset();
  filter.ProcessSamples(Tone(932.3416, 44100, 1000.0f), &out);
  // The limit is on power, so this asks for at least 30 dB of rejection.
  EXPECT_LT(out.back(), settled * 1e-3f);

  // A partial block carries over into the next call.
  ToneStrengthFilter split(44100.0f, 740.0f, 19.18f, 16);
  split.ProcessSamples(std::vector<float>(10, 1.0f), &out);
  EXPECT_TRUE(out.empty());
  split.ProcessSamples(std::vector<float>(6, 1.0f), &out);
  EXPECT_EQ(out.size(), 1u);
}

// Blocks of any size, partial decimation blocks included, give the values
// of one call bit for bit.
TEST(ToneStrengthFilterTest, BlockSplitDoesNotChangeStrengths) {
  const std::vector<float> x = Tone(1108.7473, 3000, 1000.0f);
  ToneStrengthFilter one(44100.0f, 1108.7473f, 19.18f, 16);
  std::vector<float> whole;
  one.ProcessSamples(x, &whole);
  ToneStrengthFilter split(44100.0f, 1108.7473f, 19.18f, 16);
  std::vector<float> pieces, out;
  // Sizes run 0, 1, 3, 7, 15 and so on, so the first call is empty and later cuts fall inside
  // decimation blocks; std::min trims the last piece to 3000.
  for (int begin = 0, size = 0; begin < 3000; begin += size, size = size * 2 + 1) {
    const int end = std::min(3000, begin + size);
    split.ProcessSamples(std::vector<float>(x.begin() + begin, x.begin() + end), &out);
    pieces.insert(pieces.end(), out.begin(), out.end());
  }
  // Exact comparison is right because the sums, phase and smoother state carry over unrounded.
  EXPECT_EQ(pieces, whole);
}

TEST(ToneStrengthFilterDeathTest, RefusesNoDecimation) {
  EXPECT_DEATH(ToneStrengthFilter(44100.0f, 740.0f, 19.0f, 0), "decimation_factor_ >= 1");
  ToneStrengthFilter filter(44100.0f, 740.0f, 19.0f, 16);
  EXPECT_DEATH(filter.ProcessSamples({1.0f}, nullptr), "Check failed: output_samples");
}

}  // namespace
}  // namespace audio_corvalink
