/*
 * Checks the symbol coder against sizes and formulas worked out independently of its constructor.
 * The tests go from the default configuration, through the baseband references and the waveform
 * product, to a shorter code with other carriers, and end with parameters and symbols that must
 * abort. Expected tones and carriers are recomputed in double, so the tolerances absorb the float
 * storage and the transforms.
 */
#include "audio/corvalink/symbol_wave_coder.h"

#include <cmath>
#include <vector>

#include "audio/corvalink/code_signal_generator.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

// Takes the peak over the whole alphabet, spacer included, because the coder normalises by a
// shared peak; a single symbol may stay below 1.
float PeakOverAlphabet(const SymbolWaveCoder& coder) {
  float peak = 0.0f;
  for (int s = 0; s < coder.alphabet_size(); ++s) {
    for (float v : coder.GetSymbolWaveform(s)) peak = std::max(peak, std::fabs(v));
  }
  return peak;
}

TEST(SymbolWaveCoderTest, DefaultSizes) {
  const SymbolWaveCoder coder{SymbolWaveCoderParams()};
  EXPECT_EQ(coder.params().code_signal.size(), 127u);
  EXPECT_EQ(coder.frame_size(), 1905);
  // 18500 * 1905 / 44100 is 799.15, rounded down.
  EXPECT_EQ(coder.carrier_cycles_per_frame(), 799);
  EXPECT_EQ(coder.alphabet_size(), 17);
  EXPECT_EQ(coder.spacer_symbol(), 16);
  EXPECT_EQ(coder.baseband_frame_size(), 635);
  EXPECT_EQ(coder.baseband_tones().rows(), 17);
  EXPECT_EQ(coder.baseband_tones().cols(), 635);
  for (int s = 0; s < 17; ++s) EXPECT_EQ(coder.GetSymbolWaveform(s).size(), 1905u);
  // Comparing addresses shows that the spacer is the stored last symbol and not a copy.
  EXPECT_EQ(&coder.GetSpacerWaveform(), &coder.GetSymbolWaveform(16));
  EXPECT_NEAR(PeakOverAlphabet(coder), 1.0f, 1e-6);
}

TEST(SymbolWaveCoderTest, BasebandReferencesInterpolateCodeAndTones) {
  const SymbolWaveCoder coder{SymbolWaveCoderParams()};
  const std::vector<float>& code = coder.params().code_signal;
  // Band-limited interpolation by 5 passes through every chip.
  for (size_t j = 0; j < code.size(); ++j) {
    // Upsampling by 15 and decimating by 3 leaves 5 samples per chip, so chip j sits at sample 5 *
    // j.
    EXPECT_NEAR(coder.baseband_code()[5 * j], code[j], 1e-4) << j;
  }
  // Row i is a sine of 4 + i cycles per frame.
  for (int i : {0, 7, 16}) {
    for (int j : {0, 13, 300}) {
      EXPECT_NEAR(coder.baseband_tones()(i, j), std::sin(2 * M_PI * (4 + i) * j / 635.0), 1e-6);
    }
  }
}

TEST(SymbolWaveCoderTest, WaveformIsCodeTimesCarrierTimesTonePlusPedestal) {
  SymbolWaveCoderParams params;
  params.pedestal_amplitude = 0.5f;
  const SymbolWaveCoder coder(params);
  std::vector<float> code;
  UpsampleCode(params.code_signal, 1905, &code);
  // Both waveforms follow the formula under one common normalisation.
  const std::vector<float>& a = coder.GetSymbolWaveform(3);
  const std::vector<float>& b = coder.GetSymbolWaveform(9);
  // The common gain is not exposed, so it is recovered from the first sample whose expected size
  // exceeds 0.5; dividing by a sample near zero would magnify the error. If none qualifies, scale
  // stays 0 and the assertion below stops the test.
  double scale = 0.0;
  for (int j = 0; j < 1905; ++j) {
    const double carrier = std::sin(2 * M_PI * 799 * j / 1905.0);
    const double expected_a = code[j] * carrier * (std::sin(2 * M_PI * 7 * j / 1905.0) + 0.5);
    if (std::fabs(expected_a) > 0.5) {
      scale = a[j] / expected_a;
      break;
    }
  }
  ASSERT_GT(scale, 0.0);
  for (int j = 0; j < 1905; ++j) {
    const double carrier = std::sin(2 * M_PI * 799 * j / 1905.0);
    // Symbols 3 and 9 have 4 + 3 = 7 and 4 + 9 = 13 cycles. The gain measured on the first must
    // also fit the second, which a gain per symbol would generally fail.
    EXPECT_NEAR(a[j], scale * code[j] * carrier * (std::sin(2 * M_PI * 7 * j / 1905.0) + 0.5), 1e-4);
    EXPECT_NEAR(b[j], scale * code[j] * carrier * (std::sin(2 * M_PI * 13 * j / 1905.0) + 0.5), 1e-4);
  }
}

TEST(SymbolWaveCoderTest, OtherValidConfigurations) {
  SymbolWaveCoderParams params;
  params.desired_carrier_frequency = params.sample_rate / 2;  // The limit passes.
  params.quadrature = true;
  params.bits_per_symbol = 2;
  GenerateCodeSignal(5, 1, &params.code_signal);
  const SymbolWaveCoder coder(params);
  EXPECT_EQ(coder.alphabet_size(), 5);
  // Five taps give 2^5 - 1 = 31 chips, hence 465 samples.
  EXPECT_EQ(coder.frame_size(), 31 * 15);
  EXPECT_EQ(coder.carrier_cycles_per_frame(), 232);  // floor(465 / 2).
  EXPECT_NEAR(PeakOverAlphabet(coder), 1.0f, 1e-6);

  // A carrier of 0 cycles per frame is silent, not NaN.
  params.desired_carrier_frequency = 0.0f;
  // With quadrature on, the tone would ride on cos(0) = 1 and still be heard; two sine carriers of
  // 0 cycles are exactly zero.
  params.quadrature = false;
  const SymbolWaveCoder silent(params);
  EXPECT_EQ(silent.carrier_cycles_per_frame(), 0);
  for (int s = 0; s < silent.alphabet_size(); ++s) {
    for (float v : silent.GetSymbolWaveform(s)) ASSERT_EQ(v, 0.0f);
  }
}

TEST(SymbolWaveCoderDeathTest, BadParametersAreFatal) {
  SymbolWaveCoderParams params;
  params.desired_carrier_frequency = 22050.5f;
  EXPECT_DEATH(SymbolWaveCoder{params},
               "Check failed: params.desired_carrier_frequency <= params.sample_rate / 2");
  params = SymbolWaveCoderParams();
  // 15 % 4 = 3, the remainder the expected message shows.
  params.baseband_decimation_factor = 4;
  EXPECT_DEATH(SymbolWaveCoder{params},
               "Check failed: params.upsampling_factor % params.baseband_decimation_factor == 0 \\(3 vs. 0\\)");
  params = SymbolWaveCoderParams();
  params.sample_rate = 0.0f;
  EXPECT_DEATH(SymbolWaveCoder{params}, "Check failed: params.sample_rate > 0.0 \\(0 vs. 0\\)");
  params = SymbolWaveCoderParams();
  params.pedestal_amplitude = 0.0f;
  EXPECT_DEATH(SymbolWaveCoder{params}, "Check failed: params.pedestal_amplitude > 0.0f");
  // None of these widths is 1, 2, 4 or 8. Expecting the BitsPerSymbolOk message shows that they
  // stop there, before 1 << bits is evaluated.
  for (int bits : {3, 31, 40}) {
    params = SymbolWaveCoderParams();
    params.bits_per_symbol = bits;
    EXPECT_DEATH(SymbolWaveCoder{params}, "Check failed: BitsPerSymbolOk\\(params.bits_per_symbol\\) ");
  }
  const SymbolWaveCoder coder{SymbolWaveCoderParams()};
  // The spacer is symbol 16, so 17 is the first index past the end.
  EXPECT_DEATH(coder.GetSymbolWaveform(17), "Check failed: symbol < alphabet_size_ \\(17 vs. 17\\)");
  EXPECT_DEATH(coder.GetSymbolWaveform(-1), "Check failed: symbol >= 0 \\(-1 vs. 0\\)");
}

}  // namespace
}  // namespace audio_corvalink
