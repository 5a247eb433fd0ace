#include "ocr/research_vision/smoothing.h"

#include <cmath>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace research_vision {
namespace {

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
  EXPECT_EQ(GaussianTaps(1e30f).size(), 2u * kMaxSmoothingRadius + 1);
}

// Direct two-dimensional reference in double: taps outside the plane skipped.
std::vector<double> Reference(const std::vector<float>& m, const PlaneDims& d, float sigma) {
  const std::vector<float> taps = GaussianTaps(sigma);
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

TEST(SmoothingTest, ImageIsRoundedAndEdgesLoseWeight) {
  const PlaneDims dims{5, 6, 2};
  std::vector<uint8_t> image(5 * 6 * 2, 200);
  std::vector<float> scratch(5 * 6);
  SmoothImage(image.data(), dims, 0.7f, scratch.data());
  // Inside the plane a constant stays constant; at a corner the skipped taps
  // take weight away.
  const size_t centre = 2 * 5 + 2;
  EXPECT_EQ(image[centre], 200);
  EXPECT_LT(image[0], 200);
  std::vector<float> as_float(5 * 6 * 2, 200.0f);
  SmoothConfidenceMatrix(as_float.data(), dims, 0.7f, scratch.data());
  for (size_t i = 0; i < image.size(); ++i) {
    EXPECT_EQ(image[i], static_cast<uint8_t>(as_float[i] + 0.5)) << i;
  }
}

TEST(SmoothingTest, NonPositiveSigmaLeavesDataUnchanged) {
  const PlaneDims dims{3, 3, 1};
  std::vector<uint8_t> image = {0, 255, 0, 255, 0, 255, 0, 255, 0};
  const std::vector<uint8_t> before = image;
  std::vector<float> scratch(9);
  SmoothImage(image.data(), dims, 0.0f, scratch.data());
  EXPECT_EQ(image, before);
}

}  // namespace
}  // namespace research_vision
