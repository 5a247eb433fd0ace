/*
 * Checks the encoder's output sample by sample and in the frequency domain. At the coder's own
 * rate the audio must equal the joined waveforms under a single gain, which lets the tests rebuild
 * it from the coder; at other rates and with the high-pass they check length, peak and spectrum.
 * The rest covers refused input, with attention to what happens to the output vector, and the
 * fade-in cut from the token's tail.
 */
#include "audio/corvalink/corvalink_encoder.h"

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "audio/corvalink/token_selector.h"
#include "audio/dsp/kiss_fft.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace audio_corvalink {
namespace {

using ::testing::HasSubstr;

// Eight bytes make 16 symbols, high digit first: 1, 2, 3 and so on up to 15, then 0. The symbol
// list in the first test is this token written out.
const std::vector<uint8_t> kToken = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};

CorvalinkEncoder MakeEncoder(float broadcast_rate, bool checksum = false, bool high_pass = false) {
  CorvalinkEncoderParams params;
  params.broadcast_sample_rate = broadcast_rate;
  params.add_checksum_symbol = checksum;
  params.high_pass_above_carrier = high_pass;
  return CorvalinkEncoder(std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), params);
}

// Same measure as the encoder's own peak; 0 for an empty vector.
float Peak(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float v : samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

TEST(CorvalinkEncoderTest, FramesHoldSpacerSymbolsAndChecksum) {
  for (bool checksum : {false, true}) {
    CorvalinkEncoder encoder = MakeEncoder(44100.0f, checksum);
    const SymbolWaveCoder& coder = encoder.symbol_wave_coder();
    std::vector<float> samples;
    ASSERT_TRUE(encoder.Encode(kToken, &samples));
    const int frames = checksum ? 18 : 17;
    // One spacer and 16 data frames, plus one for the checksum: 32385 or 34290 samples.
    ASSERT_EQ(samples.size(), static_cast<size_t>(frames * 1905));
    EXPECT_FLOAT_EQ(Peak(samples), 0.5f);

    // Same rate: the frames are the coder's waveforms under one gain.
    std::vector<int> symbols = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
    if (checksum) symbols.push_back(ComputeChecksumSymbol(17, symbols));
    // Put in front only after the checksum was computed, because the spacer does not count in the
    // sum.
    symbols.insert(symbols.begin(), coder.spacer_symbol());
    float gain = 0.0f;
    // The encoder scales the whole token by its largest sample, so the gain has to come from all
    // frames used, spacer included, and not from each frame alone.
    for (int symbol : symbols) gain = std::max(gain, Peak(coder.GetSymbolWaveform(symbol)));
    const float scale = 0.5f / gain;
    for (int f = 0; f < frames; ++f) {
      const std::vector<float>& wave = coder.GetSymbolWaveform(symbols[f]);
      // A step of 7 keeps the test quick and still checks 273 samples in each frame.
      for (int j = 0; j < 1905; j += 7) {
        ASSERT_NEAR(samples[f * 1905 + j], scale * wave[j], 1e-6) << "frame " << f << " j " << j;
      }
    }
    if (checksum) {
      EXPECT_EQ(symbols.back(), 8);  // 120 + 8 = 128 = 8 x 16.
    }
  }
}

TEST(CorvalinkEncoderTest, ResamplesToTheBroadcastRate) {
  CorvalinkEncoder encoder = MakeEncoder(48000.0f);
  std::vector<float> samples;
  ASSERT_TRUE(encoder.Encode(kToken, &samples));
  // 32385 samples at 44100 Hz become 35249 at 48000 Hz.
  EXPECT_EQ(samples.size(), static_cast<size_t>(std::lround(32385 * 48000.0 / 44100.0)));
  EXPECT_FLOAT_EQ(Peak(samples), 0.5f);
}

TEST(CorvalinkEncoderTest, HighPassRemovesEverythingBelowTheCarrier) {
  std::vector<float> plain, filtered;
  ASSERT_TRUE(MakeEncoder(44100.0f).Encode(kToken, &plain));
  // Same token and rate as the plain version, so the two spectra have the same bins and can be
  // compared directly.
  ASSERT_TRUE(MakeEncoder(44100.0f, false, true).Encode(kToken, &filtered));
  ASSERT_EQ(filtered.size(), plain.size());
  EXPECT_FLOAT_EQ(Peak(filtered), 0.5f);
  const int n = static_cast<int>(filtered.size());
  audio_dsp::RealFFTTransformer fft(n, false);
  std::vector<std::complex<float>> before, after;
  fft.Forward(plain, &before);
  fft.Forward(filtered, &after);
  // Carrier at 799 cycles per 1905-sample frame: bin 799 x 17 of the token.
  const int carrier_bin = 799 * 17;
  double below_before = 0.0, below_after = 0.0, total_after = 0.0;
  for (int k = 0; k < static_cast<int>(after.size()); ++k) {
    total_after += std::norm(after[k]);
    // The carrier's own bin is left out, since the filter has to remove only what lies below it.
    if (k < carrier_bin) {
      below_before += std::norm(before[k]);
      below_after += std::norm(after[k]);
    }
  }
  // Shows that there was something to remove; otherwise the next check could pass without any
  // filtering.
  EXPECT_GT(below_before, 0.1 * total_after);  // The tone sidebands reach below.
  EXPECT_LT(below_after, 1e-8 * total_after);
}

// The symbol count is tested before the output pointer, and both before the output is written.
TEST(CorvalinkEncoderTest, RejectsWrongSymbolCountsAndNullOutputs) {
  CorvalinkEncoder encoder = MakeEncoder(44100.0f);
  velmora_testing::ScopedLogCapture capture;
  std::vector<float> samples = {1.0f, 2.0f};
  EXPECT_FALSE(encoder.EncodeSymbols(std::vector<int>(15, 0), &samples));
  // A refused count leaves the caller's samples as they were.
  EXPECT_EQ(samples, (std::vector<float>{1.0f, 2.0f}));
  // Three bytes convert to 6 symbols, so the error names the symbol count and not the byte count.
  EXPECT_FALSE(encoder.Encode({1, 2, 3}, &samples));
  EXPECT_FALSE(encoder.EncodeSymbols(std::vector<int>(16, 0), nullptr));
  // Exactly one message for each failed call, in call order.
  ASSERT_EQ(capture.entries().size(), 3u);
  EXPECT_EQ(capture.entries()[0].priority, 6);
  EXPECT_THAT(capture.entries()[0].text,
              HasSubstr("EncodeSymbols() called with input of size 15, but expected 16."));
  EXPECT_THAT(capture.entries()[1].text, HasSubstr("input of size 6, but expected 16."));
  EXPECT_THAT(capture.entries()[2].text, HasSubstr("EncodeSymbols() called with null output pointer."));
}

TEST(CorvalinkEncoderTest, ASilentTokenIsRefused) {
  // 10 Hz is no whole carrier cycle in a 43 ms frame: every waveform is zero.
  SymbolWaveCoderParams coder;
  coder.desired_carrier_frequency = 10.0f;
  CorvalinkEncoderParams params;
  params.broadcast_sample_rate = 48000.0f;
  CorvalinkEncoder encoder(std::make_unique<SymbolWaveCoder>(coder), params);
  velmora_testing::ScopedLogCapture capture;
  // Starts with a sample in it to show that this failure, found only after synthesis, clears the
  // output.
  std::vector<float> samples = {1.0f};
  EXPECT_FALSE(encoder.Encode(kToken, &samples));
  EXPECT_TRUE(samples.empty());
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].priority, 6);
}

TEST(CorvalinkEncoderTest, StartTransitionFadesInTheTokenTail) {
  struct Case {
    float rate;
    size_t length;
  };
  // 0.005 s is 220.5 samples at 44100 Hz, rounded up to 221, and exactly 240 at 48000 Hz.
  for (const Case& c : {Case{44100.0f, 221}, Case{48000.0f, 240}}) {
    CorvalinkEncoder encoder = MakeEncoder(c.rate);
    std::vector<float> samples, transition;
    ASSERT_TRUE(encoder.Encode(kToken, &samples));
    ASSERT_TRUE(encoder.MakeStartTransition(samples, &transition));
    ASSERT_EQ(transition.size(), c.length);
    const size_t n = c.length, l = samples.size();
    // The fade starts at gain 1/(n + 1), not 0, and takes its first sample n places before the
    // token's end.
    EXPECT_FLOAT_EQ(transition[0], samples[l - n] / (n + 1));
    EXPECT_FLOAT_EQ(transition[n - 1], samples[l - 1] * n / (n + 1));
    for (size_t k = 1; k <= n; ++k) {
      ASSERT_FLOAT_EQ(transition[k - 1], static_cast<float>(k) / (n + 1) * samples[l - n + k - 1]);
    }
  }
}

// MakeStartTransition accepts any samples, so two made-up ones stand for a token shorter than the
// fade.
TEST(CorvalinkEncoderTest, StartTransitionRepeatsAShortTokenCyclically) {
  CorvalinkEncoder encoder = MakeEncoder(1000.0f);  // 5 transition samples.
  std::vector<float> transition;
  ASSERT_TRUE(encoder.MakeStartTransition({1.0f, 2.0f}, &transition));
  // Source indices run 1, 0, 1, 0, 1 so that the last lands before sample 0.
  EXPECT_EQ(transition.size(), 5u);
  const float expected[] = {2.0f, 1.0f, 2.0f, 1.0f, 2.0f};
  // The gains are 1/6 to 5/6, so the last value is 5/6 * 2 = 1.667.
  for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(transition[k], (k + 1) / 6.0f * expected[k]);

  velmora_testing::ScopedLogCapture capture;
  // The input is checked before the output, and each failure logs a single message.
  EXPECT_FALSE(encoder.MakeStartTransition({}, &transition));
  EXPECT_FALSE(encoder.MakeStartTransition({1.0f}, nullptr));
  ASSERT_EQ(capture.entries().size(), 2u);
  EXPECT_THAT(capture.entries()[0].text, HasSubstr("MakeStartTransition() called with empty input."));
  EXPECT_THAT(capture.entries()[1].text,
              HasSubstr("MakeStartTransition() called with null output pointer."));
}

TEST(CorvalinkEncoderDeathTest, ConfigurationIsChecked) {
  EXPECT_DEATH(MakeEncoder(0.0f), "Check failed: params_.broadcast_sample_rate > 0.0 \\(0 vs. 0\\)");
  // These default parameters also have a rate of 0, so the expected message shows that the coder
  // is checked first.
  EXPECT_DEATH(CorvalinkEncoder(nullptr, CorvalinkEncoderParams()),
               "Check failed: 'symbol_wave_coder' Must be non-null");
}

}  // namespace
}  // namespace audio_corvalink
