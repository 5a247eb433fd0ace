/*
 * Tests the detector stage by stage and then as a whole. The stage tests drive CardDetectorImpl
 * directly with hand-made segments whose results can be worked out on paper: merging, selection,
 * corner finding and the ranking of quads. The CardDetector tests go through the public class with
 * a near-guide rectangle, unusable options and empty input, and one test runs on a rendered frame.
 * Nearly all of them start from the same frame settings and change only the option under test.
 */
#include "ocr/card_detector/card_detector.h"

#include <cmath>
#include <limits>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/card_detector/card_detector_impl.h"
#include "ocr/card_detector/testing/synthetic_card.h"

namespace card_detector {
namespace {

// An 800 x 504 guide centred in a 1280 x 720 frame, so its top-left corner is (640 - 400, 360 -
// 252) = (240, 108). The expected numbers in the tests below depend on these values.
CardDetectorOptions FrameOptions() {
  CardDetectorOptions o;
  o.roiCenterX = 640;
  o.roiCenterY = 360;
  o.roiWidth = 800;
  o.roiHeight = 504;
  o.imageWidth = 1280;
  o.imageHeight = 720;
  o.cornerOutsideImageTolerance = 36;
  o.maxQuadCandidates = 5;
  o.cornerSegmentMargin = 0.02f;
  return o;
}

float Length(const LineSegment& s) { return std::hypot(s.dx, s.dy); }

TEST(MergeSegmentsTest, CollinearPiecesMergeOnlyAlongOneDirectionAndWithinTheGap) {
  struct Case {
    LineSegment a, b;
    float gap;
    size_t expected_count;
  } cases[] = {
      {{0, 0, 100, 0}, {105, 0, 95, 0}, 10, 1},     // merges into 0..200
      {{0, 0, 100, 0}, {200, 0, -95, 0}, 10, 2},    // reversed: stays apart
      {{0, 0, 100, 0}, {150, 0, 100, 0}, 10, 2},    // 50 apart, gap 10
      {{0, 0, 100, 0}, {150, 0, 100, 0}, 0, 1},     // no gap test
      {{0, 0, 100, 0}, {150, 0, 100, 0}, -1, 1},
      {{0, 0, 100, 0}, {105, 5, 95, 0}, 10, 2},     // parallel but offset: fit fails
  };
  for (const Case& c : cases) {
    CardDetectorOptions o = FrameOptions();
    o.mergeMaxGap = c.gap;
    CardDetectorImpl impl(o);
    std::vector<LineSegment> segments = {c.a, c.b};
    impl.MergeSegments(&segments);
    ASSERT_EQ(c.expected_count, segments.size()) << c.b.x << " gap " << c.gap;
    if (c.expected_count == 1) {
      // The first segment starts at 0 in the merging cases, so the far end of the second is the
      // whole length: 105 + 95 = 200 or 150 + 100 = 250.
      EXPECT_NEAR(c.b.x + c.b.dx, Length(segments[0]), 1e-3f);
      EXPECT_NEAR(0.0f, segments[0].y, 1e-4f);
    }
  }
}

// The union must be measured from the ends of both segments, not by joining the start of one to
// the end of the other: for 40..140 and 0..200, the result is 0..200.
TEST(MergeSegmentsTest, MergedSegmentCoversBothInTheFirstOnesDirection) {
  struct Case {
    LineSegment a, b;
    LineSegment merged;
  } cases[] = {
      {{0, 0, 200, 0}, {50, 0, 30, 0}, {0, 0, 200, 0}},       // the second lies inside
      {{100, 0, 100, 0}, {0, 0, 95, 0}, {0, 0, 200, 0}},      // the second lies behind
      {{0, 0, 100, 0}, {105, 0, 95, 0}, {0, 0, 200, 0}},      // the second lies ahead
      {{0, 0, 0, -200}, {0, -150, 0, -20}, {0, 0, 0, -200}},  // inside, pointing up
      {{40, 0, 100, 0}, {0, 0, 200, 0}, {0, 0, 200, 0}},      // the first lies inside
  };
  for (const Case& c : cases) {
    CardDetectorOptions o = FrameOptions();
    // Without the gap test, the result depends only on angle, fit and the covered range.
    o.mergeMaxGap = -1;
    CardDetectorImpl impl(o);
    std::vector<LineSegment> segments = {c.a, c.b};
    impl.MergeSegments(&segments);
    ASSERT_EQ(1u, segments.size()) << c.b.x << "," << c.b.y;
    EXPECT_NEAR(c.merged.x, segments[0].x, 1e-3f) << c.b.x << "," << c.b.y;
    EXPECT_NEAR(c.merged.y, segments[0].y, 1e-3f) << c.b.x << "," << c.b.y;
    EXPECT_NEAR(c.merged.dx, segments[0].dx, 1e-3f) << c.b.x << "," << c.b.y;
    EXPECT_NEAR(c.merged.dy, segments[0].dy, 1e-3f) << c.b.x << "," << c.b.y;
  }
}

TEST(MergeSegmentsTest, MergesChainsAcrossRepeatedPasses) {
  CardDetectorOptions o = FrameOptions();
  o.mergeMaxGap = 10;
  CardDetectorImpl impl(o);
  // Pieces out of order: the middle one bridges the others.
  std::vector<LineSegment> segments = {
      {0, 0, 50, 0}, {110, 0, 50, 0}, {0, 100, 0, 50}, {55, 0, 50, 0}};
  impl.MergeSegments(&segments);
  ASSERT_EQ(2u, segments.size());
  EXPECT_NEAR(160.0f, Length(segments[0]), 1e-3f);
  // Exact equality: the vertical piece has no partner and must come through untouched.
  EXPECT_EQ(50.0f, Length(segments[1]));
}

// Distance is measured to the nearest point of the segment, not to its middle. The two rejected
// segments miss 326 by about 296 and 329, while the three kept ones match it exactly.
TEST(SelectSegmentsTest, KeepsSegmentsNearTheExpectedEdgeDistance) {
  CardDetectorOptions o = FrameOptions();
  o.maxLineSegments = 3;
  CardDetectorImpl impl(o);
  // Expected edge distance (504 + 800) / 4 = 326 from (640, 360).
  std::vector<LineSegment> segments = {
      {600, 360, 10, 0},   // 30 away from the centre
      {966, 300, 0, 100},  // 326: kept
      {640, 34, 10, 0},    // 326: kept
      {1200, 700, 5, 0},   // far
      {314, 300, 0, 100},  // 326: kept
  };
  impl.SelectSegments(&segments);
  ASSERT_EQ(3u, segments.size());
  // The kept segments tie, and the test expects them in input order.
  EXPECT_EQ(966, segments[0].x);
  EXPECT_EQ(640, segments[1].x);
  EXPECT_EQ(314, segments[2].x);

  // A list exactly as long as the limit must lose nothing, even when its segments are identical.
  o.maxLineSegments = 100;
  CardDetectorImpl roomy(o);
  std::vector<LineSegment> few(100, LineSegment{1, 2, 3, 4});
  roomy.SelectSegments(&few);
  EXPECT_EQ(100u, few.size());
}

// The implementation only borrows the segments, which the caller keeps alive through this call.
// The corners hold copies of their arms, so they remain valid after it is gone.
std::vector<CornerCandidate> Corners(const std::vector<LineSegment>& segments) {
  CardDetectorImpl impl(FrameOptions());
  impl.BuildSegmentIndex(segments);
  std::vector<CornerCandidate> corners;
  impl.FindCornerCandidates(&corners);
  return corners;
}

// The gap case crosses at t = 0.01 of the horizontal segment, inside the 0.02 end margin, so it
// still counts as a corner. The T crosses at t = 0.5, which rules it out although it touches the
// end of the other segment. The last pair meets at about 8.5 degrees, far outside 90 +- 20.
TEST(CornerCandidatesTest, EndJunctionsAreCornersButTAndXJunctionsAreNot) {
  EXPECT_EQ(1u, Corners({{100, 100, 200, 0}, {100, 100, 0, 150}}).size());   // L
  EXPECT_EQ(1u, Corners({{100, 100, 200, 0}, {102, 250, 0, -148}}).size());  // gap at the L
  EXPECT_EQ(0u, Corners({{100, 100, 200, 0}, {200, 50, 0, 100}}).size());    // X
  EXPECT_EQ(0u, Corners({{100, 100, 200, 0}, {200, 100, 0, 100}}).size());   // T
  EXPECT_EQ(0u, Corners({{100, 100, 200, 0}, {100, 100, 200, 30}}).size());  // far from 90
}

// The sides stop 10 pixels short of each corner, so the corner has to come from the crossing of
// their lines. At the top-left, the left side runs down and the top side runs right, and cross((0,
// 1), (1, 0)) = -1 makes the left side the first arm.
TEST(CornerCandidatesTest, UprightRectangleCornersOrderTheirArms) {
  // Sides 0 top, 1 right, 2 bottom, 3 left of the rectangle (100..500, 100..350).
  const std::vector<LineSegment> sides = {
      {110, 100, 380, 0}, {500, 110, 0, 230}, {490, 350, -380, 0}, {100, 340, 0, -230}};
  std::vector<CornerCandidate> corners = Corners(sides);
  ASSERT_EQ(4u, corners.size());
  struct Expected {
    float x, y;
    uint16_t first, second;
  } expected[] = {{100, 100, 3, 0}, {500, 100, 0, 1}, {500, 350, 1, 2}, {100, 350, 2, 3}};
  for (const Expected& e : expected) {
    bool found = false;
    // Corners are looked up by position, since their order in the list is not part of what is
    // tested. Both arms start at the corner, so the first arm's start identifies it.
    for (const CornerCandidate& c : corners) {
      if (std::fabs(c.first.x - e.x) < 1e-3f && std::fabs(c.first.y - e.y) < 1e-3f) {
        found = true;
        EXPECT_EQ(e.first, c.first_index) << e.x << "," << e.y;
        EXPECT_EQ(e.second, c.second_index) << e.x << "," << e.y;
        EXPECT_LE(c.first.dx * c.second.dy - c.first.dy * c.second.dx, 0.0f);
      }
    }
    EXPECT_TRUE(found) << e.x << "," << e.y;
  }
}

TEST(CardDetectorTest, RectangleOfSidesGivesOneQuadOnlyWhenTheAreaFits) {
  // A 780 x 492 rectangle around the guide centre, sides slightly short.
  const std::vector<LineSegment> sides = {
      {260, 114, 760, 0}, {1030, 124, 0, 472}, {1020, 606, -760, 0}, {250, 596, 0, -472}};
  // The guide area is 403200 and the rectangle's is 383760. Factor 2 accepts areas from 201600,
  // while factor 1.01 starts at about 399208 and rejects the same sides.
  for (float area_factor : {2.0f, 1.01f}) {
    CardDetectorOptions o = FrameOptions();
    o.areaToleranceFactor = area_factor;
    CardDetector detector(o);
    std::vector<QuadCandidate> quads;
    detector.Detect(sides, &quads);
    if (area_factor < 1.1f) {
      EXPECT_TRUE(quads.empty());  // 780 x 492 is 0.95 of the guide area
      continue;
    }
    ASSERT_EQ(1u, quads.size());
    const QuadCandidate& q = quads[0];
    // The corners lie 10 pixels beyond the ends of the sides, where the extended lines cross.
    const float expected[8] = {250, 114, 1030, 114, 1030, 606, 250, 606};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(expected[i], q.corners[i], 1e-3f) << i;
    // A pinhole estimate gives a focal length of 640 / tan(19 degrees), about 1859 pixels, and a
    // distance of 85.6 * 1859 / 780, about 204 mm. The upper bound is the default maxDistance.
    EXPECT_GT(q.tz, 150.0f);
    EXPECT_LT(q.tz, 240.0f);
  }
}

TEST(CardDetectorTest, KeepsOnlyTheBestQuadsBestFirst) {
  // Seven card-shaped rectangles in a row, widths 106 down to 100 for a
  // 100 x 63 guide: the closer to the guide, the higher the score.
  CardDetectorOptions o = FrameOptions();
  o.roiWidth = 100;
  o.roiHeight = 63;
  std::vector<LineSegment> sides;
  // Rectangle 6 is 100 x 63 and matches the guide exactly. Each side is cut by 2 pixels at both
  // ends, so corners again come from extended lines.
  for (int i = 0; i < 7; ++i) {
    const float w = 106.0f - i, h = 63, x = 20.0f + 170 * i, y = 300.0f + 20 * i;
    sides.push_back({x + 2, y, w - 4, 0});
    sides.push_back({x + w, y + 2, 0, h - 4});
    sides.push_back({x + w - 2, y + h, -(w - 4), 0});
    sides.push_back({x, y + h - 2, 0, -(h - 4)});
  }
  // The quads that reach pose validation.
  CardDetectorImpl impl(o);
  // The stages are called one by one and stop before ValidateQuad, so the result shows the ranking
  // without any pose check.
  impl.BuildSegmentIndex(sides);
  std::vector<CornerCandidate> corners;
  impl.FindCornerCandidates(&corners);
  std::vector<QuadCandidate> quads;
  impl.BuildQuadCandidates(corners, &quads);
  // Seven rectangles compete for maxQuadCandidates = 5 places, so the two widest, 106 and 105,
  // must drop out.
  ASSERT_EQ(5u, quads.size());
  for (size_t i = 0; i < quads.size(); ++i) {
    // Rectangles 6, 5, 4, 3, 2 in that order; corner 0 is the top-left.
    const int rect = 6 - static_cast<int>(i);
    EXPECT_FLOAT_EQ(20.0f + 170 * rect, quads[i].corners[0]) << i;
    EXPECT_FLOAT_EQ(300.0f + 20 * rect, quads[i].corners[1]) << i;
    if (i > 0) {
      // Strictly greater, because each rectangle differs in width and a tie would mean that the
      // score ignores the difference.
      EXPECT_GT(quads[i - 1].score, quads[i].score);
    }
  }
}

TEST(CardDetectorTest, FindsASyntheticCardInAFrame) {
  card_detector_testing::CardPlacement card;
  const std::vector<uint8_t> frame = card_detector_testing::RenderNv21Card(1280, 720, card);
  // An NV21 buffer starts with its full-size luma plane, so the same pointer can be read as a 1280
  // x 720 gray image. The rectangle is the guide of FrameOptions given by its top-left corner and
  // size.
  const std::vector<QuadCandidate> quads =
      card_detector_testing::DetectCardInGray(frame.data(), 1280, 720, {240, 108, 800, 504});
  ASSERT_FALSE(quads.empty());
  EXPECT_LE(quads.size(), 5u);
  const QuadCandidate& best = quads[0];
  for (int k = 0; k < 4; ++k) {
    float x, y;
    card_detector_testing::CardCorner(card, k, &x, &y);
    EXPECT_NEAR(x, best.corners[2 * k], 4.0f) << "corner " << k;
    EXPECT_NEAR(y, best.corners[2 * k + 1], 4.0f) << "corner " << k;
  }
  // The placement is in degrees and the fitted pose in radians. The allowed 0.02 radians is about
  // 1.1 degrees.
  EXPECT_NEAR(card.degrees * M_PI / 180, best.rz, 0.02);
  for (size_t i = 1; i < quads.size(); ++i) EXPECT_GE(quads[i - 1].score, quads[i].score);
}

// The sides are those that give one quad under normal options, so an empty result can only come
// from the refused setting.
TEST(CardDetectorTest, OptionsThatAreNotNumbersAreRefused) {
  const std::vector<LineSegment> sides = {
      {260, 114, 760, 0}, {1030, 124, 0, 472}, {1020, 606, -760, 0}, {250, 596, 0, -472}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  using O = CardDetectorOptions;
  // The settings an app can hand in, and the values that cannot be ordered.
  const struct {
    float O::*field;
    float value;
  } cases[] = {
      {&O::cameraHorizontalFov, nan},        {&O::cornerAngleTolerance, nan},
      {&O::areaToleranceFactor, nan},        {&O::minPerimeterCoverageFraction, nan},
      {&O::maxGeometricError, nan},          {&O::maxSlant, nan},
      {&O::maxTiltDeviation, nan},           {&O::maxDistance, nan},
      {&O::areaDeviationWeight, nan},        {&O::cornerAngleDeviationWeight, nan},
      {&O::aspectRatioDeviationWeight, nan}, {&O::perimeterCoverageWeight, nan},
      {&O::areaDeviationWeight, inf},        {&O::perimeterCoverageWeight, -inf},
  };
  for (const auto& c : cases) {
    CardDetectorOptions o = FrameOptions();
    o.*c.field = c.value;
    EXPECT_FALSE(OptionsAreUsable(o));
    CardDetector detector(o);
    // Starts with one entry, so the test also shows that Detect clears old results when it refuses
    // the options.
    std::vector<QuadCandidate> quads(1);
    detector.Detect(sides, &quads);
    EXPECT_TRUE(quads.empty()) << "score " << (quads.empty() ? 0.0f : quads[0].score);
  }
  // An infinite limit is a plain (if loose) one.
  CardDetectorOptions o = FrameOptions();
  // The rectangle that passes under the default distance limit must also pass without a finite
  // one, which separates infinite limits from infinite weights.
  o.maxDistance = inf;
  EXPECT_TRUE(OptionsAreUsable(o));
  CardDetector detector(o);
  std::vector<QuadCandidate> quads;
  detector.Detect(sides, &quads);
  EXPECT_EQ(1u, quads.size());
}

// An empty list has to pass through both public calls, since a frame may contain no segments.
TEST(CardDetectorTest, EmptyInputGivesNoQuads) {
  CardDetector detector(FrameOptions());
  std::vector<LineSegment> segments;
  detector.PreprocessSegments({}, &segments);
  EXPECT_TRUE(segments.empty());
  std::vector<QuadCandidate> quads;
  detector.Detect(segments, &quads);
  EXPECT_TRUE(quads.empty());
}

}  // namespace
}  // namespace card_detector
