/*
 * Checks the smoothing against two slower models built from the same taps. Reference sums the
 * whole two-dimensional window in double, so it confirms the mathematics within a tolerance;
 * PlainPasses repeats the two single-precision passes, so its result can be compared bit for bit.
 * Both models read the untouched input while the smoothing overwrites a copy, and both skip taps
 * outside the plane. The byte version is then tied to the float version by rounding the float
 * result.
 */
#include "ocr/research_vision/smoothing.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace research_vision {
namespace {

// With radius trunc(3 sigma + 0.5), sigma 0.4 gives trunc(1.7) = 1 and three taps, and 0.7 gives
// trunc(2.6) = 2 and five. For 0.4 the outer weight is exp(-3.125) = 0.0439 against 1 in the
// middle; divided by their sum, 1.0879, they become 0.0404 and 0.9192.
TEST(GaussianTapsTest, RadiusAndWeights) {
  const std::vector<float> narrow = GaussianTaps(0.4f);
  ASSERT_EQ(narrow.size(), 3u);
  EXPECT_NEAR(narrow[0], 0.0404, 5e-4);
  EXPECT_NEAR(narrow[1], 0.9192, 5e-4);
  EXPECT_EQ(narrow[0], narrow[2]);
  EXPECT_EQ(GaussianTaps(0.7f).size(), 5u);
  float sum = 0;
  for (float t : GaussianTaps(0.7f)) sum += t;
  EXPECT_NEAR(sum, 1.0f, 1e-6);
  EXPECT_TRUE(GaussianTaps(0.0f).empty());
  EXPECT_TRUE(GaussianTaps(-1.0f).empty());
  EXPECT_TRUE(GaussianTaps(NAN).empty());
  // Three times this sigma does not fit an int32_t, so the expected size can only come from the
  // cap: 2 * 4096 + 1 = 8193 taps.
  EXPECT_EQ(GaussianTaps(1e30f).size(), 2u * kMaxSmoothingRadius + 1);
}

// Direct two-dimensional reference in double: taps outside the plane skipped.
std::vector<double> Reference(const std::vector<float>& m, const PlaneDims& d, float sigma) {
  const std::vector<float> taps = GaussianTaps(sigma);
  // The tap count is 2r + 1, so integer division gives r back. Sigma has to be positive here: with
  // no taps r would be 0 and taps[0] would still be read.
  const int r = static_cast<int>(taps.size() / 2);
  std::vector<double> out(m.size());
  for (int p = 0; p < d.planes; ++p) {
    for (int q = 0; q < d.cols; ++q) {
      for (int row = 0; row < d.rows; ++row) {
        double sum = 0;
        for (int a = -r; a <= r; ++a) {
          for (int b = -r; b <= r; ++b) {
            const int rr = row + a, qq = q + b;
            if (rr < 0 || rr >= d.rows || qq < 0 || qq >= d.cols) continue;
            // The separable kernel's weight is the row tap times the column tap. In a 7 by 11
            // plane layout, plane 1, column 2, row 3 is element (11 + 2) * 7 + 3 = 94.
            sum += double{taps[a + r]} * taps[b + r] *
                   m[(static_cast<size_t>(p) * d.cols + qq) * d.rows + rr];
          }
        }
        out[(static_cast<size_t>(p) * d.cols + q) * d.rows + row] = sum;
      }
    }
  }
  return out;
}

TEST(SmoothingTest, ConfidenceMatrixMatchesTwoDimensionalReference) {
  const PlaneDims dims{7, 11, 3};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> m(7 * 11 * 3);
  for (float& v : m) v = value(rng);
  for (float sigma : {0.4f, 0.7f, 2.5f}) {
    std::vector<float> smoothed = m;
    std::vector<float> scratch(7 * 11);
    SmoothConfidenceMatrix(smoothed.data(), dims, sigma, scratch.data());
    const std::vector<double> reference = Reference(m, dims, sigma);
    for (size_t i = 0; i < m.size(); ++i) ASSERT_NEAR(smoothed[i], reference[i], 1e-5) << sigma;
  }
}

// The two passes as plain single-precision loops, one output at a time, each
// output's taps in ascending order: the smoothing must give their bits.
std::vector<float> PlainPasses(const std::vector<float>& m, const PlaneDims& d, float sigma) {
  const std::vector<float> taps = GaussianTaps(sigma);
  const int r = static_cast<int>(taps.size() / 2);
  std::vector<float> across(m.size()), out(m.size());
  auto at = [&d](int p, int q, int row) {
    return (static_cast<size_t>(p) * d.cols + q) * d.rows + row;
  };
  // Neighbouring columns are blended first, then rows within each column. Swapping the passes
  // could round differently and change the low bits, which the memcmp below would report.
  for (int p = 0; p < d.planes; ++p) {
    for (int q = 0; q < d.cols; ++q) {
      for (int row = 0; row < d.rows; ++row) {
        float sum = 0.0f;
        for (int k = -r; k <= r; ++k) {
          if (q + k >= 0 && q + k < d.cols) sum += taps[k + r] * m[at(p, q + k, row)];
        }
        across[at(p, q, row)] = sum;
      }
    }
    for (int q = 0; q < d.cols; ++q) {
      for (int row = 0; row < d.rows; ++row) {
        float sum = 0.0f;
        for (int k = -r; k <= r; ++k) {
          if (row + k >= 0 && row + k < d.rows) sum += taps[k + r] * across[at(p, q, row + k)];
        }
        out[at(p, q, row)] = sum;
      }
    }
  }
  return out;
}

TEST(SmoothingTest, EveryOutputHasThePlainPassesBits) {
  // Column lengths below, at and above the kernel width, not multiples of 4,
  // the recognizers' own (59 rows of the number field, 14 and 10 grid rows).
  const int32_t row_counts[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 13, 14, 59};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (const int32_t rows : row_counts) {
    // These sigmas give kernels of 3, 5, 9 and 17 taps, so the shortest columns lose taps at both
    // ends at once.
    for (const float sigma : {0.4f, 0.7f, 1.2f, 2.5f}) {
      const PlaneDims dims{rows, 6, 2};
      const size_t size = static_cast<size_t>(rows) * 6 * 2;
      std::vector<float> scratch(static_cast<size_t>(rows) * 6);
      // Confidences, a few of them tiny (subnormal products and sums).
      std::vector<float> m(size);
      // About a fifth of the values lie below the smallest normal float, near 1.2e-38. Flushing
      // subnormals to zero in the smoothing would therefore show up as different bits.
      for (float& v : m) v = value(rng) < 0.2f ? 1e-39f * value(rng) : value(rng);
      std::vector<float> smoothed = m;
      SmoothConfidenceMatrix(smoothed.data(), dims, sigma, scratch.data());
      const std::vector<float> plain = PlainPasses(m, dims, sigma);
      ASSERT_EQ(std::memcmp(smoothed.data(), plain.data(), size * sizeof(float)), 0)
          << rows << " rows, sigma " << sigma;
      // Image bytes: the same passes, each value rounded half up to a byte.
      std::vector<uint8_t> image(size);
      for (uint8_t& b : image) b = static_cast<uint8_t>(value(rng) * 256.0f);
      const std::vector<float> image_values(image.begin(), image.end());
      SmoothImage(image.data(), dims, sigma, scratch.data());
      const std::vector<float> plain_image = PlainPasses(image_values, dims, sigma);
      for (size_t i = 0; i < size; ++i) {
        // The half is added in double so that the addition itself does not round a float sum up to
        // the next integer. Values from 254.5 upwards end at 255, which also keeps the cast within
        // a byte.
        const double rounded = static_cast<double>(plain_image[i]) + 0.5;
        ASSERT_EQ(image[i], rounded >= 255.0 ? 255 : static_cast<uint8_t>(rounded))
            << rows << " rows, sigma " << sigma << " at " << i;
      }
    }
  }
}

TEST(SmoothingTest, ImageIsRoundedAndEdgesLoseWeight) {
  const PlaneDims dims{5, 6, 2};
  std::vector<uint8_t> image(5 * 6 * 2, 200);
  std::vector<float> scratch(5 * 6);
  SmoothImage(image.data(), dims, 0.7f, scratch.data());
  // Inside the plane a constant stays constant; at a corner the skipped taps
  // take weight away.
  const size_t centre = 2 * 5 + 2;
  // Column 2, row 2 is far enough inside: with radius 2 the window covers rows 0 to 4 and columns
  // 0 to 4, all present in a 5 by 6 plane.
  EXPECT_EQ(image[centre], 200);
  // The corner keeps three of five taps in each direction, about 0.785 of the weight, so 200 falls
  // to roughly 200 * 0.785 * 0.785 = 123.
  EXPECT_LT(image[0], 200);
  std::vector<float> as_float(5 * 6 * 2, 200.0f);
  SmoothConfidenceMatrix(as_float.data(), dims, 0.7f, scratch.data());
  for (size_t i = 0; i < image.size(); ++i) {
    EXPECT_EQ(image[i], static_cast<uint8_t>(as_float[i] + 0.5)) << i;
  }
}

TEST(SmoothingTest, NonPositiveSigmaLeavesDataUnchanged) {
  const PlaneDims dims{3, 3, 1};
  // Neighbours alternate between the extremes, so even slight blending would alter a byte.
  std::vector<uint8_t> image = {0, 255, 0, 255, 0, 255, 0, 255, 0};
  const std::vector<uint8_t> before = image;
  std::vector<float> scratch(9);
  SmoothImage(image.data(), dims, 0.0f, scratch.data());
  EXPECT_EQ(image, before);
}

}  // namespace
}  // namespace research_vision
