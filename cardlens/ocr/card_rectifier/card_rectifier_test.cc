/*
 * Checks the strict card search and the rectification on drawn frames whose true corners are
 * known, along with the geometry, Hough and convolution helpers beneath them. A scene is rendered,
 * searched through a guide rectangle and compared with the truth within a few pixels; some tests
 * then warp the card or set corners by hand. Others feed in guides, thresholds or corners that
 * must yield nothing or must be survived. The Hough threshold is set through a free function and
 * outlives a test, so tests that depend on it set it first.
 */
#include "ocr/card_rectifier/card_rectifier.h"

#include <cmath>
#include <limits>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/card_detector/testing/synthetic_card.h"

namespace card_rectifier {
namespace {

// The shorter side is below 720, so frames of this size are searched without reduction.
constexpr int kCols = 640;
constexpr int kRows = 480;

// Bright card (200) on a dark background (40), centred at (cx, cy), size
// w x h, rotated by `degrees`, with a dark square mark on its left half.
struct SyntheticCard {
  // The default card shares its centre with the guide {120, 114, 400, 252} used below and is 10
  // pixels narrower and 6 lower, which puts its edges into the strips.
  float cx = 320, cy = 240, w = 390, h = 246, degrees = 1.0f;
  std::vector<unsigned char> gray;

  // Card coordinates (u, v) in [-1, 1]^2 to image coordinates.
  Point ToImage(float u, float v) const {
    const float a = degrees * static_cast<float>(M_PI) / 180.0f;
    const float x = u * w / 2, y = v * h / 2;
    // Image y grows downwards, so a positive angle turns the card clockwise on screen. Render
    // applies the inverse of this map, and the two must change together.
    return {cx + x * cosf(a) - y * sinf(a), cy + x * sinf(a) + y * cosf(a)};
  }
  void Render() {
    gray.assign(kCols * kRows, 40);
    const float a = degrees * static_cast<float>(M_PI) / 180.0f;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        // The pixel's centre is turned back into the card's own axes and divided by half its size,
        // so the card is the square from -1 to 1.
        const float dx = c + 0.5f - cx, dy = r + 0.5f - cy;
        const float u = (dx * cosf(a) + dy * sinf(a)) / (w / 2);
        const float v = (-dx * sinf(a) + dy * cosf(a)) / (h / 2);
        if (std::fabs(u) > 1 || std::fabs(v) > 1) continue;
        // Lying left of the centre only, the mark would show up a mirrored warp or one turned by
        // half a circle.
        const bool mark = u > -0.6f && u < -0.4f && v > -0.1f && v < 0.1f;
        gray[r * kCols + c] = mark ? 20 : 200;
      }
    }
  }
  // Borrows the pixels, so Render has to come first and the card must outlive the matrix.
  ByteMat Mat() { return {kRows, kCols, gray.data()}; }
};

float Distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(CardRectifierTest, StripsAndInnerRectangleFollowTheRoi) {
  CardRectifier rectifier({10, 20, 400, 252}, 0.1f);
  ASSERT_TRUE(rectifier.initialized());
  // The strips are 0.1 * 400 = 40 wide and 0.1 * 252 = 25.2, rounded to 25, high. The bottom one
  // starts at 20 + 252 - 25 = 247 and the right one at 10 + 400 - 40 = 370.
  const Rect expected[4] = {
      {10, 20, 400, 25}, {10, 20, 40, 252}, {10, 247, 400, 25}, {370, 20, 40, 252}};
  for (int i = 0; i < 4; ++i) {
    const Rect& s = rectifier.finder(i).strip();
    EXPECT_EQ(expected[i].x, s.x) << i;
    EXPECT_EQ(expected[i].y, s.y) << i;
    EXPECT_EQ(expected[i].width, s.width) << i;
    EXPECT_EQ(expected[i].height, s.height) << i;
  }
  const Rect& inner = rectifier.inner();
  // The guide less one strip on every side: 400 - 2 * 40 = 320 and 252 - 2 * 25 = 202.
  EXPECT_EQ(50, inner.x);
  EXPECT_EQ(45, inner.y);
  EXPECT_EQ(320, inner.width);
  EXPECT_EQ(202, inner.height);
}

TEST(CardRectifierTest, RefusesRoisThatAreNotCardShaped) {
  EXPECT_FALSE(CardRectifier({0, 0, 300, 300}, 0.1f).initialized());
  // Two zero sides make the aspect ratio NaN, which must count as a refusal.
  EXPECT_FALSE(CardRectifier({0, 0, 0, 0}, 0.1f).initialized());
  EXPECT_FALSE(CardRectifier({0, 0, -400, -252}, 0.1f).initialized());
  EXPECT_TRUE(CardRectifier({0, 0, 856, 540}, 0.1f).initialized());
  // Upright guides are accepted because the longer side is divided by the shorter one.
  EXPECT_TRUE(CardRectifier({0, 0, 540, 856}, 0.1f).initialized());
  // A refused rectifier detects nothing.
  std::vector<unsigned char> gray(kCols * kRows, 0);
  Result result;
  CardRectifier({0, 0, 300, 300}, 0.1f).Detect({kRows, kCols, gray.data()}, &result);
  EXPECT_FALSE(result.found);
}

TEST(HoughTransformTest, SizesFollowTheStrip) {
  // The shapes of the top and left strips of a 400 x 252 guide at a border fraction of 0.1.
  HoughTransform top(400, 25);
  EXPECT_EQ(28, top.distance_bins());
  EXPECT_EQ(11, top.angle_bins());
  HoughTransform left(40, 252);
  EXPECT_EQ(44, left.distance_bins());
}

TEST(CardRectifierTest, FindsASlightlyRotatedCardAndRectifiesIt) {
  SyntheticCard card;
  card.Render();
  SetMinHoughVariation(0.0f);
  CardRectifier rectifier({120, 114, 400, 252}, 0.1f);
  Result result;
  rectifier.Detect(card.Mat(), &result);
  ASSERT_TRUE(result.found);
  ASSERT_TRUE(result.top && result.left && result.bottom && result.right);
  // The lines sit on the dark side of each edge: within about two pixels.
  EXPECT_LT(Distance(*result.top_left, card.ToImage(-1, -1)), 3.0f);
  EXPECT_LT(Distance(*result.top_right, card.ToImage(1, -1)), 3.0f);
  EXPECT_LT(Distance(*result.bottom_left, card.ToImage(-1, 1)), 3.0f);
  EXPECT_LT(Distance(*result.bottom_right, card.ToImage(1, 1)), 3.0f);

  // Colour copy of the frame, then the card at the normal size.
  std::vector<unsigned char> bgr(kCols * kRows * 3);
  for (size_t i = 0; i < card.gray.size(); ++i) {
    // All three channels carry the luma, so reading a single one is enough for the checks below.
    bgr[3 * i] = bgr[3 * i + 1] = bgr[3 * i + 2] = card.gray[i];
  }
  ByteMat source{kRows, 3 * kCols, bgr.data()};
  // 500 x 315 pixels. The null buffer makes RectifyCard allocate one.
  ByteMat output{315, 3 * 500, nullptr};
  Mat<float> homography;
  ASSERT_EQ(1, RectifyCard(result, source, &output, &homography));
  // RectifyCard allocated both arrays with new[] and left them to the caller, hence the array form
  // of unique_ptr.
  std::unique_ptr<unsigned char[]> owned(output.data);
  std::unique_ptr<float[]> owned_h(homography.data);
  EXPECT_EQ(3, homography.rows);
  auto at = [&](int x, int y) { return output.data[y * output.cols + 3 * x]; };
  EXPECT_GT(at(250, 157), 150);  // card centre
  EXPECT_GT(at(40, 40), 150);    // inside the top-left quarter
  // The mark spans u = -0.6 to -0.4, which is about columns 100 to 150 of 500, and rows 141 to 173
  // of 315. The next two probes lie just outside it.
  EXPECT_LT(at(125, 157), 60);   // the mark at u = -0.5
  EXPECT_GT(at(170, 157), 150);  // right of it
  EXPECT_GT(at(125, 120), 150);  // above it
}

// The ideal scene of the detection tests (a card of luma 200 on 40, turned
// by 2 degrees) at the frame sizes of phone cameras, guide and card scaled
// with the frame.
TEST(CardRectifierTest, FindsTheCardAtEveryCameraResolution) {
  struct Size {
    // The first two sizes are searched as they are; the others are reduced by 1.125, 1.25 and 1.5.
    int cols, rows;
  } sizes[] = {{960, 540}, {1280, 720}, {1440, 810}, {1600, 900}, {1920, 1080}};
  // Found at 1280 x 720 and below before larger frames were searched reduced.
  const Point at_720[4] = {{257.85812f, 96.47244f}, {1040.61499f, 127.01551f},
                           {238.52077f, 592.05011f}, {1021.27765f, 622.59314f}};
  const Point at_540[4] = {{193.38388f, 72.60395f}, {780.22668f, 95.50247f},
                           {178.90909f, 443.56311f}, {765.75189f, 466.46164f}};
  for (const Size& size : sizes) {
    const float k = size.cols / 1280.0f;
    card_detector_testing::CardPlacement placement;
    placement.center_x *= k;
    placement.center_y *= k;
    placement.width *= k;
    placement.height *= k;
    std::vector<uint8_t> frame =
        card_detector_testing::RenderNv21Card(size.cols, size.rows, placement);
    SetMinHoughVariation(0.0f);
    const int x = static_cast<int>(lroundf(240 * k)), y = static_cast<int>(lroundf(108 * k));
    // The far sides are rounded as positions and then subtracted, so the guide covers the same
    // part of the scene at every size.
    CardRectifier rectifier({x, y, static_cast<int>(lroundf(1040 * k)) - x,
                             static_cast<int>(lroundf(612 * k)) - y},
                            0.1f);
    Result result;
    // An NV21 frame begins with its luma plane, so its first rows * cols bytes serve directly as
    // the gray image.
    rectifier.Detect({size.rows, size.cols, frame.data()}, &result);
    ASSERT_TRUE(result.found) << size.cols << "x" << size.rows;
    ASSERT_TRUE(result.top && result.left && result.bottom && result.right);
    const Point* found[4] = {result.top_left.get(), result.top_right.get(),
                             result.bottom_left.get(), result.bottom_right.get()};
    // CardCorner counts clockwise, so the two bottom corners swap places.
    const int order[4] = {0, 1, 3, 2};  // top-left, top-right, bottom-left, bottom-right
    for (int i = 0; i < 4; ++i) {
      Point truth;
      card_detector_testing::CardCorner(placement, order[i], &truth.x, &truth.y);
      // Pixel centres lie on integers: the true corner is half a pixel up and left.
      truth = {truth.x - 0.5f, truth.y - 0.5f};
      // The tolerance grows with the frame: 4 pixels at 1280 and 6 at 1920.
      EXPECT_LT(Distance(*found[i], truth), 4.0f * k) << size.cols << "x" << size.rows << " " << i;
      // Only the two sizes searched without reduction have recorded corners; there the result must
      // hold to 0.002 pixels.
      const Point* before = size.cols == 1280 ? at_720 : size.cols == 960 ? at_540 : nullptr;
      if (before != nullptr) {
        EXPECT_NEAR(before[i].x, found[i]->x, 2e-3f) << size.cols << " " << i;
        EXPECT_NEAR(before[i].y, found[i]->y, 2e-3f) << size.cols << " " << i;
      }
    }
  }
}

TEST(CardRectifierTest, UniformFrameAndHighVariationFindNoEdges) {
  std::vector<unsigned char> flat(kCols * kRows, 128);
  SetMinHoughVariation(0.0f);
  CardRectifier rectifier({120, 114, 400, 252}, 0.1f);
  Result flat_result;
  rectifier.Detect({kRows, kCols, flat.data()}, &flat_result);
  EXPECT_FALSE(flat_result.found);
  EXPECT_FALSE(flat_result.top || flat_result.left || flat_result.bottom || flat_result.right);

  SyntheticCard card;
  card.Render();
  // The same rectifier was built under a threshold of 0, so the new value has to act at detection
  // time.
  SetMinHoughVariation(1e6f);
  Result strict_result;
  rectifier.Detect(card.Mat(), &strict_result);
  // Reset so that the extreme threshold does not carry over into later tests.
  SetMinHoughVariation(0.0f);
  EXPECT_FALSE(strict_result.found);
  EXPECT_EQ(nullptr, strict_result.top_left);
}

TEST(CardRectifierTest, RoiBeyondTheImageFindsNothingSafely) {
  SyntheticCard card;
  card.Render();
  Result result;
  // The guide spans 400 to 800 by 300 to 552 in a 640 x 480 frame. Its right strip starts at x =
  // 760 and its bottom one at y = 527, both wholly outside.
  CardRectifier({400, 300, 400, 252}, 0.1f).Detect(card.Mat(), &result);
  EXPECT_FALSE(result.found);
  EXPECT_FALSE(result.right);
  EXPECT_FALSE(result.bottom);
}

TEST(CardRectifierTest, LargeFrameWithAGuideOutsideItFindsNothingSafely) {
  std::vector<unsigned char> frame(1920 * 1080, 90);
  // All three guides are card-shaped and fit int coordinates, so they pass the constructor and
  // exercise the reduced search: two lie far outside the frame, and the last overlaps it at its
  // lower right.
  for (const Rect& roi : {Rect{1000000000, 1000000000, 1586, 1000}, Rect{-1000000000, -5, 1586, 1000},
                          Rect{1800, 900, 1586, 1000}}) {
    Result result;
    CardRectifier(roi, 0.1f).Detect({1080, 1920, frame.data()}, &result);
    EXPECT_FALSE(result.found) << roi.x;
    EXPECT_FALSE(result.top || result.left || result.bottom || result.right) << roi.x;
  }
}

// Guides and border fractions come from Java unchecked: ones whose strips
// cannot be placed in int coordinates look for nothing.
TEST(CardRectifierTest, GuidesBeyondIntCoordinatesLookForNothing) {
  std::vector<unsigned char> frame(1280 * 720, 90);
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    Rect roi;
    float border_fraction;
  } cases[] = {
      {{2000000000, 0, 1586000000, 1000000000}, 0.1f},
      {{0, 2000000000, 1586000000, 1000000000}, 0.1f},
      {{-2147483647, -2147483647, 2147483647, 1354000000}, 0.1f},
      {{100, 100, 1586, 1000}, 3e9f},
      {{100, 100, 1586, 1000}, -3e9f},
      {{100, 100, 1586, 1000}, kNaN},
  };
  for (const auto& c : cases) {
    CardRectifier rectifier(c.roi, c.border_fraction);
    EXPECT_FALSE(rectifier.initialized()) << c.roi.x << " " << c.border_fraction;
    Result result;
    rectifier.Detect({720, 1280, frame.data()}, &result);
    EXPECT_FALSE(result.found);
  }
}

TEST(RectifyTest, AxisParallelCardIsAnAffineMap) {
  float h[9];
  // In a rectangle opposite corners are equally far from the crossing of the diagonals. Both
  // distance ratios are therefore 1, and the depth terms h[6] and h[7] vanish.
  ComputeHomography({110, 20}, {10, 20}, {110, 80}, {10, 80}, h);
  EXPECT_FLOAT_EQ(1.0f, h[0]);   // 0.01 (tr - tl).x
  EXPECT_FLOAT_EQ(0.0f, h[1]);
  EXPECT_FLOAT_EQ(60.0f, h[2]);  // centre x
  EXPECT_FLOAT_EQ(0.6f, h[4]);   // 0.01 (bl - tl).y
  EXPECT_FLOAT_EQ(50.0f, h[5]);
  EXPECT_FLOAT_EQ(0.0f, h[6]);
  EXPECT_FLOAT_EQ(0.0f, h[7]);

  // Output pixel (0, 0) samples the top-left corner.
  std::vector<unsigned char> bgr(200 * 100 * 3, 0);
  // The green byte of source pixel (10, 20), with rows of 200 pixels.
  bgr[(20 * 200 + 10) * 3 + 1] = 99;
  Result result;
  result.found = true;
  result.SetCorners({10, 20}, {110, 20}, {10, 80}, {110, 80});
  ByteMat source{100, 600, bgr.data()};
  std::vector<unsigned char> out(10 * 30, 7);
  ByteMat output{10, 30, out.data()};
  ASSERT_EQ(1, RectifyCard(result, source, &output));
  // Card coordinates (-50, -50) map to x = 60 - 50 = 10 and y = 50 - 30 = 20. A rounding error in
  // the position gives a little weight to the black neighbours, and truncation can then turn 99
  // into 98.
  EXPECT_NEAR(99, out[1], 1);  // weights in float, sum truncated
}

TEST(RectifyTest, NotFoundLeavesOutputAndDegenerateCornersStaySafe) {
  std::vector<unsigned char> bgr(30 * 10, 5);
  ByteMat source{10, 30, bgr.data()};
  std::vector<unsigned char> out(6, 7);
  ByteMat output{2, 3, out.data()};
  Result result;
  EXPECT_EQ(0, RectifyCard(result, source, &output));
  EXPECT_EQ(std::vector<unsigned char>(6, 7), out);

  result.found = true;
  // Diagonals of zero length make the homography NaN. The warp must still run through, so the
  // return value is 1.
  result.SetCorners({3, 3}, {3, 3}, {3, 3}, {3, 3});  // all corners coincide
  EXPECT_EQ(1, RectifyCard(result, source, &output));
}

TEST(GeometryTest, IntersectionsNeedNonParallelLinesNearTheImage) {
  // Fields are the direction dx, dy and then a point px, py: this is the line y = 10.
  const Line horizontal{1, 0, 0, 10};
  const Line vertical{0, 1, 20, 0};
  const Line parallel{1, 0, 0, 50};
  Point p;
  ASSERT_TRUE(IntersectLines(horizontal, vertical, &p));
  EXPECT_FLOAT_EQ(20, p.x);
  EXPECT_FLOAT_EQ(10, p.y);
  EXPECT_FALSE(IntersectLines(horizontal, parallel, &p));

  const Line far_vertical{0, 1, 500, 0};
  // In the order top, left, bottom, right. The corners at (20, 10) and (20, 50) remain, while
  // those at x = 500 are dropped.
  const Line* edges[4] = {&horizontal, &vertical, &parallel, &far_vertical};
  std::vector<Point> corners;
  IntersectEdges(edges, 100, 100, &corners);
  EXPECT_EQ(2u, corners.size());  // the far vertical lies beyond the 30-pixel slack
}

TEST(GeometryTest, PolarLinesAndInflation) {
  // The first argument is the distance from the origin and the second the angle of the normal. A
  // normal along y at distance 5 gives the horizontal line y = 5.
  const Line l = LineFromPolar(5.0f, static_cast<float>(M_PI / 2));
  EXPECT_NEAR(1.0f, l.dx, 1e-6f);
  EXPECT_NEAR(0.0f, l.dy, 1e-6f);
  EXPECT_NEAR(0.0f, l.px, 1e-6f);
  EXPECT_NEAR(5.0f, l.py, 1e-6f);
  // Every side moves out by the fraction of its own dimension, 10 pixels in x and 5 in y. The
  // rectifier's inner rectangle uses the same function with a negative fraction.
  const Rect grown = InflateRect({10, 10, 100, 50}, 0.1f);
  EXPECT_EQ(0, grown.x);
  EXPECT_EQ(5, grown.y);
  EXPECT_EQ(120, grown.width);
  EXPECT_EQ(60, grown.height);
}

TEST(Convolve1DTest, MirrorModesAtTheBorders) {
  // One row 10, 20, 30 with kernel (1, 0, 0): output[c] = input[c - 1].
  unsigned char in[3] = {10, 20, 30};
  unsigned char out[3] = {0, 0, 0};
  ByteMat src{1, 3, in}, dst{1, 3, out};
  const float shift[3] = {1, 0, 0};
  // The last argument selects the border rule: 0 mirrors about the border pixel without repeating
  // it, 1 repeats it.
  Convolve1D(src, &dst, shift, 1, 3, 0);
  EXPECT_EQ(20, out[0]);  // index -1 mirrors to 1
  Convolve1D(src, &dst, shift, 1, 3, 1);
  EXPECT_EQ(10, out[0]);  // index -1 mirrors to 0
  const float back[3] = {0, 0, 1};
  Convolve1D(src, &dst, back, 1, 3, 0);
  EXPECT_EQ(20, out[2]);  // index 3 mirrors to 1
  Convolve1D(src, &dst, back, 1, 3, 1);
  EXPECT_EQ(30, out[2]);  // index 3 mirrors to 2
  unsigned char untouched[3] = {1, 2, 3};
  ByteMat keep{1, 3, untouched};
  const float square[4] = {1, 1, 1, 1};
  // A 2 x 2 kernel is neither a row nor a column, and the destination has to stay as it was.
  Convolve1D(src, &keep, square, 2, 2, 0);
  EXPECT_EQ(1, untouched[0]);
}

}  // namespace
}  // namespace card_rectifier
