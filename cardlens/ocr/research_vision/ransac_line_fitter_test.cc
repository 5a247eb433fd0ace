/*
 * Runs the line search over small point sets whose lines can be worked out by hand, and checks the
 * line count, scores, inliers and refitted points. Each fitter test writes its parameters as text,
 * packs them in a model bundle, loads them back and hands the bundle to a new fitter. The search
 * draws from the process-wide lrand48 state, so the seed is fixed before the first search. The
 * sampling test needs no fitter and fills its line records directly.
 */
#include "ocr/research_vision/ransac_line_fitter.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/model_bundle_writer.h"

namespace research_vision {
namespace {

class RansacTest : public ::testing::Test {
 protected:
  // The extra parameters follow the defaults, so a test that repeats a key relies on the later
  // line winning. The returned reference stays valid until the next call or the end of the test.
  RansacLineFitter& Fitter(const std::string& params) {
    ModelBundleWriter writer;
    writer.AddText("p.txt",
                   "thresh_inlier: 3\nthresh_x_dist: 2\nthresh_line_generation: 1\n"
                   "num_best_lines: 3\nnum_trials_min: 20\nnum_trials_max: 60\n"
                   "max_data_trials: 100\n" + params);
    bytes_ = writer.Serialize();
    bundle_ = ModelBundle::CreateFromBuffer(bytes_.data(), bytes_.size());
    EXPECT_TRUE(bundle_->LoadParams("p.txt"));
    fitter_ = std::make_unique<RansacLineFitter>(*bundle_);
    srand48(1234);
    return *fitter_;
  }
  // Members are destroyed in reverse order: the fitter first, then the bundle, then the bytes the
  // bundle was created from.
  std::vector<uint8_t> bytes_;
  std::unique_ptr<ModelBundle> bundle_;
  std::unique_ptr<RansacLineFitter> fitter_;
};

TEST_F(RansacTest, ThinningKeepsTheMoreConfidentNeighbour) {
  RansacLineFitter& fitter = Fitter("");
  // The gaps of 1 between 3 and 4 and between 10 and 11 are below thresh_x_dist 2, so one of each
  // pair goes; weights 0.9 and 0.95 remain and sum to 1.85.
  const float points[] = {3, 5, 4, 5, 10, 5, 11, 5};
  const float weights[] = {0.9f, 0.8f, 0.7f, 0.95f};
  ASSERT_EQ(fitter.Find2DLine(points, 4, weights), 1);
  // Every draw gives the same line: it occupies one slot only.
  ASSERT_EQ(fitter.GetNumLines(), 1);
  EXPECT_FLOAT_EQ(fitter.GetLineScore(0), 1.85f);
  EXPECT_EQ(fitter.GetNumInliers(0), 2);
  // The refit of a horizontal row: through the mean of 3 and 11, direction (1, 0).
  const FittedLine& line = fitter.GetLine(0);
  EXPECT_FLOAT_EQ(line.x0, 7.0f);
  EXPECT_FLOAT_EQ(line.y0, 5.0f);
  EXPECT_FLOAT_EQ(line.x1, 8.0f);
  EXPECT_FLOAT_EQ(line.y1, 5.0f);
  EXPECT_TRUE(line.points.empty());
}

TEST_F(RansacTest, TwoPointsAlwaysSampleBoth) {
  RansacLineFitter& fitter = Fitter("thresh_x_dist: -100\n");
  const float points[] = {0, 0, 20, 4};
  const float weights[] = {0.5f, 0.6f};
  // The seed is not renewed between rounds, so each search continues the random sequence where the
  // last one stopped.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(fitter.Find2DLine(points, 2, weights), 1);
    EXPECT_EQ(fitter.GetNumInliers(0), 2);
    EXPECT_NEAR(fitter.GetLine(0).EvaluateAt(10), 2.0f, 1e-5);
  }
}

TEST_F(RansacTest, Failures) {
  RansacLineFitter& fitter = Fitter("thresh_line_generation: 15\n");
  const float one[] = {1, 1};
  const float w[] = {1, 1, 1};
  // One point is fewer than kSampleSize, so there is no pair to draw.
  EXPECT_EQ(fitter.Find2DLine(one, 1, w), 0);
  EXPECT_EQ(fitter.GetNumLines(), 0);
  // Every pair closer than thresh_line_generation: the draws run out.
  const float close[] = {0, 0, 3, 1, 6, 2};
  EXPECT_EQ(fitter.Find2DLine(close, 3, w), 0);
  EXPECT_EQ(fitter.GetNumLines(), 0);
}

TEST_F(RansacTest, FindsANoisyLineAmongOutliers) {
  RansacLineFitter& fitter = Fitter("thresh_line_generation: 15\nthresh_x_dist: -1000\n");
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  std::uniform_real_distribution<float> anywhere(0.0f, 200.0f);
  std::vector<float> points, weights;
  for (int x = 0; x < 200; x += 10) {
    points.push_back(static_cast<float>(x));
    points.push_back(0.05f * x + 4 + noise(rng));
    weights.push_back(0.9f);
  }
  // The outliers weigh more one by one, but lie at y 20 to 40, while the line stays below about
  // 14, so the inlier distance of 3 parts them. All eight sum to 7.6, against 18 for the twenty
  // line points.
  for (int i = 0; i < 8; ++i) {
    points.push_back(anywhere(rng));
    points.push_back(anywhere(rng) / 10 + 20);
    weights.push_back(0.95f);
  }
  const int n = static_cast<int>(weights.size());
  ASSERT_EQ(fitter.Find2DLine(points.data(), n, weights.data()), 1);
  const FittedLine& best = fitter.GetLine(0);
  EXPECT_NEAR(best.EvaluateAt(0), 4.0f, 0.5f);
  EXPECT_NEAR(best.EvaluateAt(190), 13.5f, 0.5f);
  EXPECT_GE(fitter.GetNumInliers(0), 18);
  for (int l = 1; l < fitter.GetNumLines(); ++l) {
    EXPECT_LE(fitter.GetLineScore(l), fitter.GetLineScore(l - 1));
  }
}

TEST_F(RansacTest, ZeroDenominatorRefitsAlongX) {
  // Sxx = Syy = 2 and Sxy = 0: the total-least-squares denominator is 0.
  RansacLineFitter& fitter = Fitter("thresh_inlier: 10\nthresh_x_dist: -100\n");
  // With an inlier distance of 10 all four points count for whichever pair is drawn, so the refit
  // sees their mean (1, 0).
  const float points[] = {0, 0, 2, 0, 1, 1, 1, -1};
  const float weights[] = {1, 1, 1, 1};
  ASSERT_EQ(fitter.Find2DLine(points, 4, weights), 1);
  const FittedLine& line = fitter.GetLine(0);
  EXPECT_FLOAT_EQ(line.x0, 1.0f);
  EXPECT_FLOAT_EQ(line.y0, 0.0f);
  EXPECT_FLOAT_EQ(line.x1, 2.0f);
  EXPECT_FLOAT_EQ(line.y1, 0.0f);
}

TEST(FittedLineTest, SamplePoints) {
  FittedLine line;
  line.x0 = 0;
  line.y0 = 1.4f;
  line.x1 = 10;
  line.y1 = 4.4f;  // slope 0.3
  int32_t out[2 * 31];
  // At x = 24 the sum is 9.1, which truncates to 9 and exceeds the limit, so the pairs are x = 0
  // to 23.
  const int32_t m = line.SamplePoints(out, 30, 8);
  // y = trunc(1.4 + 0.3 x + 0.5) stays within 0..8 up to x = 23.
  ASSERT_EQ(m, 24);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2 * 23], 23);
  EXPECT_EQ(out[2 * 23 + 1], 8);
  EXPECT_EQ(line.SamplePoints(out, -1, 8), 0);

  FittedLine vertical;
  vertical.x0 = vertical.x1 = 5;
  vertical.y0 = 0;
  vertical.y1 = 1;
  EXPECT_EQ(vertical.SamplePoints(out, 30, 8), 0);

  // Slightly below zero still rounds to row 0.
  FittedLine low;
  low.x0 = 0;
  low.x1 = 1;
  low.y0 = low.y1 = -0.9f;
  EXPECT_EQ(low.SamplePoints(out, 3, 8), 4);
  EXPECT_EQ(out[1], 0);
  // Here -1.6 + 0.5 = -1.1 truncates to -1, outside the range, whereas -0.4 above became 0.
  low.y0 = low.y1 = -1.6f;
  EXPECT_EQ(low.SamplePoints(out, 3, 8), 0);
}

}  // namespace
}  // namespace research_vision
