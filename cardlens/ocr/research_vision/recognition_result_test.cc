/*
 * Fills result records by hand and checks the summaries, the clamping of the count and the scaling
 * of date positions. Each test starts from a new record, so the values before any recognizer has
 * written are checked too.
 */
#include "ocr/research_vision/recognition_result.h"

#include <cfloat>

#include "gtest/gtest.h"

namespace research_vision {
namespace {

TEST(RecognitionResultTest, DigitConfidencesOfTheChosenLabels) {
  RecognitionResult result(19, 11);
  EXPECT_EQ(result.GetCount(), 0);
  EXPECT_EQ(result.GetMinDigitConfidence(), 0.0f);
  EXPECT_EQ(result.GetMeanDigitConfidence(), 0.0f);
  float* c = result.GetConfidences();
  const int labels[3] = {4, 0, 9};
  const float chosen[3] = {0.9f, 0.6f, 0.75f};
  for (int p = 0; p < 3; ++p) {
    // The other classes get at most 0.09, so picking a wrong element would pull the minimum well
    // below 0.6. The chosen values sum to 2.25, giving a mean of 0.75.
    for (int k = 0; k < 10; ++k) c[p * 10 + k] = 0.01f * k;
    c[p * 10 + labels[p]] = chosen[p];
    result.GetLabels()[p] = labels[p];
  }
  result.SetCount(3);
  EXPECT_FLOAT_EQ(result.GetMinDigitConfidence(), 0.6f);
  EXPECT_FLOAT_EQ(result.GetMeanDigitConfidence(), 0.75f);
  result.SetCount(40);
  EXPECT_EQ(result.GetCount(), 19);
}

TEST(RecognitionResultTest, DatePositionsAreScaled) {
  RecognitionResult result(19, 11);
  result.num_date_digits = 4;
  const int32_t xs[6] = {1, 2, 3, 4, 5, 6}, ys[6] = {7, 7, 8, 8, 9, 9};
  result.SetDatePositions(2, 3, xs, ys);
  // Only four digits are copied back, so the last two entries keep the zeros set here; the fourth
  // becomes 4 * 2 = 8 and 8 * 3 = 24.
  int32_t out_x[6] = {0}, out_y[6] = {0};
  result.GetDatePositions(out_x, out_y);
  EXPECT_EQ(out_x[0], 2);
  EXPECT_EQ(out_x[3], 8);
  EXPECT_EQ(out_y[3], 24);
  EXPECT_EQ(out_x[4], 0);  // beyond the date's digits
}

TEST(RecognitionResultTest, NameFields) {
  RecognitionResult result(19, 30);
  EXPECT_EQ(result.name().position_count, -1);
  EXPECT_EQ(result.name().match_code, -1);
  EXPECT_EQ(result.name().state, -1);
  EXPECT_EQ(result.GetMinCharConfidence(), 0.0f);
  EXPECT_EQ(result.GetMeanCharConfidence(), 0.0f);
  NameHypothesis h;
  h.recognized_name = "ANNA";
  h.all_position_values = {-1.0f, -2.0f, -3.0f};
  h.name_character_values = {-2.0f, -0.5f};
  // Six positions but three values: the mean is -6 / 6 = -1, where dividing by the number of
  // values would give -2. The minimum comes from the other list.
  h.position_count = 6;
  result.SetNameHypothesis(h);
  EXPECT_FLOAT_EQ(result.GetMinCharConfidence(), -2.0f);
  EXPECT_FLOAT_EQ(result.GetMeanCharConfidence(), -1.0f);
  result.Reset();
  EXPECT_TRUE(result.name().recognized_name.empty());
  EXPECT_EQ(result.name().decoding_score, -FLT_MAX);
  EXPECT_EQ(result.name_score, -FLT_MAX);
}

}  // namespace
}  // namespace research_vision
