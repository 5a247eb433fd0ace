/*
 * Checks the number recognizer from end to end on drawn fields with a model built to fit the
 * drawing. GlyphInk defines ten block patterns, RenderNumber places them in a field, and
 * TemplateModel computes the features of the same glyphs and turns them into layer weights. The
 * suite shares one TemplateModel, and a test varies it by passing extra parameter text to Bytes.
 * Recognize wraps a complete run and copies out the result. The tests cover the normal reading,
 * the plain kernels, checksum repair, the third stage, caller layouts and the failure statuses.
 */
#include "ocr/research_vision/card_num_recognizer.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/hog_extractor.h"
#include "ocr/research_vision/luhn.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/model_bundle_writer.h"
#include "ocr/research_vision/smoothing.h"
#include "ocr/research_vision/testing/test_models.h"
#include "velmora/testing/cpu_control.h"

namespace research_vision {
namespace {

using research_vision_testing::BuildCardNumBundle;
using research_vision_testing::CardNumModelDesign;
using research_vision_testing::FillRandomWeights;

// One pixel on each side is lost to the gradients, which leaves 57 x 478 pixels for the windows.
constexpr int kRows = 59, kCols = 480;
constexpr PlaneDims kField{kRows, kCols, 3};
constexpr uint8_t kPaper = 40, kInk = 210;

std::unique_ptr<ModelBundle> Bundle(const std::vector<uint8_t>& bytes) {
  return ModelBundle::CreateFromBuffer(bytes.data(), bytes.size());
}

// Glyph of digit d: a pattern of 4 x 3 pixel blocks inside a 30 x 20 cell,
// three pixels clear of the cell's sides so that neighbours do not touch.
bool GlyphInk(int digit, int row, int col) {
  // Ink is confined to rows 3..26 and columns 4..15, which are 24 x 12 pixels or 6 x 4 blocks.
  if (row < 3 || row >= 27 || col < 4 || col >= 16) return false;
  // The generator is seeded afresh for each pixel and all 24 blocks are drawn before one is looked
  // up, so every pixel of a digit sees the same pattern.
  std::mt19937 rng(100 + digit);
  bool blocks[6][4];
  for (auto& line : blocks) {
    for (bool& b : line) b = rng() % 2 == 1;
  }
  return blocks[(row - 3) / 4][(col - 4) / 3];
}

// A number field with the digits at window columns first_window + 10 * cell
// (one digit pitch is 20 pixels, 10 windows) and window row 7.
std::vector<uint8_t> RenderNumber(const std::vector<int>& digits, const std::vector<int>& cells,
                                  int first_window) {
  std::vector<uint8_t> image(kRows * kCols * 3, kPaper);
  for (size_t n = 0; n < digits.size(); ++n) {
    // Twice the window column gives the offset inside the gradient area, and the added 1 skips the
    // border pixel. First window 12 and cell 1 give window 22 and left = 45; window row 7 gives
    // top = 15 in the same way.
    const int left = 2 * (first_window + 10 * cells[n]) + 1, top = 15;
    for (int r = 0; r < 30; ++r) {
      for (int c = 0; c < 20; ++c) {
        if (!GlyphInk(digits[n], r, c)) continue;
        // Pixels are stored column by column and plane after plane, so a step of one column is
        // kRows bytes. The same ink goes into all three planes.
        for (int k = 0; k < 3; ++k) image[(k * kCols + left + c) * kRows + top + r] = kInk;
      }
    }
  }
  return image;
}

// A model whose stage 2 matches the HoG vector of each glyph: the bottleneck
// holds the centred, normalised similarity to each digit's template, and the
// random-feature layer turns it into sin(s (similarity - c0)).
class TemplateModel {
 public:
  // Renders all ten glyphs, extracts their features with the recognizer's own smoothing and HoG
  // code, and derives the stage 2 weights from them. A change to the smoothing, the gradients or
  // the glyphs thus carries over to the templates without new constants.
  TemplateModel(float s, float c0) {
    design_.quantized = false;
    design_.bitpacked = false;
    design_.dim_bottleneck = 16;
    design_.dim_hidden_2nd = 10;
    // The foreground weights set below are all zero, so the gate's outcome does not depend on what
    // a window shows, and digits are not lost to it.
    design_.foreground_thresh = -10.0f;
    const int d = design_.FeatureDim();
    // Templates: the features of each glyph as the recognizer computes them.
    std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<int> cells = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<uint8_t> image = RenderNumber(all, cells, 10);
    // HogExtractor and ClassifierWorkspace need a bundle with loaded parameters, but the real
    // weights do not exist yet. Random weights fill that gap; the features taken here do not come
    // from them.
    CardNumModelDesign probe_design = design_;
    FillRandomWeights(&probe_design, 1);
    const std::vector<uint8_t> probe_bytes = BuildCardNumBundle(probe_design);
    auto probe = Bundle(probe_bytes);
    probe->LoadParams("params_cardnum.txt");
    std::vector<float> scratch(kRows * kCols);
    // Smoothing has to come before the gradients, as in PrepareImage, or the templates would
    // describe sharper edges than the recognizer sees.
    SmoothImage(image.data(), kField, 0.4f, scratch.data());
    HogExtractor hog(kField, *probe);
    hog.SetImage(image.data());
    std::vector<float> bins((kRows - 2) * (kCols - 2)), mags(bins.size());
    hog.ComputeGradients(bins.data(), mags.data());
    ClassifierWorkspace workspace(d, hog.GetNumCells(), *probe);
    std::vector<std::vector<double>> templates;
    for (int digit = 0; digit < 10; ++digit) {
      // The coordinates are offsets in the gradient area: digit 0 in cell 1 sits at window 20, so
      // x = 40, and window row 7 gives y = 14.
      hog.ComputeWindowFeatures(2 * (10 + 10 * cells[digit]), 14, bins.data(), mags.data(),
                                &workspace);
      std::vector<double> t(workspace.GetFeatures(), workspace.GetFeatures() + d);
      double norm = 0;
      for (double v : t) norm += v * v;
      // Unit length makes the templates comparable whatever the amount of ink in each glyph.
      for (double& v : t) v /= std::sqrt(norm);
      templates.push_back(t);
    }
    std::vector<double> mean(d, 0.0);
    for (const auto& t : templates) {
      for (int i = 0; i < d; ++i) mean[i] += t[i] / 10;
    }
    // Subtracting the mean template removes what all glyphs share, so that the similarities depend
    // on how the digits differ.
    design_.mean_2nd.assign(mean.begin(), mean.end());
    design_.pca_2nd.assign(16 * d, 0.0f);
    design_.hidden_weights_2nd.assign(10 * 16, 0.0f);
    design_.hidden_bias_2nd.assign(10, 0.0f);
    for (int digit = 0; digit < 10; ++digit) {
      double norm = 0;
      for (int i = 0; i < d; ++i) norm += (templates[digit][i] - mean[i]) * (templates[digit][i] - mean[i]);
      norm = std::sqrt(norm);
      for (int i = 0; i < d; ++i) {
        // One division by the norm makes the direction unit length, the other scales the match.
        // For the digit's own template the product is norm * norm / (norm * norm) = 1.
        design_.pca_2nd[digit * d + i] = static_cast<float>((templates[digit][i] - mean[i]) / norm / norm);
      }
      design_.hidden_weights_2nd[digit * 16 + digit] = s;
      // The bias takes off half of pi, since cos(v - pi/2) = sin(v). With s = 1.8 and c0 = 0.5 a
      // full match gives sin(0.9), about 0.78, and a similarity of 0 gives about -0.78, so the
      // sign separates match from mismatch.
      design_.hidden_bias_2nd[digit] = -s * c0 - 1.5707964f;
    }
    // Each digit class reads its own hidden unit. The eleventh row stays zero, so the non-digit
    // class does not respond to any glyph.
    design_.output_weights_2nd.assign(11 * 10, 0.0f);
    for (int digit = 0; digit < 10; ++digit) design_.output_weights_2nd[digit * 10 + digit] = 10.0f;
    design_.output_bias_2nd.assign(11, 0.0f);
    design_.foreground.assign(d, 0.0f);
  }

  // Works on a copy of the design, so the parameters one test adds do not leak into the shared
  // model.
  std::vector<uint8_t> Bytes(const std::string& extra = "") const {
    CardNumModelDesign design = design_;
    design.extra_params = extra;
    return BuildCardNumBundle(design);
  }

 private:
  CardNumModelDesign design_;
};

// Replaces the last digit with the check digit, so the value passed there does not matter, but the
// vector must not be empty. For the number in ReadsARenderedNumber the Luhn sum with a final 0 is
// 68, the checksum 8 and the check digit 2. The outer % 10 turns 10 into 0 when the checksum is
// already 0.
std::vector<int> LuhnValid(std::vector<int> digits) {
  digits.back() = 0;
  std::vector<int32_t> d(digits.begin(), digits.end());
  const int32_t checksum = ComputeLuhnChecksum(d.data(), static_cast<int32_t>(d.size()));
  digits.back() = (10 - checksum) % 10;
  return digits;
}

// Cells 5, 10 and 15 are left empty, which gives four groups of four digits.
const std::vector<int> kCells16 = {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19};

class CardNumRecognizerTest : public ::testing::Test {
 protected:
  // The templates are computed once for the suite, because the tests only read them.
  static void SetUpTestSuite() { model_ = new TemplateModel(1.8f, 0.5f); }
  static void TearDownTestSuite() {
    delete model_;
    model_ = nullptr;
  }

  // Holds copies of the arrays, because the recognizer that owns the result is gone when Recognize
  // returns. All arrays are empty when the count is 0.
  struct Run {
    int status;
    std::vector<int> labels;
    std::vector<int> xs, ys;
    std::vector<float> confidences;
    float min_confidence;
  };

  static Run Recognize(const std::vector<int>& digits, const std::vector<int>& cells,
                       const std::string& extra = "", const CallerLayouts& layouts = {},
                       bool checksum_disabled = false) {
    const std::vector<uint8_t> bytes = model_->Bytes(extra);
    std::vector<uint8_t> image = RenderNumber(digits, cells, 12);
    // Fixes the drand48 sequence, so random draws made through it repeat from run to run.
    srand48(5);
    CardNumRecognizer recognizer(Bundle(bytes), kField, layouts, checksum_disabled);
    Run run;
    run.status = recognizer.RecognizeCard(image.data());
    const RecognitionResult& result = *recognizer.GetResult();
    const int n = result.GetCount();
    run.labels.assign(result.GetLabels(), result.GetLabels() + n);
    run.xs.assign(result.GetXPositions(), result.GetXPositions() + n);
    run.ys.assign(result.GetYPositions(), result.GetYPositions() + n);
    // Ten values per digit: the model has 11 classes, and the last one is not part of the result.
    run.confidences.assign(result.GetConfidences(), result.GetConfidences() + 10 * n);
    run.min_confidence = result.GetMinDigitConfidence();
    return run;
  }

  static TemplateModel* model_;
};

TemplateModel* CardNumRecognizerTest::model_ = nullptr;

// Window positions run over the 57 x 478 gradient area in steps of 2. Across there are (478 - 20 +
// 2) / 2 = 230, down (57 - 30 + 2) / 2 = 14 after rounding down.
TEST_F(CardNumRecognizerTest, GridOfTheNumberField) {
  const std::vector<uint8_t> bytes = model_->Bytes();
  CardNumRecognizer recognizer(Bundle(bytes), kField, CallerLayouts{}, false);
  ASSERT_TRUE(recognizer.IsModelValid());
  EXPECT_EQ(recognizer.grid_cols(), 230);
  EXPECT_EQ(recognizer.grid_rows(), 14);
  EXPECT_EQ(recognizer.num_classes(), 11);
}

TEST_F(CardNumRecognizerTest, ReadsARenderedNumber) {
  const std::vector<int> number = LuhnValid({4, 9, 1, 6, 2, 3, 0, 5, 7, 8, 8, 4, 1, 2, 6, 0});
  const Run run = Recognize(number, kCells16);
  ASSERT_EQ(run.status, CardNumRecognizer::kRecognized);
  EXPECT_EQ(run.labels, number);
  for (int n = 0; n < 16; ++n) {
    // The first digit is expected at window 12 + 10 = 22 and the last at 12 + 190 = 202. One
    // window, or two pixels, of error is allowed.
    EXPECT_NEAR(run.xs[n], 12 + 10 * kCells16[n], 1) << n;
    EXPECT_NEAR(run.ys[n], 7, 1) << n;
  }
  EXPECT_GT(run.min_confidence, 0.3f);
}

TEST_F(CardNumRecognizerTest, VectorAndPlainKernelsReadTheSame) {
  const std::vector<int> number = LuhnValid({5, 1, 0, 0, 7, 3, 9, 2, 4, 4, 6, 8, 1, 3, 5, 0});
  const Run neon = Recognize(number, kCells16);
  // The override holds for the whole process. It is reset straight after the run and before the
  // assertions, since a failed ASSERT leaves the function and would carry the override into later
  // tests.
  VCpuTesting_override(VCPU_FAMILY_X86, 0);
  const Run plain = Recognize(number, kCells16);
  VCpuTesting_reset();
  ASSERT_EQ(neon.status, CardNumRecognizer::kRecognized);
  ASSERT_EQ(plain.status, CardNumRecognizer::kRecognized);
  EXPECT_EQ(neon.labels, number);
  EXPECT_EQ(plain.labels, neon.labels);
  EXPECT_EQ(plain.xs, neon.xs);
  // The sizes must agree before the loop, which indexes both arrays. The values may differ by
  // rounding, hence the tolerance, while labels and columns must be equal.
  ASSERT_EQ(plain.confidences.size(), neon.confidences.size());
  for (size_t i = 0; i < neon.confidences.size(); ++i) {
    EXPECT_NEAR(plain.confidences[i], neon.confidences[i], 1e-4) << i;
  }
}

TEST_F(CardNumRecognizerTest, FailingChecksumIsRepairedUnlessDisabled) {
  std::vector<int> number = LuhnValid({3, 7, 1, 4, 4, 9, 6, 3, 5, 3, 9, 8, 4, 3, 1, 0});
  // The valid check digit is 4, so the drawn one is 7 and the Luhn sum becomes 83. With the
  // checksum disabled the digits must come back as drawn. With it enabled the labels must reach
  // checksum 0, which forces at least one of them to differ from the drawing.
  number.back() = (number.back() + 3) % 10;
  const Run disabled = Recognize(number, kCells16, "", {}, true);
  ASSERT_EQ(disabled.status, CardNumRecognizer::kRecognized);
  EXPECT_EQ(disabled.labels, number);
  const Run repaired = Recognize(number, kCells16);
  ASSERT_EQ(repaired.status, CardNumRecognizer::kRecognized);
  std::vector<int32_t> labels(repaired.labels.begin(), repaired.labels.end());
  EXPECT_EQ(ComputeLuhnChecksum(labels.data(), 16), 0);
  EXPECT_NE(repaired.labels, number);
}

TEST_F(CardNumRecognizerTest, ThirdStageRereadsEveryDigitCell) {
  // Stage 3 with the same layers as stage 2 reads the same number.
  const std::vector<int> number = LuhnValid({6, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 0});
  // The third-stage entries point to the stage 2 arrays, so dim_hidden_3rd has to equal the 10
  // hidden units those arrays were built for.
  const Run run = Recognize(number, kCells16, "using_3rd_layer_classification: 1\n"
                            "dim_hidden_3rd: 10\n"
                            "bottleneck_offset_3rd_file: " + std::string(research_vision_testing::kMeanEntry) +
                            "\nbottleneck_weights_3rd_file: " + research_vision_testing::kPcaEntry +
                            "\nhidden_bias_3rd_file: " + research_vision_testing::kHiddenBiasEntry +
                            "\nhidden_weights_3rd_file: " + research_vision_testing::kHiddenWeightsEntry +
                            "\noutput_weights_3rd_file: " + research_vision_testing::kOutputWeightsEntry +
                            "\noutput_bias_3rd_file: " + research_vision_testing::kOutputBiasEntry + "\n");
  ASSERT_EQ(run.status, CardNumRecognizer::kRecognized);
  EXPECT_EQ(run.labels, number);
}

TEST_F(CardNumRecognizerTest, CallerLayouts) {
  // A layout has 19 position slots however few digits it uses, and the slots past its digit count
  // stay 0.
  std::vector<float> positions(19, 0.0f);
  for (int i = 0; i < 6; ++i) positions[i] = 1.0f + i;
  const int32_t counts[] = {6};
  const uint8_t flags[] = {0};
  const CallerLayouts six{positions.data(), positions.size(), counts, 1, flags, 1};
  const std::vector<int> number = {2, 7, 1, 8, 2, 8};
  // The checksum is disabled because 271828 has a Luhn sum of 33, and the repair would change a
  // correct reading. The shorter minimum length suits a number that covers only six cells.
  const Run run = Recognize(number, {1, 2, 3, 4, 5, 6}, "min_line_length: 100\n", six, true);
  ASSERT_EQ(run.status, CardNumRecognizer::kRecognized);
  EXPECT_EQ(run.labels, number);

  // A layout wider than every line is never placed.
  std::vector<float> wide(19, 0.0f);
  wide[0] = 1;
  // The two digits are 29 pitches apart. At 10 windows a pitch that is 290 windows, more than the
  // 230 columns of the grid.
  wide[1] = 30;
  const int32_t two[] = {2};
  const CallerLayouts too_wide{wide.data(), wide.size(), two, 1, flags, 1};
  EXPECT_EQ(Recognize(number, {1, 2, 3, 4, 5, 6}, "min_line_length: 100\n", too_wide).status,
            CardNumRecognizer::kNoLayout);

  // A count of 25 exceeds the 19 position slots, so the layouts are rejected before the image is
  // looked at.
  const int32_t bad_count[] = {25};
  const CallerLayouts invalid{positions.data(), positions.size(), bad_count, 1, flags, 1};
  EXPECT_EQ(Recognize(number, {1, 2, 3, 4, 5, 6}, "", invalid).status,
            CardNumRecognizer::kInvalidInput);
}

// Each case stops the chain one step later: a blank field gives no points, an unreachable line
// threshold gives no line, and a minimum length of 500 discards every line of a grid that is 230
// columns wide.
TEST_F(CardNumRecognizerTest, EarlyFailures) {
  EXPECT_EQ(Recognize({}, {}).status, CardNumRecognizer::kTooFewPoints);
  const std::vector<int> number = LuhnValid({4, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 0});
  EXPECT_EQ(Recognize(number, kCells16, "thresh_line_generation: 1000\n").status,
            CardNumRecognizer::kNoTextLine);
  EXPECT_EQ(Recognize(number, kCells16, "min_line_length: 500\n").status,
            CardNumRecognizer::kNoLayout);
  const Run none = Recognize({}, {});
  EXPECT_TRUE(none.labels.empty());
  EXPECT_EQ(none.min_confidence, 0.0f);
}

// Overrides one parameter per case and expects the same status from each. The limits follow from
// the field: 60 rows exceed the 57 available, 480 columns exceed 478, and a cell size of 15 fits
// only once into a window 20 wide where two cells are required. Ten classes leave nine characters
// beside the last class, too few for the digits.
TEST_F(CardNumRecognizerTest, MalformedModelsAreReportedNotRead) {
  const char* const cases[] = {
      "window_size: 60 20\n",  // larger than the field
      "window_size: 30 480\n",
      "sample_step: 0 2\n",
      "sample_step: 2 -1\n",
      "cell_size: 0\n",
      "cell_size: 15\n",  // one cell across
      "num_orientations: 0\n",
      "num_classes: 10\n",  // no non-digit class
      "num_classes: 1\n",
      "num_best_lines: 0\n",
      "dim_hidden_2nd: 2000\n",  // arrays shorter than declared
      "svm_weights_foreground_file: missing\n",
      "min_scale_factor: 0\n",
      "max_scale_factor: nan\n",
  };
  // One image serves all the cases, because a rejected model returns before the field is smoothed
  // in place.
  std::vector<uint8_t> image(kRows * kCols * 3, kPaper);
  for (const char* extra : cases) {
    const std::vector<uint8_t> bytes = model_->Bytes(extra);
    CardNumRecognizer recognizer(Bundle(bytes), kField, CallerLayouts{}, false);
    const int status = recognizer.RecognizeCard(image.data());
    EXPECT_EQ(status, CardNumRecognizer::kMalformedModel) << extra;
    // The result object exists even for a rejected model, so callers can read a count of 0 without
    // checking the status.
    EXPECT_EQ(recognizer.GetResult()->GetCount(), 0);
  }
  CardNumRecognizer no_bundle(nullptr, kField, CallerLayouts{}, false);
  EXPECT_EQ(no_bundle.RecognizeCard(image.data()), CardNumRecognizer::kMalformedModel);
  ModelBundleWriter writer;
  // The bundle itself can be read, but it has no entry under the name the recognizer loads.
  writer.AddText("params_other.txt", "num_classes: 11\n");
  const std::vector<uint8_t> other = writer.Serialize();
  CardNumRecognizer no_params(Bundle(other), kField, CallerLayouts{}, false);
  EXPECT_EQ(no_params.RecognizeCard(image.data()), CardNumRecognizer::kMalformedModel);
  // With 20 rows the gradient area is 18 high, less than the 30 rows of the window.
  CardNumRecognizer small_field(Bundle(model_->Bytes()), PlaneDims{20, 480, 3}, CallerLayouts{},
                                false);
  EXPECT_EQ(small_field.RecognizeCard(image.data()), CardNumRecognizer::kMalformedModel);
}

}  // namespace
}  // namespace research_vision
