/*
 * Checks the two-best date fit against hand-made confidence profiles whose winning placement can
 * be worked out on paper. The tests share one small grid and change a few values to reach the tie,
 * clearing and refusal cases. A profile goes through FitTopTwoDates, and the getters are then read
 * for fit 0 and fit 1; a refused grid or a lack of positive scores must show as format -1. The
 * last test needs no fit: it turns a line, a pitch and a translation straight into columns and
 * rows.
 */
#include "ocr/research_vision/date_models.h"

#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/model_params.h"
#include "ocr/research_vision/ransac_line_fitter.h"

namespace research_vision {
namespace {

// Column step 15: one scale unit is one column of pitch.
ModelParams GridParams() {
  // The grid has 3 scales (4, 5, 6) and 26 translations (-5 to 20), both ends included. It just
  // covers 40 columns: -5 + 4 x 1 = -1 does not exceed 1, and 20 + 4 x 5 = 40 reaches column 39.
  ModelParams p;
  p.sample_step = {2, 15};
  p.window_size = {30, 20};
  p.min_scale_factor = 4;
  p.max_scale_factor = 6;
  p.scale_factor_step = 1;
  p.min_translation = -5;
  p.max_translation = 20;
  p.translation_step = 1;
  p.neighbor_scale = 1;
  p.neighbor_translation = 2;
  return p;
}

constexpr int kN = 40;

// Both separator rows share one buffer, so column c of the '/' row sits at kN + c.
struct Profile {
  std::vector<float> digits = std::vector<float>(kN, 0.0f);
  std::vector<float> separators = std::vector<float>(2 * kN, 0.0f);  // row 0 '.', row 1 '/'
};

// MM/YY at pitch 5 from translation 10: digits 15, 20, 30, 35, separator 25.
Profile SlashDate() {
  Profile p;
  for (int c : {15, 20, 30, 35}) p.digits[c] = 1.0f;
  p.separators[kN + 25] = 1.0f;
  return p;
}

TEST(DateModelsTest, FitsBestAndSecondLayout) {
  DateModels models(GridParams());
  ASSERT_TRUE(models.IsValid());
  EXPECT_EQ(models.scale_count(), 3);
  EXPECT_EQ(models.translation_count(), 26);
  Profile p = SlashDate();
  ASSERT_TRUE(models.FitTopTwoDates(p.digits.data(), p.separators.data(), kN));
  EXPECT_EQ(models.GetFitFormat(0), 0);
  EXPECT_FLOAT_EQ(models.GetFitScore(0), 1.0f);
  EXPECT_FLOAT_EQ(models.GetFitScale(0), 5.0f);
  EXPECT_FLOAT_EQ(models.GetFitTranslation(0), 10.0f);
  // The dotted layout at the same place misses only the separator.
  EXPECT_EQ(models.GetFitFormat(1), 2);
  // Four digits at 1 and a separator at 0 average to 4 / 5.
  EXPECT_FLOAT_EQ(models.GetFitScore(1), 0.8f);
  EXPECT_FLOAT_EQ(models.GetFitScale(1), 5.0f);
  EXPECT_FLOAT_EQ(models.GetFitTranslation(1), 10.0f);

  // Equal scores: format 0 wins over 2; the second fit is format 2 because
  // only the winner's own plane is cleared.
  p.separators[25] = 1.0f;
  // The same object is fitted again, so nothing from the first call may leak into these results.
  ASSERT_TRUE(models.FitTopTwoDates(p.digits.data(), p.separators.data(), kN));
  EXPECT_EQ(models.GetFitFormat(0), 0);
  EXPECT_EQ(models.GetFitFormat(1), 2);
  EXPECT_FLOAT_EQ(models.GetFitScore(1), 1.0f);
}

TEST(DateModelsTest, SmallerScaleAndTranslationWinTiesAndSixDigitsCarryABias) {
  DateModels models(GridParams());
  // Every cell equally confident: all placements tie within a format, and
  // MM/DD/YY leads by its bias.
  Profile p;
  std::fill(p.digits.begin(), p.digits.end(), 0.5f);
  std::fill(p.separators.begin(), p.separators.end(), 0.5f);
  ASSERT_TRUE(models.FitTopTwoDates(p.digits.data(), p.separators.data(), kN));
  EXPECT_EQ(models.GetFitFormat(0), 1);
  // Equal cells average 0.5 whatever their number, so the extra 0.03 is the bias.
  EXPECT_FLOAT_EQ(models.GetFitScore(0), 0.53f);
  EXPECT_FLOAT_EQ(models.GetFitScale(0), 4.0f);
  // The smallest translation: t + 4 = -1 rounds (truncating -0.5) to 0.
  EXPECT_FLOAT_EQ(models.GetFitTranslation(0), -5.0f);
  // Cleared: scale row 0, translations 0..1 (the upper bounds exclusive).
  EXPECT_EQ(models.GetFitFormat(1), 1);
  EXPECT_FLOAT_EQ(models.GetFitScale(1), 4.0f);
  // Indices 0 and 1 (-5 and -4) are gone, which leaves index 2 as the first remaining tie.
  EXPECT_FLOAT_EQ(models.GetFitTranslation(1), -3.0f);
}

TEST(DateModelsTest, NothingPositiveGivesNoFit) {
  DateModels models(GridParams());
  Profile p;
  ASSERT_TRUE(models.FitTopTwoDates(p.digits.data(), p.separators.data(), kN));
  // Format 1's bias alone is positive.
  EXPECT_EQ(models.GetFitFormat(0), 1);
  ModelParams params = GridParams();
  DateModels other(params);
  // Digits of -1 outweigh the bias: six of them with two zero separators average -0.75, or -0.72
  // with the bias, and four with one separator give -0.8.
  Profile negative;
  std::fill(negative.digits.begin(), negative.digits.end(), -1.0f);
  ASSERT_TRUE(other.FitTopTwoDates(negative.digits.data(), negative.separators.data(), kN));
  EXPECT_EQ(other.GetFitFormat(0), -1);
  EXPECT_EQ(other.GetFitScore(0), 0.0f);
  EXPECT_EQ(other.GetFitFormat(1), -1);
}

TEST(DateModelsTest, GridThatCannotCoverTheLineGivesNoFit) {
  ModelParams params = GridParams();
  params.min_translation = -2;  // (int)(-2 + 4 x 1) = 2 exceeds 1
  DateModels models(params);
  Profile p = SlashDate();
  EXPECT_FALSE(models.FitTopTwoDates(p.digits.data(), p.separators.data(), kN));
  EXPECT_EQ(models.GetFitFormat(0), -1);
  // Starting again from the default grid keeps the -2 above from causing this refusal too.
  params = GridParams();
  params.max_translation = 2;  // 2 + 4 x 5 = 22 < 39
  DateModels narrow(params);
  EXPECT_FALSE(narrow.FitTopTwoDates(p.digits.data(), p.separators.data(), kN));
}

TEST(DateModelsTest, RefusesBrokenGrids) {
  struct Case {
    float scale_step;
    int32_t translation_step;
    float max_scale;
    int32_t column_step;
  };
  // Each row breaks one setting: no scale step, no translation step, a largest scale of 3 below
  // the smallest of 4, a scale step giving about 2 / 1e-9 = two billion scales against a limit of
  // 4194304 grid points, and a column step of 0.
  const Case cases[] = {{0, 1, 6, 15}, {1, 0, 6, 15}, {1, 1, 3, 15}, {1e-9f, 1, 6, 15},
                        {1, 1, 6, 0}};
  for (const Case& c : cases) {
    ModelParams params = GridParams();
    params.scale_factor_step = c.scale_step;
    params.translation_step = c.translation_step;
    params.max_scale_factor = c.max_scale;
    params.sample_step[1] = c.column_step;
    DateModels models(params);
    EXPECT_FALSE(models.IsValid()) << c.scale_step << " " << c.translation_step;
    Profile p = SlashDate();
    EXPECT_FALSE(models.FitTopTwoDates(p.digits.data(), p.separators.data(), kN));
  }
}

TEST(DateModelsTest, CellPositionsFollowTheLine) {
  DateModels models(GridParams());
  FittedLine line;
  line.x0 = 0;
  line.y0 = 2;
  line.x1 = 20;
  line.y1 = 7;  // slope 1/4
  int32_t columns[6], rows[6];
  // The first column is added after rounding, and the row is taken at the shifted column: cell 1
  // gives 3.5, rounded to 4, hence column 7 and row 2 + 7 / 4 = 3.75, rounded to 4.
  models.GetCellPositions(line, 3, 'd', 1, 2.5f, 1.0f, columns, rows);
  // rnd(1 + 2.5 q) + 3 for q = 1, 2, 4, 5, 7, 8 (halves round up), rows
  // the rounded 2 + column / 4.
  EXPECT_EQ(std::vector<int32_t>(columns, columns + 6), (std::vector<int32_t>{7, 9, 14, 17, 22, 24}));
  EXPECT_EQ(std::vector<int32_t>(rows, rows + 6), (std::vector<int32_t>{4, 4, 6, 6, 8, 8}));
  models.GetCellPositions(line, 3, 's', 1, 2.5f, 1.0f, columns, rows);
  // The separators are cells 3 and 6: 1 + 7.5 = 8.5 rounds to 9 and gives 12, while 1 + 15 = 16
  // gives 19.
  EXPECT_EQ(columns[0], 12);
  EXPECT_EQ(columns[1], 19);
  EXPECT_EQ(DateModels::GetSeparatorChar(2), '.');
  EXPECT_EQ(DateModels::GetSeparatorClass(2), 0);
  EXPECT_EQ(DateModels::GetSeparatorClass(0), 1);
  EXPECT_EQ(DateModels::GetNumDigits(1), 6);
  EXPECT_EQ(DateModels::GetNumSeparators(1), 2);
}

}  // namespace
}  // namespace research_vision
