/*
 * Checks the encoder from outside, by analysing the waveform it produces. Encode turns a token
 * into a spacer frame, data frames and an optional checksum frame; the helpers measure the power
 * at each table frequency and recover the tone pair of a frame, which must match the symbol table
 * entry for the expected symbol. The other tests cover repeated symbols, an all-zero window, which
 * symbol sequences are accepted and which calls are fatal.
 */
#include "audio/corvalink/dtmf/dtmf_encoder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/corvalink/token_selector.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

// Frame size under the default parameters. The helpers step through the samples with it, so it
// must equal encoder.frame_size().
constexpr int kFrame = 2208;

// Power of `samples[begin .. begin + kFrame)` at `frequency` Hz.
double ToneWeight(const std::vector<float>& samples, int begin, double frequency) {
  double re = 0.0, im = 0.0;
  for (int k = 0; k < kFrame; ++k) {
    const double angle = 2.0 * M_PI * frequency * k / 44100.0;
    re += samples[begin + k] * std::cos(angle);
    im += samples[begin + k] * std::sin(angle);
  }
  // Summing the squares of the cosine and sine parts makes the result independent of the tone's
  // phase. It is not normalised and serves only to compare tones within a frame.
  return re * re + im * im;
}

// The tone indices of the two strongest tones in frame f, ascending.
std::vector<int32_t> StrongestTones(const DtmfEncoderParams& params,
                                    const std::vector<float>& samples, int f) {
  std::vector<std::pair<double, int32_t>> weights;
  for (size_t i = 0; i < params.tone_frequencies.size(); ++i) {
    weights.push_back({ToneWeight(samples, f * kFrame, params.tone_frequencies[i]),
                       static_cast<int32_t>(i)});
  }
  // Sorting through reverse iterators puts the largest weight first.
  std::sort(weights.rbegin(), weights.rend());
  std::vector<int32_t> tones = {weights[0].second, weights[1].second};
  // Symbol table entries list their tones in ascending order, so the pair must too before it is
  // compared.
  std::sort(tones.begin(), tones.end());
  // The pair stands well clear of every other tone.
  EXPECT_GT(weights[1].first, 100.0 * weights[2].first) << "frame " << f;
  return tones;
}

TEST(DtmfEncoderTest, FramesSoundTheSymbolTones) {
  for (const bool checksum : {false, true}) {
    DtmfEncoderParams params;
    params.add_checksum_symbol = checksum;
    params.max_amplitude = 8000.0f;
    const DtmfEncoder encoder(params);
    ASSERT_EQ(encoder.frame_size(), kFrame);
    const std::vector<uint8_t> token = {0x12, 0x34, 0x56, 0x78, 0x9a};
    // The leftover value would make the size one too large if Encode appended instead of
    // replacing.
    std::vector<float> samples = {1.0f};
    encoder.Encode(token, &samples);
    const int frames = checksum ? 10 : 9;
    ASSERT_EQ(samples.size(), static_cast<size_t>(frames * kFrame));

    float peak = 0.0f;
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    EXPECT_FLOAT_EQ(peak, 8000.0f);

    std::vector<int> symbols = ByteSymbolConverter(45, 44, 5).BytesToSymbols(token);
    // The checksum covers the data symbols alone, so it is computed before the spacer goes in
    // front.
    if (checksum) symbols.push_back(ComputeChecksumSymbol(45, symbols));
    symbols.insert(symbols.begin(), 44);
    for (int f = 0; f < frames; ++f) {
      EXPECT_EQ(StrongestTones(params, samples, f), params.symbol_table[symbols[f]])
          << "frame " << f;
      // Sine window: every frame starts and ends silent.
      EXPECT_EQ(samples[f * kFrame], 0.0f);
      // The window's last value is sin(pi / 2208), about 0.0014, which leaves roughly 11 of a peak
      // of 8000.
      EXPECT_LT(std::fabs(samples[f * kFrame + kFrame - 1]), 50.0f);
    }
  }
}

TEST(DtmfEncoderTest, ZeroTokenIsSpacerThenEightSymbolZeroFrames) {
  const DtmfEncoder encoder{DtmfEncoderParams()};
  std::vector<float> samples;
  encoder.Encode({0, 0, 0, 0, 0}, &samples);
  ASSERT_EQ(samples.size(), 9u * kFrame);
  // Exact equality holds only if the tones restart at the same phase in each frame: 740 Hz makes
  // about 37.05 cycles in 2208 samples, so a running phase would shift the later frames.
  for (int f = 2; f < 9; ++f) {
    ASSERT_TRUE(std::equal(samples.begin() + kFrame, samples.begin() + 2 * kFrame,
                           samples.begin() + f * kFrame));
  }
  EXPECT_FALSE(std::equal(samples.begin(), samples.begin() + kFrame, samples.begin() + kFrame));
}

TEST(DtmfEncoderTest, SilentWindowIsLeftUnscaled) {
  DtmfEncoderParams params;
  params.window_samples.assign(kFrame, 0.0f);
  const DtmfEncoder encoder(params);
  std::vector<float> samples;
  encoder.Encode({1, 2, 3, 4, 5}, &samples);
  ASSERT_EQ(samples.size(), 9u * kFrame);
  // The peak is zero here, so scaling by max_amplitude / peak would give NaN, which this
  // comparison rejects.
  for (float v : samples) ASSERT_EQ(v, 0.0f);
}

TEST(DtmfEncoderTest, ValidSymbolSequences) {
  const DtmfEncoder encoder{DtmfEncoderParams()};
  struct Case {
    std::vector<int> symbols;
    bool valid;
  };
  // The symbols act as base-44 digits, least significant first. A final 43 stands for 43 * 44^7,
  // about 1.4e13, beyond the 2^40 (about 1.1e12) that five bytes can hold; the row ending in 1
  // comes to about 3.4e11 and fits.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, true},
      {{8, 7, 6, 5, 4, 3, 2, 1}, true},
      {{0, 0, 0, 0, 0, 0, 0}, false},        // Too short.
      {{0, 0, 0, 44, 0, 0, 0, 0}, false},    // The spacer.
      {{0, 0, 0, 0, 45, 0, 0, 0}, false},    // Outside the alphabet.
      {{0, 0, 0, 0, -1, 0, 0, 0}, false},
      {{0, 0, 0, 0, 0, 0, 0, 43}, false},    // More than five bytes.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encoder.IsValidSymbolSequence(c.symbols), c.valid)
        << ::testing::PrintToString(c.symbols);
  }
}

TEST(DtmfEncoderDeathTest, RefusesInvalidSymbolsAndOutput) {
  const DtmfEncoder encoder{DtmfEncoderParams()};
  std::vector<float> samples;
  EXPECT_DEATH(encoder.EncodeSymbols({0, 0, 0, 44, 0, 0, 0, 0}, &samples),
               "Check failed: IsValidSymbolSequence\\(token_message_symbols\\)");
  EXPECT_DEATH(encoder.EncodeSymbols({0, 0, 0, 0, 0, 0, 0, 0}, nullptr),
               "Check failed: audio_samples");
  DtmfEncoderParams params;
  params.max_amplitude = -1.0f;
  // The constructor itself validates, so no encoder exists with these parameters.
  EXPECT_DEATH(DtmfEncoder{params}, "params.max_amplitude > 0.0");
}

}  // namespace
}  // namespace audio_corvalink
