// Reading rendered dates end to end with a model that matches the HoG
// vectors of known glyphs.
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/card_exp_date_recognizer.h"
#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/hog_extractor.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/model_bundle_writer.h"
#include "ocr/research_vision/testing/test_models.h"

namespace research_vision {
namespace {

using research_vision_testing::CardNumModelDesign;
using research_vision_testing::CardNumParamText;
using research_vision_testing::FillRandomWeights;

constexpr int kRows = 59, kCols = 300;
constexpr PlaneDims kField{kRows, kCols, 3};
constexpr uint8_t kPaper = 40, kInk = 210;
// Characters are 18 pixels (9 windows) apart: scale 1.2 of the layouts.
constexpr int kPitchWindows = 9;
const char kCharacters[] = "0123456789./";

const char* const kDateParams =
    "min_line_length: 60\nmin_scale_factor: 0.8\nmax_scale_factor: 1.6\n"
    "scale_factor_step: 0.1\nmin_translation: -20\nmax_translation: 160\ntranslation_step: 1\n"
    "neighbor_scale: 2\nneighbor_translation: 6\ndate_conf_relative_thresh: 0.5\n"
    "expdate_conf_thresh_4digit: 0.1\nexpdate_conf_thresh_6digit: 0.1\n"
    "legal_year_span_past: 6\nlegal_year_bound_past: -1\n"
    "legal_year_bound_future: 2099\nmax_card_duration_year: 5\n"
    "local_max_suppr_range_x_ransac: 4\nlow_points_confidence_ransac: 0.5\n"
    "high_points_confidence_ransac: 0.6\nmin_number_points_ransac: 4\n"
    "fine_grained_char_search_range: 1\n";

// Glyph of character c: 4 x 3 pixel blocks inside a 30 x 20 cell, clear of
// the cell's sides.
bool GlyphInk(int c, int row, int col) {
  if (row < 3 || row >= 27 || col < 4 || col >= 16) return false;
  std::mt19937 rng(200 + c);
  bool blocks[6][4];
  for (auto& line : blocks) {
    for (bool& b : line) b = rng() % 2 == 1;
  }
  return blocks[(row - 3) / 4][(col - 4) / 3];
}

int ClassOf(char c) { return static_cast<int>(std::string(kCharacters).find(c)); }

// `text` with character i at window column first_window + 9 i, window row 7;
// blanks leave a cell empty.
std::vector<uint8_t> Render(const std::string& text, int first_window) {
  std::vector<uint8_t> image(kRows * kCols * 3, kPaper);
  for (size_t n = 0; n < text.size(); ++n) {
    if (text[n] == ' ') continue;
    const int glyph = ClassOf(text[n]);
    const int left = 2 * (first_window + kPitchWindows * static_cast<int>(n)) + 1, top = 15;
    for (int r = 0; r < 30; ++r) {
      for (int c = 0; c < 20; ++c) {
        if (!GlyphInk(glyph, r, c)) continue;
        for (int k = 0; k < 3; ++k) image[(k * kCols + left + c) * kRows + top + r] = kInk;
      }
    }
  }
  return image;
}

std::vector<uint8_t> Bytes(const CardNumModelDesign& design) {
  using namespace research_vision_testing;
  ModelBundleWriter writer;
  writer.AddText("params_expdate.txt", CardNumParamText(design));
  writer.AddEntry(kMeanEntry, EncodeRawFloats(design.mean_2nd));
  writer.AddEntry(kPcaEntry, EncodeRawFloats(design.pca_2nd));
  writer.AddEntry(kHiddenBiasEntry, EncodeRawFloats(design.hidden_bias_2nd));
  writer.AddEntry(kHiddenWeightsEntry, EncodeRawFloats(design.hidden_weights_2nd));
  writer.AddEntry(kOutputWeightsEntry, EncodeRawFloats(design.output_weights_2nd));
  writer.AddEntry(kOutputBiasEntry, EncodeRawFloats(design.output_bias_2nd));
  writer.AddEntry(kForegroundEntry, EncodeRawFloats(design.foreground));
  return writer.Serialize();
}

// Stage 2 scores sin(s (similarity - c0)) x 10 per character template, the
// background class 0.
CardNumModelDesign TemplateDesign(const std::string& extra) {
  const float s = 1.8f, c0 = 0.5f;
  constexpr int kChars = 12, kClasses = 13, kBottleneck = 16;
  CardNumModelDesign design;
  design.num_classes = kClasses;
  design.quantized = false;
  design.bitpacked = false;
  design.dim_bottleneck = kBottleneck;
  design.dim_hidden_2nd = kChars;
  design.foreground_thresh = -10.0f;
  design.extra_params = std::string(kDateParams) + extra;
  const int d = design.FeatureDim();
  CardNumModelDesign probe_design = design;
  FillRandomWeights(&probe_design, 1);
  const std::vector<uint8_t> probe_bytes = Bytes(probe_design);
  auto probe = ModelBundle::CreateFromBuffer(probe_bytes.data(), probe_bytes.size());
  probe->LoadParams("params_expdate.txt");
  std::vector<uint8_t> image = Render(kCharacters, 4);
  HogExtractor hog(kField, *probe);
  hog.SetImage(image.data());
  std::vector<float> bins((kRows - 2) * (kCols - 2)), mags(bins.size());
  hog.ComputeGradients(bins.data(), mags.data());
  ClassifierWorkspace workspace(d, hog.GetNumCells(), *probe);
  std::vector<std::vector<double>> templates;
  for (int c = 0; c < kChars; ++c) {
    hog.ComputeWindowFeatures(2 * (4 + kPitchWindows * c), 14, bins.data(), mags.data(),
                              &workspace);
    std::vector<double> t(workspace.GetFeatures(), workspace.GetFeatures() + d);
    double norm = 0;
    for (double v : t) norm += v * v;
    for (double& v : t) v /= std::sqrt(norm);
    templates.push_back(t);
  }
  std::vector<double> mean(d, 0.0);
  for (const auto& t : templates) {
    for (int i = 0; i < d; ++i) mean[i] += t[i] / kChars;
  }
  design.mean_2nd.assign(mean.begin(), mean.end());
  design.pca_2nd.assign(kBottleneck * d, 0.0f);
  design.hidden_weights_2nd.assign(kChars * kBottleneck, 0.0f);
  design.hidden_bias_2nd.assign(kChars, 0.0f);
  for (int c = 0; c < kChars; ++c) {
    double norm = 0;
    for (int i = 0; i < d; ++i) norm += (templates[c][i] - mean[i]) * (templates[c][i] - mean[i]);
    for (int i = 0; i < d; ++i) {
      design.pca_2nd[c * d + i] = static_cast<float>((templates[c][i] - mean[i]) / norm);
    }
    design.hidden_weights_2nd[c * kBottleneck + c] = s;
    design.hidden_bias_2nd[c] = -s * c0 - 1.5707964f;
  }
  design.output_weights_2nd.assign(kClasses * kChars, 0.0f);
  for (int c = 0; c < kChars; ++c) design.output_weights_2nd[c * kChars + c] = 10.0f;
  design.output_bias_2nd.assign(kClasses, 0.0f);
  design.foreground.assign(d, 0.0f);
  return design;
}

struct Reading {
  int code;
  int32_t status;
  std::string text;
  int32_t digits;
  int32_t centre_x;
  std::vector<int32_t> xs;
};

Reading Read(const std::string& text, int first_window, const std::string& extra = "") {
  const std::vector<uint8_t> bytes = Bytes(TemplateDesign(extra));
  std::vector<uint8_t> image = Render(text, first_window);
  srand48(5);
  CardExpDateRecognizer recognizer(ModelBundle::CreateFromBuffer(bytes.data(), bytes.size()),
                                   kField);
  recognizer.SetCurrentYear(2026);
  Reading reading;
  reading.code = recognizer.RecognizeExpDate(image.data());
  const RecognitionResult& r = *recognizer.GetResult();
  reading.status = r.date_status;
  reading.text = r.date_text;
  reading.digits = r.num_date_digits;
  reading.centre_x = r.date_center_x;
  reading.xs.assign(RecognitionResult::kMaxDateDigits, 0);
  std::vector<int32_t> ys(RecognitionResult::kMaxDateDigits);
  r.GetDatePositions(reading.xs.data(), ys.data());
  reading.xs.resize(r.num_date_digits);
  return reading;
}

TEST(CardExpDateReadingTest, ReadsARenderedDate) {
  const Reading r = Read("08/29", 20);
  ASSERT_EQ(r.code, CardExpDateRecognizer::kRecognized);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.text, "08/29");
  EXPECT_EQ(r.digits, 4);
  // Digit windows 20, 29, 47, 56 at 2 pixels per column.
  const std::vector<int32_t> expected = {40, 58, 94, 112};
  for (int d = 0; d < 4; ++d) EXPECT_NEAR(r.xs[d], expected[d], 2) << d;
  EXPECT_NEAR(r.centre_x, 76, 2);
}

TEST(CardExpDateReadingTest, ReportsTheLaterOfAStartAndAnEndDate) {
  const Reading r = Read("01/24   12/29", 10);
  ASSERT_EQ(r.code, CardExpDateRecognizer::kRecognized);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.text, "12/29");
}

TEST(CardExpDateReadingTest, YearOutsideTheLegalRangeIsReplacedByALegalOne) {
  // 2045 is beyond 2026 + 5: the most probable legal year is read instead.
  const Reading r = Read("08/45", 20);
  ASSERT_EQ(r.code, CardExpDateRecognizer::kRecognized);
  EXPECT_EQ(r.text.substr(0, 3), "08/");
  EXPECT_NE(r.text, "08/45");
  const int year = std::atoi(r.text.substr(3).c_str());
  EXPECT_TRUE(year >= 20 && year <= 31) << r.text;
}

}  // namespace
}  // namespace research_vision
