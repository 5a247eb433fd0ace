// Reading rendered dates end to end with a model that matches the HoG
// vectors of known glyphs.
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/card_exp_date_recognizer.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/testing/date_template_model.h"

namespace research_vision {
namespace {

// The field has 59 rows, 300 columns and 3 planes. Render, the template model and the recognizer
// all take it from here, so glyph windows and the expected positions below stay on one grid.
constexpr research_vision_testing::DateFieldLayout kLayout{{59, 300, 3}, 7};

std::vector<uint8_t> Render(const std::string& text, int first_window) {
  return research_vision_testing::RenderDateText(kLayout, text, first_window);
}

struct Reading {
  int code;
  int32_t status;
  std::string text;
  int32_t digits;
  int32_t centre_x;
  std::vector<int32_t> xs;
};

// Runs one full recognition on a fresh recognizer and copies the result out, because the result
// belongs to the recognizer and goes away with it. The bytes are declared first, so they outlive
// the bundle made from them. The fixed srand48 start makes the random line search repeatable from
// call to call.
Reading ReadWith(const research_vision_testing::CardNumModelDesign& design,
                 const std::string& text, int first_window, int32_t year = 2026) {
  const std::vector<uint8_t> bytes = research_vision_testing::DateBundleBytes(design);
  std::vector<uint8_t> image = Render(text, first_window);
  srand48(5);
  CardExpDateRecognizer recognizer(ModelBundle::CreateFromBuffer(bytes.data(), bytes.size()),
                                   kLayout.field);
  // The constructor has already taken the year from the clock; overriding it keeps the legal
  // range, and so the expected texts, independent of the day the test runs.
  recognizer.SetCurrentYear(year);
  Reading reading;
  reading.code = recognizer.RecognizeExpDate(image.data());
  const RecognitionResult& r = *recognizer.GetResult();
  reading.status = r.date_status;
  reading.text = r.date_text;
  reading.digits = r.num_date_digits;
  reading.centre_x = r.date_center_x;
  // The arrays get the full capacity before GetDatePositions is called; xs is then cut to the
  // digits the date really has.
  reading.xs.assign(RecognitionResult::kMaxDateDigits, 0);
  std::vector<int32_t> ys(RecognitionResult::kMaxDateDigits);
  r.GetDatePositions(reading.xs.data(), ys.data());
  reading.xs.resize(r.num_date_digits);
  return reading;
}

Reading Read(const std::string& text, int first_window, const std::string& extra = "") {
  return ReadWith(research_vision_testing::DateTemplateDesign(kLayout, extra), text,
                  first_window);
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
  // The centre is the mean of the four digit positions, (40 + 58 + 94 + 112) / 4 = 76; the
  // separator does not count.
  EXPECT_NEAR(r.centre_x, 76, 2);
}

// Both dates are legal for 2026, so the selection compares them: 12/29 is later than 01/24. Status
// 2 tells the caller that a second date was seen, and its positive sign that the confidence
// reached the threshold.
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
  // The text is "08/" and two year digits, so the year starts at index 3. The legal range for 2026
  // is 2020 to 2031.
  const int year = std::atoi(r.text.substr(3).c_str());
  EXPECT_TRUE(year >= 20 && year <= 31) << r.text;
}

TEST(CardExpDateReadingTest, SoftMaxReadsTheDateAlsoWithLargeScores) {
  // The digit re-read runs a third stage equal to the second, its scores
  // shifted by a common bias: the soft-max does not change, but at 200 the
  // scores lie beyond what exp holds in a float.
  for (float shift : {0.0f, 200.0f}) {
    research_vision_testing::CardNumModelDesign design = research_vision_testing::DateTemplateDesign(
        kLayout, "using_soft_max_3rd_layer: 1\nusing_3rd_layer_classification: 1\n");
    design.third_stage = true;
    design.dim_hidden_3rd = design.dim_hidden_2nd;
    design.mean_3rd = design.mean_2nd;
    design.pca_3rd = design.pca_2nd;
    design.hidden_bias_3rd = design.hidden_bias_2nd;
    design.hidden_weights_3rd = design.hidden_weights_2nd;
    // Only the first 10 rows of output weights, one per digit class, are taken over from the
    // second stage.
    design.output_weights_3rd.assign(design.output_weights_2nd.begin(),
                                     design.output_weights_2nd.begin() + 10 * design.dim_hidden_2nd);
    design.output_bias_3rd.assign(10, shift);
    const Reading r = ReadWith(design, "08/29", 20);
    SCOPED_TRACE(shift);
    ASSERT_EQ(r.code, CardExpDateRecognizer::kRecognized);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.text, "08/29");
  }
}

TEST(CardExpDateReadingTest, CurrentYearsNoClockShowsReadNothing) {
  const research_vision_testing::CardNumModelDesign design =
      research_vision_testing::DateTemplateDesign(kLayout, "");
  // The values lie on both sides of the accepted range, with 1899 and 10000 just outside its ends.
  // The answer comes before the image is looked at, so status and text stay as they were reset.
  for (int32_t year : {INT_MIN, -1, 0, 1899, 10000, 99999, INT_MAX}) {
    const Reading r = ReadWith(design, "08/29", 20, year);
    SCOPED_TRACE(year);
    EXPECT_EQ(r.code, CardExpDateRecognizer::kImplausibleYear);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "NULL");
  }
  // The ends of the range still read (a clock reset to the epoch, the last
  // four-digit year).
  EXPECT_EQ(ReadWith(design, "08/29", 20, 1900).code, CardExpDateRecognizer::kRecognized);
  // Only the code is checked at the two ends, since 2029 need not be a legal year there.
  EXPECT_EQ(ReadWith(design, "08/29", 20, 9999).code, CardExpDateRecognizer::kRecognized);
  // With 1970 as the current year, 73 is read as 1973, three years ahead and therefore legal.
  EXPECT_EQ(ReadWith(design, "08/73", 20, 1970).text, "08/73");
}

}  // namespace
}  // namespace research_vision
