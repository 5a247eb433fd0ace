/*
 * Pins the defaults, window shapes and refusals of the modem parameters. The tests start from
 * default-constructed parameters, change a little and then read the fields back or hand the set to
 * the validator. Two failure styles are told apart: SetAdsrWindow logs, returns false and leaves
 * the window alone, while ValidateDtmfEncoderParams ends the process, so its refusals need death
 * tests and its acceptance shows by the test simply going on. The expected numbers follow from
 * 44100 Hz, 0.05 s and blocks of 16 samples, so a changed default moves many of them.
 */
#include "audio/corvalink/dtmf/dtmf_encoder_params.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace audio_corvalink {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(DtmfEncoderParamsTest, Defaults) {
  const DtmfEncoderParams params;
  EXPECT_EQ(params.sample_rate, 44100.0f);
  EXPECT_EQ(params.baseband_decimation_factor, 16);
  EXPECT_TRUE(params.window_samples.empty());
  EXPECT_THAT(params.tone_frequencies,
              ElementsAre(740.0f, 830.6219f, 932.3416f, 1108.7473f, 1244.5267f, 1480.0f,
                          1661.2438f, 1864.6832f, 2217.4946f, 2489.0535f));
  ASSERT_EQ(params.symbol_table.size(), 45u);
  EXPECT_THAT(params.symbol_table[0], ElementsAre(0, 1));
  // Tone 0 pairs with nine higher tones and so fills entries 0 to 8; the pairs that start with
  // tone 1 begin at entry 9.
  EXPECT_THAT(params.symbol_table[8], ElementsAre(0, 9));
  EXPECT_THAT(params.symbol_table[9], ElementsAre(1, 2));
  EXPECT_THAT(params.symbol_table[44], ElementsAre(8, 9));
  EXPECT_EQ(params.spacer_symbol, 44);
  EXPECT_EQ(params.tones_per_symbol, 2);
  EXPECT_EQ(params.bytes_in_token, 5);
  EXPECT_FALSE(params.add_checksum_symbol);
  EXPECT_EQ(params.max_amplitude, 1.0f);

  // 44100 * 0.05 = 2205 samples is 137.8 blocks of 16; 138 whole blocks make 2208.
  EXPECT_EQ(GetDtmfFrameSize(params), 2208);
  // 44 symbols are left for data once the spacer is set aside. Five bytes are 40 bits; seven such
  // symbols hold about 38.2 bits and eight about 43.7.
  EXPECT_EQ(GetDtmfSymbolsInToken(params), 8);
  EXPECT_NEAR(GetDtmfTokenDurationSeconds(params), 9 * 2208 / 44100.0, 1e-6);
  EXPECT_NEAR(GetDtmfTokenDurationSeconds(params), 0.45061f, 1e-5);
  DtmfEncoderParams with_checksum;
  with_checksum.add_checksum_symbol = true;
  EXPECT_NEAR(GetDtmfTokenDurationSeconds(with_checksum), 10 * 2208 / 44100.0, 1e-6);
  ValidateDtmfEncoderParams(params);
}

TEST(DtmfEncoderParamsTest, SetToneFrequenciesRebuildsTheSymbolTable) {
  DtmfEncoderParams params;
  SetToneFrequencies({500.0f, 600.0f, 700.0f, 800.0f, 900.0f}, 2, &params);
  EXPECT_EQ(params.tone_frequencies.size(), 5u);
  ASSERT_EQ(params.symbol_table.size(), 10u);
  EXPECT_THAT(params.symbol_table[9], ElementsAre(3, 4));
  EXPECT_EQ(params.spacer_symbol, 9);

  // Four tones taken three at a time give 4 symbols. The triples no longer match tones_per_symbol,
  // so the caller must set it to 3 before the parameters can pass validation.
  SetToneFrequencies({500.0f, 600.0f, 700.0f, 800.0f}, 3, &params);
  ASSERT_EQ(params.symbol_table.size(), 4u);
  EXPECT_THAT(params.symbol_table[0], ElementsAre(0, 1, 2));
  EXPECT_EQ(params.spacer_symbol, 3);
  EXPECT_EQ(params.tones_per_symbol, 2);  // Left to the caller.
}

TEST(DtmfEncoderParamsTest, SineWindow) {
  DtmfEncoderParams params;
  SetSineWindow(&params);
  ASSERT_EQ(params.window_samples.size(), 2208u);
  EXPECT_EQ(params.window_samples[0], 0.0f);
  // Sample 1104 is half of 2208, where the sine peaks; 552 and 1656 are the quarter points on
  // either side, both near 0.707.
  EXPECT_FLOAT_EQ(params.window_samples[1104], 1.0f);
  EXPECT_FLOAT_EQ(params.window_samples[552], params.window_samples[1656]);
}

TEST(DtmfEncoderParamsTest, AdsrWindowShape) {
  DtmfEncoderParams params;
  // 0.01 s attack, 0.01 s decay to 0.5, 0.02 s sustain, 0.01 s release.
  ASSERT_TRUE(SetAdsrWindow(0.01f, 0.01f, 0.02f, 0.01f, 0.5f, &params));
  const std::vector<float>& w = params.window_samples;
  // At 44100 Hz 0.01 s is 441 samples, so the attack ends at 441, the decay at 882, the sustain at
  // 1764 and the release at 2205, three samples before the end of the frame.
  ASSERT_EQ(w.size(), 2208u);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_NEAR(w[220], 0.5f, 0.01f);  // Halfway up the attack.
  EXPECT_NEAR(w[441], 1.0f, 1e-3f);  // Top of the attack.
  EXPECT_NEAR(w[1323], 0.5f, 1e-6f);  // Sustain.
  EXPECT_NEAR(w[1985], 0.5f * 0.5f, 0.01f);  // Halfway down the release.
  for (size_t k = 1; k < 441; ++k) ASSERT_GE(w[k], w[k - 1]);
  // Covers the last three samples too, which lie past the release and must still be within range.
  for (float v : w) {
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
  ValidateDtmfEncoderParams(params);

  // A phase of zero length takes the midpoint value.
  ASSERT_TRUE(SetAdsrWindow(0.0f, 0.01f, 0.02f, 0.01f, 0.5f, &params));
  // Sample 0 is both start and end of the empty attack; halfway between 0 and 1 is 0.5.
  EXPECT_EQ(params.window_samples[0], 0.5f);
  // Exactly the window duration fits.
  EXPECT_TRUE(SetAdsrWindow(0.0125f, 0.0125f, 0.0125f, 0.0125f, 0.25f, &params));
}

TEST(DtmfEncoderParamsTest, AdsrWindowRefusesBadInput) {
  struct Case {
    float attack, decay, sustain, release, amplitude, sample_rate;
    const char* message;
  };
  // Apart from the fields under test, the rows use phases that sum to 0.04 s and would fit. NaN
  // needs rows of its own because it compares false with everything, so a plain "less than zero"
  // test would let it through. The last row sums to 0.0501 s, just over the limit.
  const Case cases[] = {
      {0.01f, 0.01f, 0.01f, 0.01f, 0.5f, 0.0f, "Called with invalid sample rate."},
      {-0.01f, 0.01f, 0.01f, 0.01f, 0.5f, 44100.0f, "Time parameters must be nonnegative."},
      {0.01f, 0.01f, 0.01f, -1e-6f, 0.5f, 44100.0f, "Time parameters must be nonnegative."},
      {NAN, 0.01f, 0.01f, 0.01f, 0.5f, 44100.0f, "Time parameters must be nonnegative."},
      {0.01f, 0.01f, NAN, 0.01f, 0.5f, 44100.0f, "Time parameters must be nonnegative."},
      {0.01f, 0.01f, 0.01f, -NAN, 0.5f, 44100.0f, "Time parameters must be nonnegative."},
      {0.01f, INFINITY, 0.01f, 0.01f, 0.5f, 44100.0f, "Nonzero duration inf exceeds 0.05."},
      {0.01f, 0.01f, 0.01f, 0.01f, 1.5f, 44100.0f, "Sustain amplitude 1.5 is outside of [0, 1]."},
      {0.01f, 0.01f, 0.01f, 0.01f, NAN, 44100.0f, "Sustain amplitude nan is outside of [0, 1]."},
      {0.02f, 0.01f, 0.01f, 0.0101f, 0.5f, 44100.0f, "Nonzero duration 0.0501 exceeds 0.05."},
  };
  for (const Case& c : cases) {
    DtmfEncoderParams params;
    params.sample_rate = c.sample_rate;
    // Two values that no envelope for this frame size could produce, so finding them afterwards
    // shows that the refused call did not touch the window.
    params.window_samples = {1.0f, 2.0f};
    // Made anew for each case and before the call, so the count below covers this case's message
    // alone.
    velmora_testing::ScopedLogCapture capture;
    EXPECT_FALSE(SetAdsrWindow(c.attack, c.decay, c.sustain, c.release, c.amplitude, &params));
    EXPECT_THAT(params.window_samples, ElementsAre(1.0f, 2.0f));
    // Fatal on a mismatch, since the next line reads entry 0.
    ASSERT_EQ(capture.entries().size(), 1u) << c.message;
    EXPECT_THAT(capture.entries()[0].text, HasSubstr(std::string("SetAdsrWindow(): ") + c.message));
  }
  velmora_testing::ScopedLogCapture capture;
  EXPECT_FALSE(SetAdsrWindow(0.0f, 0.0f, 0.0f, 0.0f, 0.5f, nullptr));
  ASSERT_EQ(capture.entries().size(), 1u);
  // The number is part of the expected text, so the line that the implementation logs for a null
  // pointer must stay 133. The trailing space keeps longer numbers from matching.
  EXPECT_THAT(capture.entries()[0].text, HasSubstr("dtmf_encoder_params.cc:133 "));
}

// A regular expression that matches `text` literally.
std::string Literal(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    // EXPECT_DEATH reads its pattern as a regular expression, where the parentheses of
    // "static_cast<int>(...)" would group instead of matching themselves. "params.sample_rate"
    // becomes "params\.sample_rate".
    if (std::string("()[]{}.*+?|^$\\").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

TEST(DtmfEncoderParamsDeathTest, ValidationRefusesBadConfiguration) {
  struct Case {
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*edit)(DtmfEncoderParams*);
    const char* message;
  };
  // Several rows sit just past a limit: tone index 10 with ten tones, spacer 45 with 45 symbols. A
  // window of 0.0001 s is 4.41 samples, which rounds to no block of 16. The bad windows of 2208
  // values have the right length, so they get past the size check to the checks on single samples.
  const Case cases[] = {
      {[](DtmfEncoderParams* p) { p->sample_rate = 0.0f; }, "params.sample_rate > 0.0f"},
      {[](DtmfEncoderParams* p) { p->baseband_decimation_factor = 0; },
       "params.baseband_decimation_factor > 0"},
      {[](DtmfEncoderParams* p) { p->window_duration = 0.0001f; }, "frame_size > 0"},
      {[](DtmfEncoderParams* p) { p->window_samples = {1.0f}; },
       "static_cast<int>(params.window_samples.size()) == frame_size"},
      {[](DtmfEncoderParams* p) { p->window_samples.assign(2208, -1.0f); }, "sample >= 0.0"},
      {[](DtmfEncoderParams* p) { p->window_samples.assign(2208, NAN); },
       "std::isfinite(sample)"},
      {[](DtmfEncoderParams* p) { p->tone_frequencies[3] = 30000.0f; },
       "frequency < nyquist_frequency"},
      {[](DtmfEncoderParams* p) { p->symbol_table.resize(2); },
       "params.symbol_table.size() >= 3"},
      {[](DtmfEncoderParams* p) { p->tones_per_symbol = 3; },
       "static_cast<int>(symbol_frequencies.size()) == params.tones_per_symbol"},
      {[](DtmfEncoderParams* p) { p->symbol_table[4] = {0, 10}; },
       "index < static_cast<int>(params.tone_frequencies.size())"},
      {[](DtmfEncoderParams* p) { p->spacer_symbol = 45; },
       "params.spacer_symbol < static_cast<int>(params.symbol_table.size())"},
      {[](DtmfEncoderParams* p) { p->bytes_in_token = 0; }, "params.bytes_in_token > 0"},
      {[](DtmfEncoderParams* p) { p->max_amplitude = 0.0f; }, "params.max_amplitude > 0.0"},
  };
  for (const Case& c : cases) {
    // Fresh defaults for each case keep one edit from hiding behind the failure of another.
    DtmfEncoderParams params;
    c.edit(&params);
    EXPECT_DEATH(ValidateDtmfEncoderParams(params), Literal(c.message)) << c.message;
  }
}

}  // namespace
}  // namespace audio_corvalink
