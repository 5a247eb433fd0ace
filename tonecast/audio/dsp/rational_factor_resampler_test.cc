/*
 * Checks the windowed-sinc kernel and the streaming resampler built from it, first by filter shape
 * and tap values, then by output. The main test computes the outputs directly from the kernel in
 * double and compares them with the same signal sent through in one block and in random pieces, so
 * block boundaries must leave no trace. The rest cover copies taken mid-stream, blocks too short
 * to give output, a sine read on the new grid, and complex input.
 */
#include "audio/dsp/rational_factor_resampler.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "audio/dsp/resampling_kernel.h"
#include "gtest/gtest.h"

namespace audio_dsp {
namespace {

using cf = std::complex<float>;

// The fixed seed gives the same samples on every run, and the peak of 1000 sets the scale for the
// absolute tolerances of the comparisons.
std::vector<float> RandomSignal(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  std::vector<float> x(n);
  for (float& v : x) v = dist(rng);
  return x;
}

TEST(ResamplingKernelTest, ShapeFollowsTheRates) {
  struct Case {
    double input_rate, output_rate;
    int p, q, radius, length;
    double kernel_radius;
  };
  // The rates reduce to p/q: 48000/14700 = 160/49. Going down, the kernel radius stretches to 5 *
  // 160/49 = 16.33, rounded up to 17, so a filter has 2 * 17 + 1 = 35 taps. Going up, or at equal
  // rates, it stays at 5, which gives 11 taps.
  const Case cases[] = {
      {48000, 14700, 160, 49, 17, 35, 5.0 * 48000 / 14700},
      {44100, 14700, 3, 1, 15, 31, 15.0},
      {44100, 48000, 147, 160, 5, 11, 5.0},
      {16000, 16000, 1, 1, 5, 11, 5.0},
  };
  for (const Case& c : cases) {
    DefaultResamplingKernel kernel(c.input_rate, c.output_rate);
    ASSERT_TRUE(kernel.Valid());
    EXPECT_DOUBLE_EQ(kernel.radius(), c.kernel_radius);
    // Past the radius the window is exactly 0, so plain equality holds.
    EXPECT_EQ(kernel.Eval(c.kernel_radius + 0.01), 0.0);
    RationalFactorResampler<float> resampler(kernel, 2000);
    ASSERT_TRUE(resampler.Valid());
    EXPECT_EQ(resampler.numerator(), c.p);
    EXPECT_EQ(resampler.denominator(), c.q);
    EXPECT_EQ(resampler.radius(), c.radius);
    EXPECT_EQ(resampler.filter_length(), c.length);
    // One filter for each of the q fractional positions an output can take between input samples.
    EXPECT_EQ(resampler.filters().size(), static_cast<size_t>(c.q));
  }
  EXPECT_NEAR(DefaultResamplingKernel(48000, 14700).radius(), 16.33, 0.005);
}

TEST(ResamplingKernelTest, EqualRatesGiveOneWindowedSincPhase) {
  DefaultResamplingKernel kernel(16000, 16000);
  RationalFactorResampler<float> resampler(kernel, 2000);
  ASSERT_EQ(resampler.filters().size(), 1u);
  const std::vector<float>& taps = resampler.filters()[0];
  ASSERT_EQ(taps.size(), 11u);
  EXPECT_FLOAT_EQ(taps[5], 0.9f);  // fc at the centre.
  const double i0_6 = BesselI0(6.0);
  for (int j = 0; j < 11; ++j) {
    // Tap j weighs offset 5 - j. At j = 0, y is 4.5 pi, so sinc = 1 / 14.137 = 0.0707; u is 1 and
    // the window is 1 / 67.23 = 0.0149. The end taps are therefore small, about 0.00095, but not
    // zero.
    const double x = 5 - j;
    const double y = 0.9 * M_PI * x;
    const double sinc = x == 0 ? 1.0 : std::sin(y) / y;
    const double u = std::fabs(x) / 5.0;
    const double window = BesselI0(6.0 * std::sqrt(std::max(0.0, 1 - u * u))) / i0_6;
    EXPECT_NEAR(taps[j], 0.9 * sinc * window, 1e-7) << j;
  }
  EXPECT_NEAR(BesselI0(0.0), 1.0, 1e-15);
  EXPECT_NEAR(BesselI0(6.0), 67.23440697647798, 1e-10);
  // An argument of 25 takes the large-argument branch of BesselI0, which starts at 21. The value
  // is near 5.8e9, so the ratio is checked, not the difference.
  EXPECT_NEAR(BesselI0(25.0) / 5774560606.466313, 1.0, 1e-12);
}

TEST(RationalFactorResamplerTest, InvalidConfigurations) {
  EXPECT_FALSE(DefaultResamplingKernel(0, 14700).Valid());
  EXPECT_FALSE(DefaultResamplingKernel(44100, -1).Valid());
  EXPECT_FALSE(RationalFactorResampler<float>(DefaultResamplingKernel(0, 14700), 2000).Valid());
  EXPECT_FALSE(RationalFactorResampler<float>(DefaultResamplingKernel(44100, 14700), 0).Valid());
  // A second argument of 1 is enough here because 44100 to 14700 reduces to 3/1, with denominator
  // 1.
  EXPECT_TRUE(RationalFactorResampler<cf>(DefaultResamplingKernel(44100, 14700), 1).Valid());
}

// Output k sits at input position k p / q; computed densely in double from
// the kernel itself.
std::vector<double> DenseReference(const ResamplingKernel& kernel, int p, int q,
                                   const std::vector<float>& x, int count) {
  std::vector<double> y(count);
  const int n = static_cast<int>(x.size());
  for (int k = 0; k < count; ++k) {
    const double position = static_cast<double>(k) * p / q;
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
      const double offset = position - j;
      // The bound only saves work, as Eval is 0 past the radius. Inputs outside 0..n-1 count as
      // zero, which matches the zero history before the stream and the zeros of a flush.
      if (std::fabs(offset) <= kernel.radius() + 1) sum += kernel.Eval(offset) * x[j];
    }
    y[k] = sum;
  }
  return y;
}

TEST(RationalFactorResamplerTest, BlocksAndFlushMatchDenseReference) {
  struct Case {
    double input_rate, output_rate;
  };
  for (const Case& c : {Case{48000, 14700}, Case{44100, 14700}, Case{44100, 48000},
                        Case{14700, 44100}, Case{16000, 16000}}) {
    DefaultResamplingKernel kernel(c.input_rate, c.output_rate);
    RationalFactorResampler<float> whole(kernel, 2000);
    RationalFactorResampler<float> pieces(kernel, 2000);
    const int n = 3000;
    const std::vector<float> x = RandomSignal(n, 17);

    std::vector<float> y_whole, tail;
    // An output needs the R inputs past its position, so the count is q (n - R) / p rounded up.
    // For 160/49 and R = 17, 49 * 2983 / 160 = 913.5 gives 914; the flush brings the total to 49 *
    // 3017 / 160 = 923.96, so 924.
    EXPECT_EQ(whole.OutputCount(n),
              (static_cast<int64_t>(whole.denominator()) * (n - whole.radius()) +
               whole.numerator() - 1) / whole.numerator());
    whole.ProcessSamples(x, &y_whole);
    whole.Flush(&tail);
    y_whole.insert(y_whole.end(), tail.begin(), tail.end());
    // After the flush, outputs reach R input samples past the end.
    const int64_t expected_total =
        (static_cast<int64_t>(whole.denominator()) * (n + whole.radius()) +
         whole.numerator() - 1) / whole.numerator();
    EXPECT_EQ(static_cast<int64_t>(y_whole.size()), expected_total);

    std::mt19937 rng(5);
    // Size 0 is included, so empty blocks are tried too, and many blocks are shorter than the
    // filter.
    std::uniform_int_distribution<int> block(0, 70);
    std::vector<float> y_pieces, out;
    for (int start = 0; start < n;) {
      const int size = std::min(n - start, block(rng));
      const std::vector<float> piece(x.begin() + start, x.begin() + start + size);
      // Asked before the block goes in, because the answer depends on what is already buffered.
      const int64_t predicted = pieces.OutputCount(size);
      pieces.ProcessSamples(piece, &out);
      EXPECT_EQ(static_cast<int64_t>(out.size()), predicted);
      y_pieces.insert(y_pieces.end(), out.begin(), out.end());
      start += size;
    }
    pieces.Flush(&out);
    y_pieces.insert(y_pieces.end(), out.begin(), out.end());

    ASSERT_EQ(y_pieces.size(), y_whole.size());
    const std::vector<double> reference =
        DenseReference(kernel, whole.numerator(), whole.denominator(), x, y_whole.size());
    for (size_t k = 0; k < y_whole.size(); ++k) {
      EXPECT_NEAR(y_pieces[k], y_whole[k], 1e-3) << c.input_rate << " -> " << c.output_rate << " k " << k;
      EXPECT_NEAR(y_whole[k], reference[k], 1e-2) << c.input_rate << " -> " << c.output_rate << " k " << k;
    }
  }
}

// A copy taken mid-stream, or assigned over a resampler of other rates,
// goes on bit for bit as the original; the filters, which never change, are
// shared rather than copied.
TEST(RationalFactorResamplerTest, ACopyContinuesAsTheOriginal) {
  RationalFactorResampler<float> original(DefaultResamplingKernel(16000, 44100), 2000);
  const std::vector<float> x = RandomSignal(2000, 23);
  std::vector<float> out;
  // With ratio 160/441 and R = 5, 777 inputs give 2128 outputs. The next one sits at 2128 * 160 /
  // 441 = 772 + 28/441, so the copy has to carry a fractional position as well as the history.
  original.ProcessSamples(std::vector<float>(x.begin(), x.begin() + 777), &out);
  RationalFactorResampler<float> copy(original);
  RationalFactorResampler<float> assigned(DefaultResamplingKernel(48000, 14700), 2000);
  // Gives this resampler a history and position of its own, which the assignment must replace.
  assigned.ProcessSamples(x, &out);
  assigned = original;
  EXPECT_EQ(&copy.filters(), &original.filters());
  EXPECT_EQ(&assigned.filters(), &original.filters());
  const std::vector<float> rest(x.begin() + 777, x.end());
  std::vector<float> expected;
  // The original runs first, so a history shared with the copies would already be disturbed when
  // they run.
  original.ProcessSamples(rest, &expected);
  for (RationalFactorResampler<float>* resampler : {&copy, &assigned}) {
    resampler->ProcessSamples(rest, &out);
    EXPECT_EQ(out, expected);
  }
}

TEST(RationalFactorResamplerTest, ShortBlocksOnlyJoinTheHistory) {
  RationalFactorResampler<float> resampler(DefaultResamplingKernel(44100, 14700), 2000);
  // Starts non-empty so that the check below proves the output is cleared even when a block
  // completes nothing.
  std::vector<float> out = {1.0f};
  // R = 15 zeros are buffered; 15 more samples still leave the window short.
  resampler.ProcessSamples(std::vector<float>(15, 1.0f), &out);
  EXPECT_TRUE(out.empty());
  resampler.ProcessSamples(std::vector<float>(1, 1.0f), &out);
  EXPECT_EQ(out.size(), 1u);
  // Without the reset, 16 more samples would bring the total to 32 and complete 5 outputs instead
  // of 1.
  resampler.Reset();
  resampler.ProcessSamples(std::vector<float>(16, 1.0f), &out);
  EXPECT_EQ(out.size(), 1u);
}

TEST(RationalFactorResamplerTest, ResampledToneFollowsTheNewGrid) {
  const double input_rate = 44100, output_rate = 48000, frequency = 1000;
  RationalFactorResampler<float> resampler(DefaultResamplingKernel(input_rate, output_rate), 2000);
  std::vector<float> x(4410);
  for (size_t j = 0; j < x.size(); ++j) x[j] = std::sin(2 * M_PI * frequency * j / input_rate);
  std::vector<float> y;
  resampler.ProcessSamples(x, &y);
  ASSERT_GT(y.size(), 4000u);
  for (size_t k = 100; k < y.size(); ++k) {  // Past the start-up of the zero history.
    EXPECT_NEAR(y[k], std::sin(2 * M_PI * frequency * k / output_rate), 2e-3) << k;
  }
}

TEST(RationalFactorResamplerTest, ComplexSamplesAreFilteredPerComponent) {
  DefaultResamplingKernel kernel(48000, 14700);
  RationalFactorResampler<cf> complex_resampler(kernel, 2000);
  RationalFactorResampler<float> real_resampler(kernel, 2000), imag_resampler(kernel, 2000);
  // Different seeds keep the two parts distinct, so swapped or mixed components would show. The
  // match is exact because the taps are real and each part goes through the same float arithmetic.
  const std::vector<float> re = RandomSignal(500, 1), im = RandomSignal(500, 2);
  std::vector<cf> x(500);
  for (int j = 0; j < 500; ++j) x[j] = cf(re[j], im[j]);
  std::vector<cf> y;
  std::vector<float> y_re, y_im;
  complex_resampler.ProcessSamples(x, &y);
  real_resampler.ProcessSamples(re, &y_re);
  imag_resampler.ProcessSamples(im, &y_im);
  ASSERT_EQ(y.size(), y_re.size());
  for (size_t k = 0; k < y.size(); ++k) {
    EXPECT_EQ(y[k].real(), y_re[k]);
    EXPECT_EQ(y[k].imag(), y_im[k]);
  }
}

}  // namespace
}  // namespace audio_dsp
