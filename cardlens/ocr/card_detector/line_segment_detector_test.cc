/*
 * Runs the detector and its image steps on small synthetic images whose right answers follow from
 * arithmetic. The helpers paint a flat image or a bright box, and the tests compare end points,
 * block means and blurred values with known positions and sums. Expected tail values come from
 * closed forms or a separate double-precision sum. No state is shared between tests.
 */
#include "ocr/card_detector/line_segment_detector.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace card_detector {
namespace {

FloatImage Constant(unsigned w, unsigned h, float v) {
  FloatImage image;
  image.width = w;
  image.height = h;
  image.data.assign(w * h, v);
  return image;
}

// Bright axis-parallel rectangle [x0, x1) x [y0, y1) on a dark image.
FloatImage Rectangle(unsigned w, unsigned h, int x0, int y0, int x1, int y1) {
  FloatImage image = Constant(w, h, 30.0f);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) image.data[y * w + x] = 220.0f;
  }
  return image;
}

float Length(const LsdSegment& s) { return std::hypot(s[2] - s[0], s[3] - s[1]); }

TEST(LineSegmentDetectorTest, FindsTheFourEdgesOfARectangle) {
  FloatImage image = Rectangle(200, 150, 50, 40, 150, 110);
  // Blurs in place; the step from 30 to 220 spreads over neighbouring pixels but stays centred on
  // the edge.
  BoxBlur(image, 3, 3, &image);
  std::vector<LsdSegment> segments;
  LineSegmentDetector().Detect(image, &segments);
  // Each edge lies at the boundary between pixel rows/columns.
  struct Edge {
    bool horizontal;
    float at, from, to;
  } edges[] = {{true, 40, 50, 150}, {true, 110, 50, 150}, {false, 50, 40, 110},
               {false, 150, 40, 110}};
  for (const Edge& e : edges) {
    bool found = false;
    for (const LsdSegment& s : segments) {
      // c0 and c1 run across the edge and must both stay near e.at; a0 and a1 run along it, so one
      // condition serves rows and columns.
      const float c0 = e.horizontal ? s[1] : s[0], c1 = e.horizontal ? s[3] : s[2];
      const float a0 = e.horizontal ? s[0] : s[1], a1 = e.horizontal ? s[2] : s[3];
      // The inner fabs accepts either direction of travel; the slack lets a 100-pixel edge match
      // at lengths between 92 and 108.
      if (std::fabs(c0 - e.at) < 1.5f && std::fabs(c1 - e.at) < 1.5f &&
          std::fabs(std::fabs(a1 - a0) - (e.to - e.from)) < 8.0f) {
        found = true;
        EXPECT_GT(s[6], 0.0f);                // -log10(NFA) above the threshold
        // The tolerance over 180 degrees gives the probability: 22.5 / 180 = 0.125. A segment
        // accepted with a narrower tolerance would fail here.
        EXPECT_FLOAT_EQ(22.5f / 180.0f, s[5]);
      }
    }
    EXPECT_TRUE(found) << (e.horizontal ? "row " : "column ") << e.at;
  }
  for (const LsdSegment& s : segments) EXPECT_GT(Length(s), 10.0f);
}

TEST(LineSegmentDetectorTest, UniformAndEmptyImagesGiveNoSegments) {
  std::vector<LsdSegment> segments;
  LineSegmentDetector detector;
  detector.Detect(Constant(64, 48, 100.0f), &segments);
  EXPECT_TRUE(segments.empty());
  detector.Detect(FloatImage(), &segments);
  EXPECT_TRUE(segments.empty());
  // A single pixel has no neighbour to form a gradient with.
  detector.Detect(Constant(1, 1, 5.0f), &segments);
  EXPECT_TRUE(segments.empty());
}

TEST(LineSegmentDetectorTest, SubsampledDetectionReportsFullScaleCoordinates) {
  LsdParams params;
  params.scale = 0.5f;
  std::vector<LsdSegment> segments;
  LineSegmentDetector(params).Detect(Rectangle(200, 150, 50, 40, 150, 110), &segments);
  ASSERT_FALSE(segments.empty());
  // Coordinates left at half scale would put the left edge near x = 25, below the first bound.
  for (const LsdSegment& s : segments) {
    EXPECT_GT(s[0], 40.0f);
    EXPECT_LT(s[0], 160.0f);
    EXPECT_GT(s[1], 30.0f);
    EXPECT_LT(s[1], 120.0f);
  }
}

TEST(DownsampleImageTest, SizesAndCentredCrop) {
  std::vector<uint8_t> frame(1280 * 720);
  // Each row starts 1280 % 251 = 25 levels after the one above, so reading the wrong row changes
  // the values.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i % 251);
  const GraySourceView view{frame.data(), 1280, 720, 1280, 1};
  struct Case {
    // Factor 3 fits 426 blocks in 1280 columns and leaves 2 over; half of them, 1, is cropped on
    // the left.
    int factor, width, height, ox, oy;
  } cases[] = {{2, 640, 360, 0, 0}, {5, 256, 144, 0, 0}, {3, 426, 240, 1, 0}};
  for (const Case& c : cases) {
    FloatImage out;
    int offset[2];
    DownsampleImage(offset, view, c.factor, &out);
    EXPECT_EQ(static_cast<unsigned>(c.width), out.width);
    EXPECT_EQ(static_cast<unsigned>(c.height), out.height);
    EXPECT_EQ(c.ox, offset[0]);
    EXPECT_EQ(c.oy, offset[1]);
    // Pixel (1, 2) is the mean of its block.
    float sum = 0;
    for (int i = 0; i < c.factor; ++i) {
      for (int j = 0; j < c.factor; ++j) {
        // For factor 3 the block starts at row 3 and column 1 + 6 = 7.
        sum += frame[(c.oy + c.factor + i) * 1280 + c.ox + 2 * c.factor + j];
      }
    }
    EXPECT_NEAR(sum / (c.factor * c.factor), out.data[1 * c.width + 2], 1e-3f);
  }
}

TEST(BoxBlurTest, ConstantStaysConstantAndBordersAreClipped) {
  FloatImage image = Constant(7, 5, 42.0f);
  // Dividing by a full window of 9 would darken the corners to 42 * 4 / 9, about 18.7.
  BoxBlur(image, 3, 3, &image);
  for (float v : image.data) EXPECT_FLOAT_EQ(42.0f, v);

  // A single bright pixel in the corner: the clipped window has 4 pixels.
  FloatImage spot = Constant(4, 4, 0.0f);
  spot.data[0] = 36.0f;
  FloatImage out;
  BoxBlur(spot, 3, 3, &out);
  EXPECT_FLOAT_EQ(9.0f, out.data[0]);
  EXPECT_FLOAT_EQ(6.0f, out.data[1]);      // 6 pixels in its window
  EXPECT_FLOAT_EQ(4.0f, out.data[4 + 1]);  // interior: 9 pixels
  // This window starts at column 1 and so misses the spot.
  EXPECT_FLOAT_EQ(0.0f, out.data[2]);
}

TEST(RescaleSegmentsTest, MapsEndPointsAndWidth) {
  std::vector<LsdSegment> segments = {{10, 20, 30, 20, 1.5f, 0.125f, 7.0f}};
  RescaleSegments(5.0f, 2.0f, 0.0f, &segments);
  // End points scale and shift (2 + 10 * 5 = 52), the width only scales, and p and -log10(NFA)
  // stay as they are.
  EXPECT_EQ((LsdSegment{52, 100, 152, 100, 7.5f, 0.125f, 7.0f}), segments[0]);
}

TEST(NfaTest, FloatEqualAndTailValues) {
  // 100 float epsilons are about 1.2e-5, between the two differences tried here.
  EXPECT_TRUE(FloatEqual(1.0f, 1.0f + 1e-5f));
  EXPECT_FALSE(FloatEqual(1.0f, 1.0f + 1e-4f));
  EXPECT_TRUE(FloatEqual(0.0f, 0.0f));
  EXPECT_FLOAT_EQ(-3.0f, ComputeNfa(0, 0, 0.125f, 3.0f));
  // With k equal to n the tail is the single term p^n, giving about 9.03 - 3 = 6.03.
  EXPECT_FLOAT_EQ(-3.0f - 10 * log10f(0.125f), ComputeNfa(10, 10, 0.125f, 3.0f));
  // Double-precision binomial tail of 30 of 100 at p = 0.125.
  double tail = 0;
  for (int i = 30; i <= 100; ++i) {
    // lgamma(m + 1) is ln(m!), so the first three terms are the logarithm of the binomial
    // coefficient.
    tail += std::exp(std::lgamma(101.0) - std::lgamma(i + 1.0) - std::lgamma(101.0 - i) +
                     i * std::log(0.125) + (100 - i) * std::log(0.875));
  }
  EXPECT_NEAR(-std::log10(tail) - 3.0, ComputeNfa(100, 30, 0.125f, 3.0f), 0.05);
  EXPECT_NEAR(std::lgamma(20.0), LogGamma(20.0f), 1e-3);
  EXPECT_NEAR(std::lgamma(4.5), LogGamma(4.5f), 1e-3);
}

}  // namespace
}  // namespace card_detector
