/*
 * Checks the recognizer's contract rather than its reading skill: legal years, refused input and
 * the form of what it reports. DateBundle builds a model bundle in memory from kDateParams,
 * optional overriding parameters and seeded random weights, and Recognizer wraps it for the field
 * size used here. Since random weights know no glyphs, the tests look at return codes, status
 * values and text lengths, not at which date comes out.
 */
#include "ocr/research_vision/card_exp_date_recognizer.h"

#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/model_bundle_writer.h"
#include "ocr/research_vision/testing/test_models.h"

namespace research_vision {
namespace {

using research_vision_testing::CardNumModelDesign;
using research_vision_testing::CardNumParamText;
using research_vision_testing::FillRandomWeights;

constexpr PlaneDims kField{59, 200, 3};

// The zero point thresholds and the minimum of two points make it easy for random confidences to
// get through the line search and reach the date fit.
const char* const kDateParams =
    "min_line_length: 20\nmin_scale_factor: 0.8\nmax_scale_factor: 1.2\n"
    "scale_factor_step: 0.1\nmin_translation: -20\nmax_translation: 100\ntranslation_step: 1\n"
    "neighbor_scale: 1\nneighbor_translation: 3\ndate_conf_relative_thresh: 0.8\n"
    "expdate_conf_thresh_4digit: 0.5\nexpdate_conf_thresh_6digit: 0.5\n"
    "reject_illegal_dual_date: 1\nlegal_year_span_past: 6\nlegal_year_bound_past: -1\n"
    "legal_year_bound_future: 2099\nmax_card_duration_year: 5\n"
    "low_points_confidence_ransac: 0.0\nhigh_points_confidence_ransac: 0.0\n"
    "min_number_points_ransac: 2\n";

// The parameter text and arrays of a date model with random weights, under
// the date model's entry name.
std::vector<uint8_t> DateBundle(int num_classes, const std::string& extra, uint32_t seed) {
  CardNumModelDesign design;
  design.num_classes = num_classes;
  design.dim_hidden_2nd = 64;
  // Both stay off because the arrays are written below as raw floats; the parameter text has to
  // describe the same encoding.
  design.quantized = false;
  design.bitpacked = false;
  design.foreground_thresh = -10.0f;
  // The extra text comes last, so a key given again there overrides the default: a later
  // "legal_year_bound_past: 2010" wins over the -1 above.
  design.extra_params = std::string(kDateParams) + extra;
  FillRandomWeights(&design, seed);
  ModelBundleWriter writer;
  writer.AddText("params_expdate.txt", CardNumParamText(design));
  using namespace research_vision_testing;
  writer.AddEntry(kMeanEntry, EncodeRawFloats(design.mean_2nd));
  writer.AddEntry(kPcaEntry, EncodeRawFloats(design.pca_2nd));
  writer.AddEntry(kHiddenBiasEntry, EncodeRawFloats(design.hidden_bias_2nd));
  writer.AddEntry(kHiddenWeightsEntry, EncodeRawFloats(design.hidden_weights_2nd));
  writer.AddEntry(kOutputWeightsEntry, EncodeRawFloats(design.output_weights_2nd));
  writer.AddEntry(kOutputBiasEntry, EncodeRawFloats(design.output_bias_2nd));
  writer.AddEntry(kForegroundEntry, EncodeRawFloats(design.foreground));
  return writer.Serialize();
}

std::unique_ptr<CardExpDateRecognizer> Recognizer(const std::vector<uint8_t>& bytes) {
  // The callers keep the bytes in a variable that outlives the recognizer, so nothing here depends
  // on whether the bundle copies them.
  return std::make_unique<CardExpDateRecognizer>(
      ModelBundle::CreateFromBuffer(bytes.data(), bytes.size()), kField);
}

TEST(CardExpDateRecognizerTest, LegalYearsFollowTheCurrentYear) {
  const std::vector<uint8_t> bytes = DateBundle(13, "", 1);
  auto recognizer = Recognizer(bytes);
  ASSERT_TRUE(recognizer->IsModelValid());
  EXPECT_GE(recognizer->current_year(), 2024);  // from the clock
  recognizer->SetCurrentYear(2026);
  // 2026 - 6 = 2020 by the past span and 2026 + 5 = 2031 by the card duration, which is well below
  // the future bound of 2099.
  EXPECT_EQ(recognizer->legal_years().lowest, 2020);
  EXPECT_EQ(recognizer->legal_years().highest, 2031);

  const std::vector<uint8_t> bounded =
      DateBundle(13, "legal_year_bound_past: 2010\nmax_card_duration_year: -1\n", 1);
  auto other = Recognizer(bounded);
  other->SetCurrentYear(2026);
  // The fixed past bound now takes the place of the span, and the negative duration lifts the
  // five-year limit, so the future bound of 2099 shows.
  EXPECT_EQ(other->legal_years().lowest, 2010);
  EXPECT_EQ(other->legal_years().highest, 2099);
}

TEST(CardExpDateRecognizerTest, RefusesModelsItCannotRun) {
  // A zero scale step cannot form a finite grid, and the wrong class count would shift the
  // separator rows. Each case must answer with the same code.
  const std::vector<uint8_t> cases[] = {
      DateBundle(11, "", 1),  // a number model's classes
      DateBundle(13, "scale_factor_step: 0\n", 1),
      // One changed byte of a parameter key: app data can arrive corrupted.
      DateBundle(13, "uxe_quantization: 0\n", 1),
  };
  std::vector<uint8_t> image(kField.rows * kField.cols * 3, 128);
  for (const std::vector<uint8_t>& bytes : cases) {
    auto recognizer = Recognizer(bytes);
    EXPECT_EQ(recognizer->RecognizeExpDate(image.data()), CardExpDateRecognizer::kMalformedModel);
    // A refusal must also leave the reset values in the result, for callers that read it without
    // looking at the code.
    EXPECT_EQ(recognizer->GetResult()->date_status, 0);
    EXPECT_EQ(recognizer->GetResult()->date_text, "NULL");
    EXPECT_EQ(recognizer->GetResult()->date_center_x, -1);
  }
  // A null bundle has to be refused like a malformed one, not dereferenced.
  auto missing = std::make_unique<CardExpDateRecognizer>(nullptr, kField);
  EXPECT_EQ(missing->RecognizeExpDate(image.data()), CardExpDateRecognizer::kMalformedModel);
  const std::vector<uint8_t> bytes = DateBundle(13, "", 1);
  // The model here is valid, so the null image is what is reported; with a bad model
  // kMalformedModel would come first.
  EXPECT_EQ(Recognizer(bytes)->RecognizeExpDate(nullptr), CardExpDateRecognizer::kNoImage);
}

// Random models on random fields: whatever is read, the result is one of
// the documented forms.
TEST(CardExpDateRecognizerTest, ResultsOfArbitraryFieldsAreWellFormed) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> byte(0, 255);
  int dates = 0;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    const std::vector<uint8_t> bytes = DateBundle(13, "", seed);
    auto recognizer = Recognizer(bytes);
    recognizer->SetCurrentYear(2026);
    std::vector<uint8_t> image(kField.rows * kField.cols * 3);
    for (uint8_t& b : image) b = static_cast<uint8_t>(byte(rng));
    const int code = recognizer->RecognizeExpDate(image.data());
    const RecognitionResult& r = *recognizer->GetResult();
    SCOPED_TRACE(seed);
    if (code != CardExpDateRecognizer::kRecognized) {
      // Only the outcomes of the search itself are allowed. The codes for a bad model, a missing
      // image or an implausible year would mean that the test's own setup is wrong.
      EXPECT_TRUE(code == -1 || code == -2 || code == -3) << code;
      EXPECT_EQ(r.date_status, 0);
      EXPECT_EQ(r.date_text, "NULL");
      continue;
    }
    ++dates;
    const int status = r.date_status;
    // 1 and 2 are one date and the later of two, their negatives the same below the confidence
    // threshold, and -21 an illegal pair.
    EXPECT_TRUE(status == 1 || status == 2 || status == -1 || status == -2 || status == -21)
        << status;
    if (status == -21) {
      EXPECT_EQ(r.date_text, "illegal dual date");
      // An illegal pair has no single date, so digit count and centre are not set for it and must
      // not be checked.
      continue;
    }
    ASSERT_TRUE(r.num_date_digits == 4 || r.num_date_digits == 6);
    // Four digits and one separator make 5 characters, six digits and two separators make 8.
    EXPECT_EQ(r.date_text.size(), r.num_date_digits == 4 ? 5u : 8u) << r.date_text;
    EXPECT_GE(r.date_center_x, 0);
    EXPECT_LT(r.date_center_x, kField.cols);
  }
  // Guards against an empty pass: if no seed led to a date, the checks on the form of a date would
  // never have run.
  EXPECT_GT(dates, 0);
}

}  // namespace
}  // namespace research_vision
