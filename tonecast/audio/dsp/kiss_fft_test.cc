/*
 * Compares the fast transforms with a direct double-precision sum, for lengths that reach every
 * backend. Random inputs are seeded from the length, and each direction is compared with the
 * reference by itself. The tolerance grows with the length, and long transforms are sampled at a
 * spread of bins. Further tests cover size classification, in-place use and the messages of failed
 * checks.
 */
#include "audio/dsp/kiss_fft.h"

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace audio_dsp {
namespace {

using cf = std::complex<float>;
using cd = std::complex<double>;

std::vector<cf> RandomComplex(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<cf> x(n);
  for (cf& v : x) v = cf(dist(rng), dist(rng));
  return x;
}

// Dense double-precision DFT, one bin at a time.
class NaiveDft {
 public:
  explicit NaiveDft(int n) : twiddles_(n) {
    for (int m = 0; m < n; ++m) twiddles_[m] = std::polar(1.0, 2.0 * M_PI * m / n);
  }
  // sum_j x[j] e^(sign 2 pi i jk / n).
  cd Bin(const std::vector<cf>& x, int k, int sign) const {
    const long n = static_cast<long>(twiddles_.size());
    cd sum = 0.0;
    for (long j = 0; j < n; ++j) {
      // The roots repeat with period n, so the exponent is reduced to a table index: n = 8, j = 5,
      // k = 3 gives 15 % 8 = 7. Looking roots up avoids the error that repeated multiplication
      // would build up.
      const cd w = twiddles_[(j * k) % n];
      sum += cd(x[j]) * (sign > 0 ? w : std::conj(w));
    }
    return sum;
  }

 private:
  std::vector<cd> twiddles_;
};

// Every bin for small sizes; an even spread of bins for long transforms,
// where the dense reference would cost n^2.
std::vector<int> BinsToCheck(int n) {
  std::vector<int> bins;
  // For n = 32385 the step is 333, which gives 98 bins before the last one is added.
  const int step = n <= 2000 ? 1 : n / 97;
  for (int k = 0; k < n; k += step) bins.push_back(k);
  // The stride can miss the last bin, so it is added explicitly; with a step of 1 it is merely
  // checked twice.
  bins.push_back(n - 1);
  return bins;
}

// Float transforms of random unit-range data: error grows like sqrt(n) log n.
double Tolerance(int n) { return 1e-6 * std::sqrt(n) * (std::log2(n) + 4.0); }

std::vector<int> SizesUnderTest() {
  std::vector<int> sizes;
  // The run from 1 to 130 mixes odd and even, friendly and unfriendly lengths. The three long ones
  // are odd multiples of 127, so they all take the Bluestein path.
  for (int n = 1; n <= 130; ++n) sizes.push_back(n);
  for (int n : {635, 1905, 32385}) sizes.push_back(n);
  return sizes;
}

TEST(KissFftTest, FriendlySizesAndFastSize) {
  for (int n : {1, 2, 3, 5, 7, 11, 13, 17, 19, 23, 46, 69, 115, 120, 255, 1000}) {
    EXPECT_TRUE(IsKissFftFriendlySize(n)) << n;
  }
  // 49 and 77 have only small prime factors but two of them above 5, so what remains after
  // dividing is too large.
  for (int n : {29, 31, 49, 77, 127, 635, 1905, 32385}) EXPECT_FALSE(IsKissFftFriendlySize(n)) << n;
  EXPECT_FALSE(IsKissFftFriendlySize(0));
  // These are the padded lengths Bluestein needs for 49 and 32385 points, 2n - 1 in each case.
  EXPECT_EQ(FastFftSize(97), 100);
  EXPECT_EQ(FastFftSize(64769), 64800);
}

TEST(KissFftTest, ComplexTransformsMatchNaiveDft) {
  for (int n : SizesUnderTest()) {
    const std::vector<cf> x = RandomComplex(n, n);
    ComplexFFTTransformer fft(n, /*normalize_inverse=*/false);
    ComplexFFTTransformer normalized(n, /*normalize_inverse=*/true);
    ASSERT_EQ(fft.GetSize(), n);
    std::vector<cf> forward, inverse, scaled;
    fft.Forward(x, &forward);
    // Both directions start from x instead of forming a round trip, in which matching errors, such
    // as swapped signs, would cancel.
    fft.Inverse(x, &inverse);
    normalized.Inverse(x, &scaled);
    ASSERT_EQ(forward.size(), static_cast<size_t>(n));
    ASSERT_EQ(inverse.size(), static_cast<size_t>(n));
    const double tolerance = Tolerance(n);
    const NaiveDft dft(n);
    for (int k : BinsToCheck(n)) {
      const cd expected_forward = dft.Bin(x, k, -1);
      const cd expected_inverse = dft.Bin(x, k, +1);
      ASSERT_LT(std::abs(cd(forward[k]) - expected_forward), tolerance) << "n " << n << " k " << k;
      ASSERT_LT(std::abs(cd(inverse[k]) - expected_inverse), tolerance) << "n " << n << " k " << k;
      // Scaling by 1 / n shrinks the error as well as the value, so the bound is divided too.
      ASSERT_LT(std::abs(cd(scaled[k]) - expected_inverse / double(n)), tolerance / n)
          << "n " << n << " k " << k;
    }
  }
}

TEST(KissFftTest, RealTransformsMatchNaiveDft) {
  for (int n : SizesUnderTest()) {
    std::vector<cf> x = RandomComplex(n, 1000 + n);
    std::vector<float> real(n);
    for (int j = 0; j < n; ++j) {
      real[j] = x[j].real();
      // The dense reference takes complex input, so x is cut down to the same real signal the
      // transformer receives.
      x[j] = cf(x[j].real(), 0.0f);
    }
    RealFFTTransformer fft(n, /*normalize_inverse=*/false);
    ASSERT_EQ(fft.GetSize(), n);
    ASSERT_EQ(fft.GetTransformedSize(), n / 2 + 1);
    std::vector<cf> spectrum;
    fft.Forward(real, &spectrum);
    ASSERT_EQ(spectrum.size(), static_cast<size_t>(n / 2 + 1));
    const double tolerance = Tolerance(n);
    const NaiveDft dft(n);
    for (int k : BinsToCheck(n / 2 + 1)) {
      ASSERT_LT(std::abs(cd(spectrum[k]) - dft.Bin(x, k, -1)), tolerance) << "n " << n << " k " << k;
    }

    // The inverse of a half spectrum is the naive inverse of its Hermitian
    // extension; use a random half spectrum made consistent at DC (and at
    // Nyquist for even n), where the imaginary part must vanish.
    std::vector<cf> half = RandomComplex(n / 2 + 1, 2000 + n);
    half[0] = cf(half[0].real(), 0.0f);
    if (n % 2 == 0) half.back() = cf(half.back().real(), 0.0f);
    std::vector<cf> full = half;
    ExtendHermitianSpectrum(n, &full);
    ASSERT_EQ(full.size(), static_cast<size_t>(n));
    std::vector<float> samples, scaled;
    fft.Inverse(half, &samples);
    RealFFTTransformer(n, /*normalize_inverse=*/true).Inverse(half, &scaled);
    ASSERT_EQ(samples.size(), static_cast<size_t>(n));
    for (int j : BinsToCheck(n)) {
      const cd expected = dft.Bin(full, j, +1);
      // A conjugate-symmetric spectrum has a real inverse, so this tests the extension itself: a
      // missing conjugate or misplaced bin would leave an imaginary part.
      ASSERT_LT(std::abs(expected.imag()), 1e-9 * n + 1e-6);
      ASSERT_NEAR(samples[j], expected.real(), tolerance) << "n " << n << " j " << j;
      ASSERT_NEAR(scaled[j], expected.real() / n, tolerance / n) << "n " << n << " j " << j;
    }
  }
}

TEST(KissFftTest, PointerFormsWorkInPlace) {
  for (int n : {12, 49}) {  // One kissfft length, one Bluestein length.
    const std::vector<cf> x = RandomComplex(n, 5);
    ComplexFFTTransformer fft(n, true);
    std::vector<cf> expected;
    fft.Forward(x, &expected);
    std::vector<cf> in_place = x;
    fft.Forward(in_place.data(), in_place.data());
    for (int k = 0; k < n; ++k) EXPECT_LT(std::abs(in_place[k] - expected[k]), 1e-5);
    // The transformer normalises its inverse, so this second in-place call should bring back x.
    fft.Inverse(in_place.data(), in_place.data());
    for (int k = 0; k < n; ++k) EXPECT_LT(std::abs(in_place[k] - x[k]), 1e-5);
  }
}

TEST(KissFftDeathTest, RejectsBadSizes) {
  EXPECT_DEATH(ComplexFFTTransformer(0, false), "kiss_fft.cc:321 Check failed: size > 0 \\(0 vs. 0\\)");
  EXPECT_DEATH(RealFFTTransformer(-3, false), "kiss_fft.cc:382 Check failed: size > 0 \\(-3 vs. 0\\)");
  // Built outside the death assertions, so that only the calls under test can end the process.
  RealFFTTransformer fft(8, false);
  std::vector<float> out;
  EXPECT_DEATH(fft.Inverse(std::vector<cf>(4), &out),
               "kiss_fft.cc:428 Check failed: input.size\\(\\) == GetTransformedSize\\(\\) \\(4 vs. 5\\)");
  std::vector<cf> spectrum;
  EXPECT_DEATH(fft.Forward(std::vector<float>(7), &spectrum),
               "kiss_fft.cc:413 Check failed: input.size\\(\\) == GetSize\\(\\) \\(7 vs. 8\\)");
  // The size check runs before the null check, so the input needs the right 8 samples to reach the
  // latter.
  EXPECT_DEATH(fft.Forward(std::vector<float>(8), nullptr), "kiss_fft.cc:414 Check failed: output ");
  ComplexFFTTransformer complex_fft(8, false);
  EXPECT_DEATH(complex_fft.Inverse(std::vector<cf>(3), &spectrum),
               "kiss_fft.cc:363 Check failed: input.size\\(\\) == GetSize\\(\\) \\(3 vs. 8\\)");
}

}  // namespace
}  // namespace audio_dsp
