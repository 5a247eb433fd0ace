/*
 * Checks the transform pair against a direct double-precision Fourier sum on random signals, and
 * checks which lengths a plan accepts. Forward output is compared through a map from bin number to
 * stored position; the inverse is then run on that same output and compared with the scaled input.
 */
#include "social/tandemry/audio/bcast_fft.h"

#include <complex>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

using Complex = std::complex<double>;

// Seeded by the caller, so a failing length fails again with the same values.
std::vector<bcast_complex> RandomSignal(int n, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<bcast_complex> x(n);
  for (bcast_complex& v : x) v = {uniform(random), uniform(random)};
  return x;
}

std::vector<Complex> NaiveDft(const std::vector<bcast_complex>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<Complex> out(n);
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < n; ++j) {
      out[k] += Complex(x[j].re, x[j].im) * std::polar(1.0, -2.0 * M_PI * j * k / n);
    }
  }
  return out;
}

// Where the forward transform stores bin k: each radix-4 stage stores its
// four sub-blocks in the order 0, 2, 1, 3 and the radix-2 split puts odd bins
// in the upper half, so the digit reversal amounts to reversing all bits.
int StoredPosition(int k, int n) {
  int reversed = 0;
  for (int bit = 1; bit < n; bit <<= 1) {
    // Moves the lowest bit of k to the top: for n = 8, bin 1 (001) lands at 4 (100), the start of
    // the upper half.
    reversed = (reversed << 1) | (k & 1);
    k >>= 1;
  }
  return reversed;
}

TEST(BcastFftTest, PlanShape) {
  for (const int bad : {0, 1, 2, 3, 6, 100, 255}) EXPECT_EQ(bcast_fft_plan_create(bad), nullptr);
  bcast_fft_plan* plan = bcast_fft_plan_create(256);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->radix2, 0);
  EXPECT_FLOAT_EQ(plan->twiddles[0].re, 1.0f);
  EXPECT_NEAR(plan->twiddles[64].im, 1.0f, 1e-6f);  // e^(i pi / 2).
  // Index 189 is the last entry, as 3 x 256 / 4 - 2 = 190.
  EXPECT_NEAR(plan->twiddles[189].re, std::cos(2.0 * M_PI * 189 / 256), 1e-6);
  bcast_fft_plan_destroy(plan);
  plan = bcast_fft_plan_create(512);
  EXPECT_EQ(plan->radix2, 1);
  bcast_fft_plan_destroy(plan);
}

TEST(BcastFftTest, ForwardIsADigitReversedDftAndInverseUndoesIt) {
  // Covers powers of four (4, 16, 64, 256) and lengths that take the radix-2 stage (8, 32, 512,
  // 2048).
  for (const int n : {4, 8, 16, 32, 64, 256, 512, 2048}) {
    SCOPED_TRACE(n);
    bcast_fft_plan* plan = bcast_fft_plan_create(n);
    ASSERT_NE(plan, nullptr);
    const std::vector<bcast_complex> x = RandomSignal(n, n);
    std::vector<bcast_complex> y = x;
    bcast_fft_forward(plan, y.data());
    const std::vector<Complex> expected = NaiveDft(x);
    // Grows with n because neither direction is normalised.
    const double tolerance = 1e-5 * n;
    for (int k = 0; k < n; ++k) {
      const bcast_complex got = y[StoredPosition(k, n)];
      ASSERT_NEAR(got.re, expected[k].real(), tolerance) << "bin " << k;
      ASSERT_NEAR(got.im, expected[k].imag(), tolerance) << "bin " << k;
    }
    bcast_fft_inverse(plan, y.data());
    for (int j = 0; j < n; ++j) {
      // The round trip returns n times the input.
      ASSERT_NEAR(y[j].re, n * x[j].re, tolerance);
      ASSERT_NEAR(y[j].im, n * x[j].im, tolerance);
    }
    bcast_fft_plan_destroy(plan);
  }
}

}  // namespace
