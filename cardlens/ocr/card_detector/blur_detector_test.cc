#include "ocr/card_detector/blur_detector.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 59;

// A number-field-like image: dark glyph strokes of random widths on a light
// card, with hard edges.
std::vector<uint8_t> SharpField() {
  std::mt19937 rng(7);
  std::vector<uint8_t> image(kWidth * kHeight, 200);
  for (int x = 8; x < kWidth - 16;) {
    const int stroke = 2 + static_cast<int>(rng() % 5);
    const int gap = 3 + static_cast<int>(rng() % 9);
    const int top = 8 + static_cast<int>(rng() % 10);
    const int bottom = kHeight - 8 - static_cast<int>(rng() % 10);
    for (int y = top; y < bottom; ++y) {
      for (int k = 0; k < stroke; ++k) image[y * kWidth + x + k] = 30;
    }
    x += stroke + gap;
  }
  return image;
}

// Box blur of radius `radius` in both directions (clipped at the borders).
std::vector<uint8_t> Blurred(const std::vector<uint8_t>& image, int radius) {
  std::vector<uint8_t> out(image.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int sum = 0, n = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int yy = y + dy, xx = x + dx;
          if (yy < 0 || yy >= kHeight || xx < 0 || xx >= kWidth) continue;
          sum += image[yy * kWidth + xx];
          ++n;
        }
      }
      out[y * kWidth + x] = static_cast<uint8_t>(sum / n);
    }
  }
  return out;
}

struct Outcome {
  bool blurry;
  float blur;
  float extent;
};

// The rectifier's call for a 480 x 59 number field: region rows 1 .. 56.
Outcome RunBlurTest(const std::vector<uint8_t>& image, float min_zero = 0.01f) {
  std::vector<int32_t> matrix(kWidth * 56), row(kWidth);
  Outcome o{};
  o.blurry = IsBlurry(image.data(), kWidth, kHeight, 0, 1, kWidth, 57, min_zero, 40.0f, &o.blur,
                      &o.extent, matrix.data(), row.data());
  return o;
}

TEST(BlurDetectorTest, SeparatesASharpFromABlurredField) {
  const std::vector<uint8_t> sharp = SharpField();
  const Outcome s = RunBlurTest(sharp);
  EXPECT_FALSE(s.blurry);
  EXPECT_GT(s.blur, 0.05f);

  const Outcome b = RunBlurTest(Blurred(sharp, 4));
  EXPECT_TRUE(b.blurry) << b.blur;
  EXPECT_LT(b.blur, s.blur);
}

TEST(BlurDetectorTest, UniformRegionHasNoEdgePoints) {
  const std::vector<uint8_t> flat(kWidth * kHeight, 90);
  const Outcome o = RunBlurTest(flat, 0.01f);
  EXPECT_TRUE(o.blurry);
  EXPECT_EQ(0.0f, o.blur);
  EXPECT_TRUE(std::isnan(o.extent));
  EXPECT_FALSE(RunBlurTest(flat, 0.0f).blurry);
}

TEST(BlurDetectorTest, MissingBuffersAnswerNotBlurryAndLeaveOutputs) {
  const std::vector<uint8_t> flat(64 * 64, 0);
  std::vector<int32_t> matrix(64 * 64), row(64);
  float blur = 5.0f, extent = 6.0f;
  EXPECT_FALSE(IsBlurry(flat.data(), 64, 64, 0, 0, 64, 64, 1.0f, 40.0f, &blur, &extent, nullptr,
                        row.data()));
  EXPECT_FALSE(IsBlurry(flat.data(), 64, 64, 0, 0, 64, 64, 1.0f, 40.0f, &blur, &extent,
                        matrix.data(), nullptr));
  EXPECT_EQ(5.0f, blur);
  EXPECT_EQ(6.0f, extent);
}

TEST(BlurDetectorTest, TinyAndInvertedRegionsHaveNoEdgePoints) {
  const std::vector<uint8_t> image = SharpField();
  std::vector<int32_t> matrix(kWidth * kHeight), row(kWidth);
  const int regions[][4] = {{0, 0, 7, 7}, {10, 10, 5, 5}, {0, 0, 0, 0}, {100, 0, 107, 59}};
  for (const auto& r : regions) {
    float blur = -1.0f, extent = -1.0f;
    EXPECT_TRUE(IsBlurry(image.data(), kWidth, kHeight, r[0], r[1], r[2], r[3], 0.01f, 40.0f,
                         &blur, &extent, matrix.data(), row.data()));
    EXPECT_EQ(0.0f, blur);
  }
}

TEST(HaarTransformTest, FirstLevelSplitsAveragesAndDetails) {
  // A 4 x 2 region: rows split first (unsigned average), then columns.
  const uint8_t gray[8] = {10, 3, 7, 7, 20, 5, 1, 0};
  std::vector<int32_t> matrix(8), row(4);
  HaarTransform(gray, 4, 0, 4, 0, 2, matrix.data(), row.data());
  // Rows: (6, 7 | 4, 0) and (12, 0 | 8, 1); columns: averages on top.
  const std::vector<int32_t> expected = {9, 3, 6, 0, -3, 4, -2, 0};
  EXPECT_EQ(expected, matrix);
}

TEST(BlurMetricsTest, StrengthExactlyAtTheThresholdIsNoEdgePoint) {
  // A 48 x 48 transform with two marked places. A: detail 42, 41, 40 at
  // levels 1, 2, 3 (a Dirac edge, seen from every level's first window).
  // B: level-1 detail 100 in the second level-1 window only (no pattern).
  std::vector<int32_t> matrix(48 * 48, 0);
  matrix[24] = 42;      // level-1 HL at (0, 0)
  matrix[12] = 41;      // level-2 HL at (0, 0)
  matrix[6] = 40;       // level-3 HL at (0, 0)
  matrix[24 + 8] = 100;  // level-1 HL at (0, 8)
  float blur = 0, extent = 0;
  // At 40 the level-3 window is no edge point: A twice, B once.
  ComputeBlurMetrics(matrix.data(), 48, 48, 0.0f, 40.0f, &blur, &extent);
  EXPECT_FLOAT_EQ(2.0f / 3.0f, blur);
  ComputeBlurMetrics(matrix.data(), 48, 48, 0.0f, 39.5f, &blur, &extent);
  EXPECT_FLOAT_EQ(3.0f / 4.0f, blur);
}

}  // namespace
