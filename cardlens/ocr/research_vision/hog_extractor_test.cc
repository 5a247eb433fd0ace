#include "ocr/research_vision/hog_extractor.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/model_bundle_writer.h"
#include "ocr/research_vision/testing/test_models.h"

namespace research_vision {
namespace {

class HogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    research_vision_testing::CardNumModelDesign design;
    ModelBundleWriter writer;
    writer.AddText("params_cardnum.txt", research_vision_testing::CardNumParamText(design));
    bytes_ = writer.Serialize();
    bundle_ = ModelBundle::CreateFromBuffer(bytes_.data(), bytes_.size());
    ASSERT_NE(bundle_, nullptr);
    ASSERT_TRUE(bundle_->LoadParams("params_cardnum.txt"));
  }

  // A planar image of `rows` x `cols` with three channels from f(row, col, channel).
  template <typename F>
  std::vector<uint8_t> Image(int rows, int cols, F f) {
    std::vector<uint8_t> image(static_cast<size_t>(rows) * cols * 3);
    for (int k = 0; k < 3; ++k) {
      for (int q = 0; q < cols; ++q) {
        for (int r = 0; r < rows; ++r) image[(k * cols + q) * rows + r] = f(r, q, k);
      }
    }
    return image;
  }

  std::vector<uint8_t> bytes_;
  std::unique_ptr<ModelBundle> bundle_;
};

TEST_F(HogTest, CardNumberDimensions) {
  HogExtractor hog({59, 480, 3}, *bundle_);
  EXPECT_EQ(hog.GetWindowHeight(), 30);
  EXPECT_EQ(hog.GetWindowWidth(), 20);
  EXPECT_EQ(hog.GetStepX(), 2);
  EXPECT_EQ(hog.GetStepY(), 2);
  EXPECT_EQ(hog.GetNumCells(), 24);
  EXPECT_EQ(hog.GetFeatureDim(), 528);
}

TEST_F(HogTest, GradientsTakeTheStrongestChannel) {
  const int rows = 6, cols = 5;
  // Channel 1 holds a step down the rows (bright below); channel 2 a weaker
  // step across columns.
  const auto image = Image(rows, cols, [](int r, int q, int k) {
    if (k == 1) return r >= 3 ? 200 : 10;
    if (k == 2) return q >= 2 ? 60 : 0;
    return 0;
  });
  HogExtractor hog({rows, cols, 3}, *bundle_);
  hog.SetImage(image.data());
  std::vector<float> bins((rows - 2) * (cols - 2)), mags(bins.size());
  hog.ComputeGradients(bins.data(), mags.data());
  // Interior (x 0, y 1) is pixel (row 2, column 1): dy = 190, dx = 0 in
  // channel 1, beating channel 2's dx = 60. Angle pi/2 gives bin value 5.
  const size_t at = 0 * (rows - 2) + 1;
  EXPECT_FLOAT_EQ(mags[at], 190.0f);
  EXPECT_FLOAT_EQ(bins[at], 5.0f);
  // Interior (x 0, y 0), pixel (row 1, column 1): only channel 2's dx = 60.
  EXPECT_FLOAT_EQ(mags[0], 60.0f);
  EXPECT_FLOAT_EQ(bins[0], 0.5f);
  // A flat pixel: magnitude and bin 0. Pixel (row 4, column 3) sees dx = 0 and dy = 0.
  EXPECT_EQ(mags[2 * (rows - 2) + 3], 0.0f);
  EXPECT_EQ(bins[2 * (rows - 2) + 3], 0.0f);
}

// Each pixel's bin value is the arc tangent of its strongest channel's
// differences, bit for bit, however often a difference pair comes back and
// whichever pairs share a place in the extractor's table of recent ones:
// random fields (most pairs new, many sharing places), fields of three
// levels (few pairs, each seen again and again), the same fields a second
// time, and a field of every channel at once.
TEST_F(HogTest, BinValuesAreTheArcTangentOfEveryPixel) {
  const int rows = 59, cols = 480;
  const float bin_factor = static_cast<float>(9 * 0.3183098861837907);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> any(0, 255);
  const uint8_t levels[] = {0, 128, 255};
  const std::vector<uint8_t> fields[] = {
      Image(rows, cols, [&](int, int, int) { return any(rng); }),
      Image(rows, cols, [&](int, int, int) { return levels[any(rng) % 3]; }),
      Image(rows, cols, [&](int r, int q, int k) { return (r * 7 + q * 3 + k * 91) % 256; }),
  };
  HogExtractor hog({rows, cols, 3}, *bundle_);
  const size_t interior = static_cast<size_t>(rows - 2) * (cols - 2);
  std::vector<float> bins(interior), mags(interior);
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::vector<uint8_t>& image : fields) {
      hog.SetImage(image.data());
      hog.ComputeGradients(bins.data(), mags.data());
      for (int x = 1; x < cols - 1; ++x) {
        for (int y = 1; y < rows - 1; ++y) {
          float best = 0.0f, best_dx = 0.0f, best_dy = 0.0f;
          for (int k = 0; k < 3; ++k) {
            const uint8_t* c = image.data() + static_cast<size_t>(k) * rows * cols;
            const float dy = static_cast<float>(c[x * rows + y + 1]) - c[x * rows + y - 1];
            const float dx = static_cast<float>(c[(x + 1) * rows + y]) - c[(x - 1) * rows + y];
            if (dx * dx + dy * dy > best) {
              best = dx * dx + dy * dy;
              best_dx = dx;
              best_dy = dy;
            }
          }
          float expected = 0.0f;
          if (best != 0.0f) {
            float angle = std::atan2(best_dy, best_dx);
            if (angle < 0.0f) angle += 6.2831855f;
            expected = angle * bin_factor + 0.5f;
          }
          const float got = bins[static_cast<size_t>(x - 1) * (rows - 2) + (y - 1)];
          ASSERT_EQ(std::memcmp(&got, &expected, sizeof(got)), 0)
              << "pass " << pass << " x " << x << " y " << y << " dx " << best_dx << " dy "
              << best_dy;
        }
      }
    }
  }
}

TEST_F(HogTest, OrientationSplitsBetweenNeighbouringBins) {
  HogExtractor hog({59, 480, 3}, *bundle_);
  const size_t interior = 57 * 478;
  std::vector<float> bins(interior, 17.8f), mags(interior, 1.0f);
  std::vector<float> histograms(24 * 18, 0.0f);
  hog.ComputeCellHistograms(0, 0, bins.data(), mags.data(), histograms.data());
  double bin17 = 0, bin0 = 0, others = 0;
  for (int b = 0; b < 18; ++b) {
    for (int c = 0; c < 24; ++c) {
      const double v = histograms[b * 24 + c];
      if (b == 17) bin17 += v; else if (b == 0) bin0 += v; else others += v;
    }
  }
  EXPECT_NEAR(bin17 / (bin17 + bin0), 0.2, 1e-5);
  EXPECT_EQ(others, 0.0);
  // The whole window's weight lands in the cell grid but for the outer half
  // cells: 600 pixels, of which the border rows and columns lose some.
  EXPECT_GT(bin17 + bin0, 400.0);
  EXPECT_LE(bin17 + bin0, 600.0 + 1e-3);
}

TEST_F(HogTest, HorizontalStepPutsAllWeightIntoBinFive) {
  const int rows = 59, cols = 480;
  const auto image = Image(rows, cols, [](int r, int, int) { return r >= 15 ? 220 : 20; });
  HogExtractor hog({rows, cols, 3}, *bundle_);
  hog.SetImage(image.data());
  std::vector<float> bins((rows - 2) * (cols - 2)), mags(bins.size());
  hog.ComputeGradients(bins.data(), mags.data());
  ClassifierWorkspace workspace(hog.GetFeatureDim(), hog.GetNumCells(), *bundle_);
  hog.ComputeWindowFeatures(10, 0, bins.data(), mags.data(), &workspace);
  const float* f = workspace.GetFeatures();
  const int cells = 24;
  double bin5 = 0;
  for (int b = 0; b < 18; ++b) {
    for (int c = 0; c < cells; ++c) {
      if (b == 5) {
        bin5 += f[b * cells + c];
      } else {
        ASSERT_EQ(f[b * cells + c], 0.0f) << "bin " << b;
      }
    }
  }
  EXPECT_GT(bin5, 0.0);
  // Texture features are the clipped sums over the bins times 0.2357; every
  // value stays within the clip.
  for (int t = 0; t < 4; ++t) {
    for (int c = 0; c < cells; ++c) {
      EXPECT_LE(f[(18 + t) * cells + c], 0.2f * HogExtractor::kTextureFactor + 1e-6);
    }
  }
}

TEST_F(HogTest, WindowFeaturesFollowTheWindow) {
  const int rows = 40, cols = 60;
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> value(0, 255);
  std::vector<uint8_t> pattern(rows * (cols + 6) * 3);
  for (auto& v : pattern) v = static_cast<uint8_t>(value(rng));
  // The second image is the first moved 4 columns to the right.
  const auto first = Image(rows, cols, [&](int r, int q, int k) {
    return pattern[(k * (cols + 6) + q + 4) * rows + r];
  });
  const auto moved = Image(rows, cols, [&](int r, int q, int k) {
    return q >= 4 ? first[(k * cols + q - 4) * rows + r] : 0;
  });
  HogExtractor hog({rows, cols, 3}, *bundle_);
  std::vector<float> b1((rows - 2) * (cols - 2)), m1(b1.size()), b2(b1.size()), m2(b1.size());
  hog.SetImage(first.data());
  hog.ComputeGradients(b1.data(), m1.data());
  hog.SetImage(moved.data());
  hog.ComputeGradients(b2.data(), m2.data());
  ClassifierWorkspace w1(528, 24, *bundle_), w2(528, 24, *bundle_);
  hog.ComputeWindowFeatures(6, 3, b1.data(), m1.data(), &w1);
  hog.ComputeWindowFeatures(10, 3, b2.data(), m2.data(), &w2);
  for (int i = 0; i < 528; ++i) ASSERT_EQ(w1.GetFeatures()[i], w2.GetFeatures()[i]) << i;
  // Running a window twice gives the same vector: buffers are cleared.
  hog.ComputeWindowFeatures(10, 3, b2.data(), m2.data(), &w2);
  for (int i = 0; i < 528; ++i) ASSERT_EQ(w1.GetFeatures()[i], w2.GetFeatures()[i]) << i;
}

TEST_F(HogTest, FlatWindowGivesZeroFeatures) {
  const int rows = 59, cols = 480;
  const auto image = Image(rows, cols, [](int, int, int) { return 90; });
  HogExtractor hog({rows, cols, 3}, *bundle_);
  hog.SetImage(image.data());
  std::vector<float> bins((rows - 2) * (cols - 2)), mags(bins.size());
  hog.ComputeGradients(bins.data(), mags.data());
  ClassifierWorkspace workspace(528, 24, *bundle_);
  hog.ComputeWindowFeatures(100, 20, bins.data(), mags.data(), &workspace);
  for (int i = 0; i < 528; ++i) ASSERT_EQ(workspace.GetFeatures()[i], 0.0f);
}

}  // namespace
}  // namespace research_vision
