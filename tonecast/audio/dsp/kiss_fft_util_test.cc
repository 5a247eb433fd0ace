/*
 * Tests the whole-signal FFT filters and resampler against results known in advance: tones that
 * fall on whole bins, samples that interpolation has to return, and the two-step path that the
 * fused call must match. Tones builds the periodic signals, and the random ones use fixed seeds so
 * that a failure repeats. The death tests match the file name and line number in the check
 * messages as well as the condition.
 */
#include "audio/dsp/kiss_fft_util.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "audio/dsp/kiss_fft.h"
#include "gtest/gtest.h"

namespace audio_dsp {
namespace {

using cf = std::complex<float>;

// Sums unit sines that start at phase zero. The phase is computed in double from j itself, so
// rounding does not build up along the signal. A tone fills a single bin only when f * n /
// sample_rate is whole, and the callers pick their lengths to get that.
std::vector<float> Tones(int n, float sample_rate, const std::vector<float>& frequencies) {
  std::vector<float> x(n, 0.0f);
  for (int j = 0; j < n; ++j) {
    for (float f : frequencies) x[j] += static_cast<float>(std::sin(2.0 * M_PI * f * j / sample_rate));
  }
  return x;
}

TEST(FftBandPassTest, SpectrumKeepsExactlyTheBinsInsideTheBand) {
  const std::vector<cf> spectrum(10, cf(1.0f, 2.0f));
  std::vector<cf> out;
  // With 10 Hz bins the edges fall on bins 2 and 5, so this also tests that both ends are
  // inclusive.
  FftBandPassFilterSpectrum(spectrum, 20.0f, 50.0f, 10.0f, &out);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(out[k], (k >= 2 && k <= 5) ? spectrum[k] : cf(0.0f)) << k;
  }
  // Equal edges keep the single bin when it falls on the edge, else none.
  FftBandPassFilterSpectrum(spectrum, 30.0f, 30.0f, 10.0f, &out);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(out[k], k == 3 ? spectrum[k] : cf(0.0f)) << k;
  FftBandPassFilterSpectrum(spectrum, 35.0f, 35.0f, 10.0f, &out);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(out[k], cf(0.0f)) << k;
  // In place.
  std::vector<cf> in_place = spectrum;
  // 15 Hz lies between bins 1 and 2, so bin 1 is the last one kept.
  FftBandPassFilterSpectrum(in_place, 0.0f, 15.0f, 10.0f, &in_place);
  EXPECT_EQ(in_place[1], spectrum[1]);
  EXPECT_EQ(in_place[2], cf(0.0f));
}

TEST(FftBandPassTest, SeparatesTonesAndHighPassAtZeroKeepsSignal) {
  for (int n : {800, 801}) {  // Even and odd lengths; 10 Hz bins.
    // The bin width is rate / n, so this rate gives 10 Hz at both lengths. The tones then sit on
    // bins 50 and 300 with no leakage across the 1000 Hz edge at bin 100.
    const float rate = 10.0f * n;
    const std::vector<float> mixed = Tones(n, rate, {500.0f, 3000.0f});
    const std::vector<float> high = Tones(n, rate, {3000.0f});
    std::vector<float> out;
    FftHighPassFilter(mixed, 1000.0f, rate, &out);
    ASSERT_EQ(out.size(), mixed.size());
    for (int j = 0; j < n; ++j) EXPECT_NEAR(out[j], high[j], 1e-4) << n << " " << j;

    std::vector<float> same = mixed;
    // An edge of 0 keeps bin 0 too, so only the rounding of a forward and an inverse transform may
    // remain.
    FftHighPassFilter(same, 0.0f, rate, &same);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(same[j], mixed[j], 1e-5);
  }
}

TEST(FftResampleTest, SameLengthCopies) {
  const std::vector<float> x = {1, 2, 3};
  std::vector<float> y;
  FftResample(x, 44100.0f, 44100.0f, &y);
  // Equality is exact here, with no tolerance, because an unchanged length must return the samples
  // bit for bit.
  EXPECT_EQ(y, x);
  FftResample(x, 44100.0f, 44200.0f, &y);  // roundf(3.007) = 3.
  EXPECT_EQ(y, x);
}

TEST(FftResampleTest, DoublingKeepsOriginalSamplesAndSplitsNyquist) {
  // Band-limited interpolation passes through the original samples; that
  // holds for content at Nyquist only if its bin is split in two halves.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  // Length 16 has a Nyquist bin, bin 8, while length 15 has none.
  for (int n : {16, 15}) {
    std::vector<float> x(n);
    for (float& v : x) v = dist(rng);
    std::vector<float> y;
    FftResample(x, 1000.0f, 2000.0f, &y);
    ASSERT_EQ(y.size(), static_cast<size_t>(2 * n));
    // At twice the rate, output 2 * j falls at the same time as input j.
    for (int j = 0; j < n; ++j) EXPECT_NEAR(y[2 * j], x[j], 1e-5) << n << " " << j;
  }
}

TEST(FftResampleTest, PeriodicToneLandsOnTheNewGrid) {
  // 441 samples at 44100 Hz hold 10 whole cycles of 1000 Hz.
  const std::vector<float> x = Tones(441, 44100.0f, {1000.0f});
  // 441 samples last 10 ms, as do 480 samples at 48000 Hz. Both grids hold whole cycles, so the
  // expected tone can be built directly on the new one, with no edge effects.
  std::vector<float> y = x;
  FftResample(y, 44100.0f, 48000.0f, &y);
  ASSERT_EQ(y.size(), 480u);
  const std::vector<float> expected = Tones(480, 48000.0f, {1000.0f});
  for (int j = 0; j < 480; ++j) EXPECT_NEAR(y[j], expected[j], 1e-4) << j;
  std::vector<float> back;
  // 1000 Hz is below half of either rate, so the way back loses nothing.
  FftResample(y, 48000.0f, 44100.0f, &back);
  ASSERT_EQ(back.size(), 441u);
  for (int j = 0; j < 441; ++j) EXPECT_NEAR(back[j], x[j], 1e-4) << j;
}

TEST(FftResampleTest, TooShortForOneOutputSampleGivesNothing) {
  std::vector<float> y = {5.0f};
  // The length would be 14700 / 48000 = 0.31, which rounds to 0. y starts with a value in it to
  // show that old contents are removed.
  FftResample({1.0f}, 48000.0f, 14700.0f, &y);
  EXPECT_TRUE(y.empty());
}

TEST(FftHighPassResampleTest, MatchesHighPassThenResample) {
  struct Case {
    int n;
    float to_rate;
  };
  // An uneven token length up and down, an even one up (its Nyquist bin
  // splits), and the same rate (no resampling at all).
  const Case cases[] = {{32385, 48000.0f}, {32385, 32000.0f}, {4000, 48000.0f}, {999, 44100.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Seeding with the length gives the two 32385 cases the same signal, once for upsampling and
    // once for downsampling.
    std::mt19937 rng(c.n);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(c.n);
    for (float& v : x) v = dist(rng);
    std::vector<float> apart;
    FftHighPassFilter(x, 5000.0f, 44100.0f, &apart);
    FftResample(apart, 44100.0f, c.to_rate, &apart);
    std::vector<float> fused;
    FftHighPassResample(x, 5000.0f, 44100.0f, c.to_rate, &fused);
    ASSERT_EQ(fused.size(), apart.size());
    float peak = 0.0f;
    for (float v : apart) peak = std::max(peak, std::fabs(v));
    // If the filter had removed nearly everything, the comparison below would prove little, and
    // its tolerance scales with this peak.
    ASSERT_GT(peak, 0.1f);
    for (size_t i = 0; i < fused.size(); ++i) ASSERT_NEAR(fused[i], apart[i], 2e-5f * peak) << i;
  }
}

TEST(FftUtilDeathTest, RejectsBadArguments) {
  std::vector<float> out;
  EXPECT_DEATH(FftBandPassFilter({}, 0.0f, 1.0f, 10.0f, &out), "kiss_fft_util.cc:74 Check failed: !input.empty\\(\\) ");
  EXPECT_DEATH(FftBandPassFilter({1, 2}, 3.0f, 2.0f, 10.0f, &out),
               "kiss_fft_util.cc:76 Check failed: low_band_edge <= high_band_edge \\(3 vs. 2\\)");
  // For two samples at 10 Hz the bound is 10 * (0.5 + 0.25) = 7.5. The comparison is strict, so
  // 7.5 itself is rejected.
  EXPECT_DEATH(FftBandPassFilter({1, 2}, 0.0f, 7.5f, 10.0f, &out),
               "kiss_fft_util.cc:79 Check failed: high_band_edge < sample_rate \\* \\(0.5f \\+ 0.5f / input.size\\(\\)\\)");
  EXPECT_DEATH(FftResample({1, 2}, 0.0f, 1.0f, &out), "kiss_fft_util.cc:140 Check failed: input_sample_rate > 0");
  std::vector<cf> spectrum(4);
  // Four bins of 10 Hz reach 40 Hz, so an edge of 50 Hz is out of range.
  EXPECT_DEATH(FftBandPassFilterSpectrum(spectrum, 0.0f, 50.0f, 10.0f, &spectrum),
               "kiss_fft_util.cc:100 Check failed: high_band_edge <= bin_width \\* spectrum_size \\(50 vs. 40\\)");
}

}  // namespace
}  // namespace audio_dsp
