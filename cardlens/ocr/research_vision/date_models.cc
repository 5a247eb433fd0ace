/*
 * Finds the two best placements of a date on a text line by trying each format at each scale and
 * translation of a fixed grid. The constructor derives the grid's size and rejects unusable
 * parameters. FitTopTwoDates writes the score of each placement that fits into scores_, then calls
 * TakeBestFit twice; the first call blanks the surroundings of its pick, so the order matters.
 * GetCellPositions turns a format, scale and translation back into image columns, with rows read
 * off a fitted line.
 */
#include "ocr/research_vision/date_models.h"

#include <algorithm>
#include <cmath>

#include "ocr/research_vision/log_sink.h"
#include "ocr/research_vision/model_params.h"
#include "ocr/research_vision/ransac_line_fitter.h"

namespace research_vision {
namespace {

struct DateFormat {
  int32_t digit_count;
  int32_t digit_cells[DateModels::kMaxDigits];
  int32_t separator_count;
  int32_t separator_cells[DateModels::kMaxSeparators];
  char separator;
  int32_t separator_row;
  float bias;
};

// Cells are counted from the translation, where cell 0 holds nothing: the first format has digits
// in cells 1, 2, 4 and 5 around a separator in cell 3. Digit cells must ascend, as the range
// checks use just the first and last.
constexpr DateFormat kFormats[DateModels::kNumFormats] = {
    {4, {1, 2, 4, 5}, 1, {3}, '/', 1, 0.0f},
    {6, {1, 2, 4, 5, 7, 8}, 2, {3, 6}, '/', 1, 0.03f},
    {4, {1, 2, 4, 5}, 1, {3}, '.', 0, 0.0f},
};

// Adds 0.5 in double precision and truncates toward zero. Callers keep v
// inside the int32 range.
int32_t Round(float v) { return static_cast<int32_t>(static_cast<double>(v) + 0.5); }

// Values whose rounding stays far inside the int32 range.
bool Representable(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

}  // namespace

DateModels::DateModels(const ModelParams& p)
    : step_(p.sample_step[1]),
      window_cols_(p.window_size[1]),
      window_rows_(p.window_size[0]),
      min_scale_(p.min_scale_factor),
      max_scale_(p.max_scale_factor),
      scale_step_(p.scale_factor_step),
      min_translation_(static_cast<float>(p.min_translation)),
      max_translation_(static_cast<float>(p.max_translation)),
      translation_step_(static_cast<float>(p.translation_step)),
      neighbor_scale_(p.neighbor_scale),
      neighbor_translation_(p.neighbor_translation) {
  const double scales = (static_cast<double>(max_scale_) - min_scale_) / scale_step_;
  const double translations =
      (static_cast<double>(max_translation_) - min_translation_) / translation_step_;
  // A zero step makes the quotients infinite or NaN, which the finiteness tests catch. The size
  // limit is checked in double, before the counts are cast to integers and multiplied.
  valid_ = step_ > 0 && scale_step_ > 0 && translation_step_ > 0 && std::isfinite(scales) &&
           std::isfinite(translations) && scales >= 0 && translations >= 0 &&
           Representable(min_scale_) && Representable(max_scale_) &&
           (scales + 1) * (translations + 1) * kNumFormats <= static_cast<double>(kMaxGridPoints);
  if (!valid_) return;
  // Both ends belong to the grid: a range of 1.0 to 2.0 in steps of 0.25 gives 4 + 1 = 5 scales.
  scale_count_ = static_cast<int32_t>((max_scale_ - min_scale_) / scale_step_) + 1;
  translation_count_ =
      static_cast<int32_t>((max_translation_ - min_translation_) / translation_step_) + 1;
  scale_count_ = std::max(scale_count_, 1);
  translation_count_ = std::max(translation_count_, 1);
}

// `digits` holds n values and `separators` consecutive rows of n, one per separator class. True
// means the search ran, not that a date was found: a fit's format stays -1 when no placement
// scored above zero.
bool DateModels::FitTopTwoDates(const float* digits, const float* separators, int32_t n) {
  for (int32_t f = 0; f < 2; ++f) {
    fit_format_[f] = -1;
    fit_score_[f] = 0;
    fit_scale_[f] = 0;
    fit_translation_[f] = 0;
  }
  if (!valid_ || n < 1) return false;
  scores_.assign(static_cast<size_t>(kNumFormats) * scale_count_ * translation_count_, -1.0f);
  const float pitch_factor = 15.0f / static_cast<float>(step_);
  for (int32_t f = 0; f < kNumFormats; ++f) {
    const DateFormat& format = kFormats[f];
    const int32_t first_cell = format.digit_cells[0];
    const int32_t last_cell = format.digit_cells[format.digit_count - 1];
    const float* separator_row = separators + static_cast<size_t>(format.separator_row) * n;
    const float cells = static_cast<float>(format.digit_count + format.separator_count);
    for (int32_t i = 0; i < scale_count_; ++i) {
      const float s = min_scale_ + scale_step_ * static_cast<float>(i);
      // The grid must span the line: the first digit has to start at column 1 or before and the
      // last has to reach column n - 1. A leftmost of 1.5 truncates to 1 and passes, 2.0 does not.
      // A failure ends the whole search, even if earlier scales were scored.
      const double leftmost = static_cast<double>(min_translation_ + s * first_cell);
      const double rightmost = static_cast<double>(max_translation_ + s * last_cell);
      if (!Representable(leftmost) || !Representable(rightmost) ||
          static_cast<int32_t>(leftmost) > 1 || n - 1 > static_cast<int32_t>(rightmost)) {
        LogLine("x_leftmost = %d, x_rightmost = %d, dim_conf = %d.",
                Representable(leftmost) ? static_cast<int32_t>(leftmost) : 0,
                Representable(rightmost) ? static_cast<int32_t>(rightmost) : 0, n);
        LogLine("I find insufficient coverage for date fitting!");
        // The model's grid cannot place a date on this line: no fit at all.
        return false;
      }
      const float p = s * pitch_factor;
      // The pitch p grows with i, so once the last digit falls off the line at the smallest
      // translation, larger scales cannot fit either. With a step of 5, a scale of 1 gives p = 3
      // and puts cell 5 at 15 columns past the translation.
      if (!Representable(min_translation_ + last_cell * p) ||
          Round(min_translation_ + last_cell * p) >= n) {
        break;
      }
      for (int32_t j = 0; j < translation_count_; ++j) {
        const float t = min_translation_ + translation_step_ * static_cast<float>(j);
        // Translations grow with j, so running off the right end stops the loop, while a start
        // left of column 0 only skips ahead. Rounding truncates toward zero, so -1.4 still counts
        // as column 0.
        if (!Representable(t + last_cell * p) || Round(t + last_cell * p) >= n) break;
        if (Round(t + first_cell * p) < 0) continue;
        float sum = 0.0f;
        for (int32_t c = 0; c < format.digit_count; ++c) {
          sum += digits[Round(t + format.digit_cells[c] * p)];
        }
        for (int32_t c = 0; c < format.separator_count; ++c) {
          sum += separator_row[Round(t + format.separator_cells[c] * p)];
        }
        // The mean over digits and separators makes formats of 5 and 8 cells comparable.
        // Placements that were skipped keep the initial -1.
        scores_[(static_cast<size_t>(f) * scale_count_ + i) * translation_count_ + j] =
            format.bias + sum / cells;
      }
    }
  }
  LogLine("fetch the top 2 date fittings");
  TakeBestFit(0);
  TakeBestFit(1);
  LogLine("finish top 2 date fittings!");
  return true;
}

void DateModels::TakeBestFit(int32_t fit) {
  float best = 0.0f;
  int32_t best_f = -1, best_i = 0, best_j = 0;
  for (int32_t f = 0; f < kNumFormats; ++f) {
    for (int32_t i = 0; i < scale_count_; ++i) {
      for (int32_t j = 0; j < translation_count_; ++j) {
        const float v = scores_[(static_cast<size_t>(f) * scale_count_ + i) * translation_count_ + j];
        // Starting from 0 with a strict comparison ignores unplaced and blanked entries, and ties
        // go to the earliest format, scale and translation.
        if (v > best) {
          best = v;
          best_f = f;
          best_i = i;
          best_j = j;
        }
      }
    }
  }
  if (best_f < 0) return;
  fit_format_[fit] = best_f;
  fit_score_[fit] = best;
  // Stored as columns per cell, with the pitch factor already applied, unlike the raw grid scale.
  fit_scale_[fit] = (min_scale_ + scale_step_ * static_cast<float>(best_i)) * (15.0f / step_);
  fit_translation_[fit] = min_translation_ + translation_step_ * static_cast<float>(best_j);
  // The blanked block excludes its upper end: a best scale index of 10 with a neighbourhood of 2
  // clears 8 to 11. Other formats keep their scores there.
  const int64_t i0 = std::max<int64_t>(int64_t{best_i} - neighbor_scale_, 0);
  const int64_t i1 = std::min<int64_t>(int64_t{best_i} + neighbor_scale_, scale_count_);
  const int64_t j0 = std::max<int64_t>(int64_t{best_j} - neighbor_translation_, 0);
  const int64_t j1 = std::min<int64_t>(int64_t{best_j} + neighbor_translation_, translation_count_);
  for (int64_t i = i0; i < i1; ++i) {
    for (int64_t j = j0; j < j1; ++j) {
      float& v = scores_[(static_cast<size_t>(best_f) * scale_count_ + i) * translation_count_ + j];
      if (v >= 0.0f) v = 0.0f;
    }
  }
}

// `scale` is in columns per cell, as TakeBestFit stores it. The output arrays need room for all
// digits or separators of the format, and `format` must be a valid index, not the -1 of an empty
// fit.
void DateModels::GetCellPositions(const FittedLine& line, int32_t first_column, char kind,
                                  int32_t format, float scale, float translation,
                                  int32_t* columns, int32_t* rows) const {
  const DateFormat& f = kFormats[format];
  const int32_t* cells;
  int32_t count;
  if (kind == 'd') {
    cells = f.digit_cells;
    count = f.digit_count;
  } else if (kind == 's') {
    cells = f.separator_cells;
    count = f.separator_count;
  } else {
    LogLine("I only process digit ('d') or separator ('s')!");
    ExitOnModelError();
  }
  for (int32_t c = 0; c < count; ++c) {
    columns[c] = Round(translation + cells[c] * scale) + first_column;
    const double v = static_cast<double>(line.EvaluateAt(columns[c]));
    // Row -1 marks a line value that is not finite or too large to round.
    rows[c] = Representable(v) ? Round(static_cast<float>(v)) : -1;
  }
}

char DateModels::GetSeparatorChar(int32_t format) { return kFormats[format].separator; }
int32_t DateModels::GetSeparatorClass(int32_t format) { return kFormats[format].separator_row; }
int32_t DateModels::GetNumDigits(int32_t format) { return kFormats[format].digit_count; }
int32_t DateModels::GetNumSeparators(int32_t format) { return kFormats[format].separator_count; }

}  // namespace research_vision
