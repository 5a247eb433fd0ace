/*
 * Checks CardLayoutModels from construction through the fit to the digit positions read back from
 * it. Cases with hand-built profiles pin down single rules, such as the bonus threshold, the
 * widest scale that fits and the refusal of malformed input. A broader case runs the fit beside
 * FitPlainly, a direct search that shares no helper with it, and compares scores, pitch and shift
 * bit for bit. A fit reads the arrays sized by a successful construction, so a case that fits
 * needs valid parameters and layouts first.
 */
#include "ocr/research_vision/card_layout_models.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/model_params.h"
#include "ocr/research_vision/ransac_line_fitter.h"

namespace research_vision {
namespace {

// The fit takes its horizontal step from sample_step[1], so a digit pitch is 20 / 2 = 10 window
// columns at scale 1. The scale range then gives pitches from 8 up to about 12, which the expected
// numbers in the cases below rely on.
ModelParams CardParams() {
  ModelParams p;
  p.sample_step = {2, 2};
  p.min_scale_factor = 0.8f;
  p.max_scale_factor = 1.2f;
  return p;
}

struct OneLayout {
  std::vector<float> positions;
  int32_t digits;
  uint8_t bonus;
  // The view points into this object, so the object must outlive the construction that reads it.
  // The constructor copies the arrays, so the models do not need it afterwards.
  CallerLayouts View() const {
    return CallerLayouts{positions.data(), positions.size(), &digits, 1, &bonus, 1};
  }
};

// The digit count is taken before the padding to 19 places. The zeros added behind it fill the
// fixed stride and are not read as cells.
OneLayout Layout(std::vector<float> cells, bool bonus) {
  OneLayout l;
  l.digits = static_cast<int32_t>(cells.size());
  cells.resize(CardLayoutModels::kPositionsPerLayout, 0.0f);
  l.positions = cells;
  l.bonus = bonus ? 1 : 0;
  return l;
}

TEST(CardLayoutModelsTest, BuiltInLayouts) {
  CardLayoutModels models(CardParams(), CallerLayouts{});
  ASSERT_TRUE(models.IsValid());
  ASSERT_EQ(models.num_layouts(), 9);
  const int32_t digits[9] = {19, 16, 15, 16, 16, 16, 15, 19, 19};
  for (int m = 0; m < 9; ++m) EXPECT_EQ(models.GetNumDigits(m), digits[m]);
  // Layout 8 at pitch 1 and no shift lists its positions.
  FittedLine flat;
  flat.x1 = 1;
  std::vector<int32_t> xs(19), ys(19);
  // Both the pitch and the shift are neutral here and the built-in cells are whole numbers, so
  // rounding returns the table entries themselves.
  models.GetDigitPositions(flat, 0, 8, 1.0f, 0.0f, xs.data(), ys.data());
  EXPECT_EQ(xs, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19,
                                      20, 21, 22}));
}

TEST(CardLayoutModelsTest, FindsThePrintedLayoutPitchAndShift) {
  CardLayoutModels models(CardParams(), CallerLayouts{});
  // Layout 1 (4-4-4-4) at scale 1 (pitch 10 window columns) shifted by 5.
  const int length = 230;
  std::vector<float> profile(length, 0.1f);
  const int cells[] = {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19};
  // The peaks run from column 15 (cell 1) to column 195 (cell 19). A 19-digit layout can cover at
  // most 16 of them, a mean of about 0.86, so it stays under the bonus threshold and cannot
  // overtake layout 1.
  for (int c : cells) profile[5 + c * 10] = 1.0f;
  models.FitBestModel(profile.data(), length);
  ASSERT_EQ(models.GetBestModelIndex(), 1);
  EXPECT_NEAR(models.GetBestConfidence(), 1.0f, 1e-6);
  EXPECT_NEAR(models.GetBestPitch(), 10.0f, 1e-4);
  // Shifts start at minus the first cell's offset, here -10, and grow by 1, so 5 is reached after
  // 15 steps. The scale is summed up in float steps of 0.01, hence a tolerance instead of
  // equality.
  EXPECT_NEAR(models.GetBestShift(), 5.0f, 1e-4);
  // Digit positions along a sloped line: x from the layout, y from the line.
  FittedLine line;
  line.x0 = 0;
  line.y0 = 3;
  line.x1 = 100;
  line.y1 = 8;
  std::vector<int32_t> xs(16), ys(16);
  models.GetDigitPositions(line, 7, 1, models.GetBestPitch(), models.GetBestShift(), xs.data(),
                           ys.data());
  // The base of 7 is added after rounding, and y is taken at the x that already includes it. The
  // first digit is at 5 + 10 + 7 = 22, where the line gives 4.1 and so 4; the last is at 202,
  // where it gives 13.1 and so 13.
  EXPECT_EQ(xs[0], 7 + 15);
  EXPECT_EQ(xs[15], 7 + 195);
  EXPECT_EQ(ys[0], static_cast<int32_t>(3 + 0.05 * 22 + 0.5));
  EXPECT_EQ(ys[15], static_cast<int32_t>(3 + 0.05 * 202 + 0.5));
}

TEST(CardLayoutModelsTest, BonusForLayoutsWithTheFlag) {
  struct Case {
    float value;
    float expected;
  };
  // The threshold is compared in double and strictly. 0.96f widens to slightly less than 0.96, so
  // it gains nothing, while 0.97 becomes 1.0.
  const Case cases[] = {{0.97f, 1.0f}, {0.96f, 0.96f}, {0.5f, 0.5f}};
  for (const Case& c : cases) {
    // One cell, so that the mean is the profile value exactly.
    OneLayout layout = Layout({1}, true);
    CardLayoutModels models(CardParams(), layout.View());
    ASSERT_TRUE(models.IsValid());
    std::vector<float> profile(230, c.value);
    models.FitBestModel(profile.data(), 230);
    ASSERT_EQ(models.GetBestModelIndex(), 0);
    EXPECT_FLOAT_EQ(models.GetBestConfidence(), c.expected) << c.value;
  }
}

TEST(CardLayoutModelsTest, LongestLayoutFitsAFullLineOnlyUpToScale109) {
  OneLayout layout = Layout({1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19, 20, 21, 22},
                            false);
  CardLayoutModels models(CardParams(), layout.View());
  // Confidence only at both ends of the line: a placement needs the widest span.
  std::vector<float> profile(230, 0.0f);
  // The first and last cells are 21 pitches apart. Pitch 10.9 spans 228.9, which rounds to 229 and
  // fits; pitch 11 spans 231 and does not. At 10.7 the first cell can sit on column 2 and the last
  // on 226.7, which rounds to 227, so two of the 19 cells hit a peak. At 10.6 the last cell only
  // reaches 225.
  for (int i : {0, 1, 2, 227, 228, 229}) profile[i] = 1.0f;
  models.FitBestModel(profile.data(), 230);
  ASSERT_EQ(models.GetBestModelIndex(), 0);
  EXPECT_NEAR(models.GetBestConfidence(), 2.0f / 19, 1e-6);
  EXPECT_GE(models.GetBestPitch(), 10.6f);
  EXPECT_LE(models.GetBestPitch(), 10.9f + 1e-4);
}

TEST(CardLayoutModelsTest, EachFitStartsAfreshAndUnplacedLayoutsAreNeverChosen) {
  CardLayoutModels models(CardParams(), CallerLayouts{});
  std::vector<float> profile(230, 0.9f);
  models.FitBestModel(profile.data(), 230);
  // A flat profile gives the layouts nearly equal means, so which one wins may hang on float
  // rounding; only the existence of a winner is asserted.
  EXPECT_GE(models.GetBestModelIndex(), 0);
  // Too short for any layout: nothing placed, nothing left over from before.
  models.FitBestModel(profile.data(), 100);
  EXPECT_EQ(models.GetBestModelIndex(), -1);
  EXPECT_EQ(models.GetBestConfidence(), -1.0f);
  // A profile of zeros places nothing either.
  std::vector<float> zeros(230, 0.0f);
  // A placement needs a score strictly above the starting score of 0, so an all-zero profile
  // leaves every layout unplaced.
  models.FitBestModel(zeros.data(), 230);
  EXPECT_EQ(models.GetBestModelIndex(), -1);
}

TEST(CardLayoutModelsTest, MalformedCallerLayoutsAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<float> positions;
    std::vector<int32_t> digits;
    std::vector<uint8_t> flags;
    bool valid;
  };
  std::vector<float> four(19, 0.0f);
  for (int i = 0; i < 4; ++i) four[i] = i + 1.0f;
  auto with = [&four](int index, float v) {
    std::vector<float> p = four;
    p[index] = v;
    return p;
  };
  // Each refused row breaks one rule for a single layout, which needs exactly 19 positions and one
  // flag. The huge position is finite but beyond the limit of 100. The last row puts a NaN behind
  // the four counted digits, where the constructor does not check.
  const Case cases[] = {
      {"valid", four, {4}, {0}, true},
      {"zero digits", four, {0}, {0}, false},
      {"twenty digits", four, {20}, {0}, false},
      {"negative digits", four, {-1}, {0}, false},
      {"positions too short", std::vector<float>(18, 1.0f), {4}, {0}, false},
      {"positions too long", std::vector<float>(38, 1.0f), {4}, {0}, false},
      {"flag missing", four, {4}, {}, false},
      {"NaN position", with(2, nan), {4}, {0}, false},
      {"infinite position", with(0, inf), {4}, {0}, false},
      {"huge position", with(3, 1e30f), {4}, {0}, false},
      {"unused places are not read", with(10, nan), {4}, {0}, true},
  };
  for (const Case& c : cases) {
    CallerLayouts layouts{c.positions.data(), c.positions.size(), c.digits.data(),
                          c.digits.size(), c.flags.data(), c.flags.size()};
    CardLayoutModels models(CardParams(), layouts);
    EXPECT_EQ(models.IsValid(), c.valid) << c.what;
  }
  // The built-in layouts are well formed, so a false result here can only come from the scale
  // checks.
  ModelParams broken = CardParams();
  broken.max_scale_factor = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(CardLayoutModels(broken, CallerLayouts{}).IsValid());
  broken = CardParams();
  broken.min_scale_factor = 0.0f;
  EXPECT_FALSE(CardLayoutModels(broken, CallerLayouts{}).IsValid());
}

// The fit as a plain pass: layout by layout, scale by scale, each shift's
// sum formed digit by digit. The fit must place every layout where this does,
// with the same score bits.
struct PlainFit {
  std::vector<float> score, pitch, shift;
  std::vector<uint8_t> placed;
};

// Returns raw means without the bonus, which the caller has to add before comparing. The
// arithmetic must keep the same float and double steps as FitBestModel, including the narrowing of
// the scale after each addition, or the bits drift apart.
PlainFit FitPlainly(const ModelParams& params, const std::vector<float>& positions,
                    const std::vector<int32_t>& digit_counts, const float* profile,
                    int32_t length) {
  const int32_t n = static_cast<int32_t>(digit_counts.size());
  PlainFit fit{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f),
               std::vector<float>(n, 0.0f), std::vector<uint8_t>(n, 0)};
  auto rounded = [](double v) { return std::trunc(v + 0.5); };
  const double limit = length;
  for (int32_t m = 0; m < n; ++m) {
    const float* cells = positions.data() + m * CardLayoutModels::kPositionsPerLayout;
    const int32_t digits = digit_counts[m];
    const float first = cells[0], last = cells[digits - 1];
    for (float scale = params.min_scale_factor; scale < params.max_scale_factor;
         scale = static_cast<float>(static_cast<double>(scale) + CardLayoutModels::kScaleStep)) {
      const float pitch = static_cast<float>(CardLayoutModels::kDigitCellPixels /
                                             params.sample_step[1] * scale);
      if (rounded((last - first) * pitch) >= limit) break;
      for (float t = -(first * pitch); t < static_cast<float>(length) - last * pitch; t += 1.0f) {
        // The loop condition compares unrounded values: with length 230, a last cell at 229.6
        // passes it but rounds to 230, past the end.
        if (rounded(t + last * pitch) >= limit) break;
        if (rounded(t + first * pitch) < 0) continue;
        float sum = 0.0f;
        bool inside = true;
        for (int32_t d = 0; d < digits && inside; ++d) {
          // The cast truncates toward zero, as the fit's own index does, so -1.2 becomes -0.7 and
          // then index 0. A rounding function such as std::lround would give -1 and break the
          // agreement.
          const int32_t index =
              static_cast<int32_t>(static_cast<double>(t + cells[d] * pitch) + 0.5);
          inside = index >= 0 && index < length;
          if (inside) sum += profile[index];
        }
        const float score = sum / static_cast<float>(digits);
        // The strict comparison keeps the first of equal scores, in order of scale and then shift.
        // A shift with a cell outside the line is dropped, which the fit achieves through a NaN
        // sum.
        if (inside && score > fit.score[m]) {
          fit.score[m] = score;
          fit.pitch[m] = pitch;
          fit.shift[m] = t;
          fit.placed[m] = 1;
        }
      }
    }
  }
  return fit;
}

// Compares exact representations, so even 0.0 and -0.0 differ; a tolerance would hide a changed
// order of additions.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

TEST(CardLayoutModelsTest, FitPlacesEveryLayoutAsThePlainPassDoes) {
  std::mt19937 random(13);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // The built-in layouts, then sets of caller layouts: shared and different
  // first cells, cells out of order, negative and fractional positions,
  // repeated positions, one-digit layouts.
  std::vector<std::vector<std::vector<float>>> sets = {{}};
  sets.push_back({{1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19},
                  {2, 3, 4, 5, 7, 8, 9, 10},
                  {1, 2, 3, 4, 6, 7, 8, 9, 11.5f},
                  {5, 1, 9, 2},
                  {-3, 0, 4, 4, 7.25f},
                  {2},
                  {1, 1, 1}});
  // The layout ending at 30 spans 29.5 cells, 236 columns at the smallest pitch, so it fits none
  // of the lengths below and must stay unplaced beside a group member that does fit.
  sets.push_back({{0.5f, 3.75f, 7, 12.5f, 20}, {0.5f, 2, 30}, {-10, 10}});
  const int32_t lengths[] = {230, 229, 177, 140, 60, 8};
  for (size_t set = 0; set < sets.size(); ++set) {
    std::vector<float> positions;
    std::vector<int32_t> digits;
    std::vector<uint8_t> flags;
    for (const std::vector<float>& cells : sets[set]) {
      OneLayout l = Layout(cells, cells.size() % 2 == 1);
      positions.insert(positions.end(), l.positions.begin(), l.positions.end());
      digits.push_back(l.digits);
      flags.push_back(l.bonus);
    }
    // For set 0 the vectors are still empty here and grow below, which can leave these pointers
    // stale. The models for that set are therefore built from an empty CallerLayouts and not from
    // this view.
    CallerLayouts view{positions.data(), positions.size(), digits.data(), digits.size(),
                       flags.data(), flags.size()};
    if (set == 0) {
      // The built-in positions as the plain pass reads them.
      CardLayoutModels probe(CardParams(), CallerLayouts{});
      FittedLine flat;
      flat.x1 = 1;
      for (int32_t m = 0; m < probe.num_layouts(); ++m) {
        std::vector<int32_t> xs(19), ys(19);
        probe.GetDigitPositions(flat, 0, m, 1.0f, 0.0f, xs.data(), ys.data());
        OneLayout l = Layout(std::vector<float>(xs.begin(), xs.begin() + probe.GetNumDigits(m)),
                             false);
        positions.insert(positions.end(), l.positions.begin(), l.positions.end());
        digits.push_back(l.digits);
      }
    }
    // The wider range pushes pitches towards 25, so layouts of one group drop out at different
    // scales while others go on.
    for (const float max_scale : {1.2f, 2.5f}) {
      ModelParams params = CardParams();
      params.max_scale_factor = max_scale;
      CardLayoutModels models(params, set == 0 ? CallerLayouts{} : view);
      ASSERT_TRUE(models.IsValid());
      for (const int32_t length : lengths) {
        for (int trial = 0; trial < 3; ++trial) {
          // Noise, ties (a flat profile) and sparse peaks.
          std::vector<float> profile(length);
          for (float& v : profile) {
            // Sums of 0.75 are exact in float, so every valid placement ties at exactly 0.75 and
            // the first one has to win.
            v = trial == 0 ? unit(random) : trial == 1 ? 0.75f : (unit(random) < 0.1f ? 1.0f : 0.0f);
          }
          models.FitBestModel(profile.data(), length);
          const PlainFit plain = FitPlainly(params, positions, digits, profile.data(), length);
          int32_t best = -1;
          float best_score = -1.0f;
          for (int32_t m = 0; m < models.num_layouts(); ++m) {
            float score = plain.score[m];
            // No flags are collected for the built-in set, so its bonus layouts are named by index
            // and must follow the built-in table.
            const bool bonus = set == 0 ? (m == 0 || m == 7 || m == 8) : flags[m] != 0;
            if (bonus && static_cast<double>(score) > CardLayoutModels::kBonusThreshold) {
              score = static_cast<float>(static_cast<double>(score) + CardLayoutModels::kBonus);
            }
            EXPECT_TRUE(SameBits(models.GetLayoutScore(m), score))
                << "set " << set << " layout " << m << " length " << length << " trial " << trial;
            // An unplaced layout still has score 0, which beats the starting -1, so the placed
            // flag is what keeps it from being chosen.
            if (plain.placed[m] && score > best_score) {
              best = m;
              best_score = score;
            }
          }
          ASSERT_EQ(models.GetBestModelIndex(), best) << "set " << set << " length " << length;
          if (best >= 0) {
            EXPECT_TRUE(SameBits(models.GetBestConfidence(), best_score));
            EXPECT_TRUE(SameBits(models.GetBestPitch(), plain.pitch[best]));
            EXPECT_TRUE(SameBits(models.GetBestShift(), plain.shift[best]));
          }
        }
      }
    }
  }
}

TEST(CardLayoutModelsTest, DescendingCellsStayInsideTheProfile) {
  // The last cell lies before the first, so the span is negative and the span test passes at every
  // scale. At the first shift cell 1 is four pitches before the line, and at late shifts cell 9 is
  // beyond its end; only shifts with all four cells inside may score.
  OneLayout layout = Layout({5, 1, 9, 2}, false);
  CardLayoutModels models(CardParams(), layout.View());
  ASSERT_TRUE(models.IsValid());
  std::vector<float> profile(120, 0.5f);
  models.FitBestModel(profile.data(), 120);
  EXPECT_EQ(models.GetBestModelIndex(), 0);
}

}  // namespace
}  // namespace research_vision
