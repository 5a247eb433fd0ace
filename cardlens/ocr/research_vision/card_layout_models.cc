#include "ocr/research_vision/card_layout_models.h"

#include <algorithm>
#include <cmath>

#include "ocr/research_vision/model_params.h"
#include "ocr/research_vision/ransac_line_fitter.h"

namespace research_vision {
namespace {

struct BuiltInLayout {
  int32_t digits;
  bool bonus;
  float positions[CardLayoutModels::kPositionsPerLayout];
};

constexpr BuiltInLayout kBuiltInLayouts[CardLayoutModels::kNumBuiltInLayouts] = {
    {19, true, {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    {16, false, {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19}},
    {15, false, {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17}},
    {16, false, {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 14, 15, 17, 18, 19, 20}},
    {16, false, {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 16, 17, 19}},
    {16, false, {1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 19}},
    {15, false, {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17}},
    {19, true, {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21}},
    {19, true, {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19, 20, 21, 22}},
};

// Caller positions and model scales beyond these bounds cannot describe a
// printed card number and would make the fit loops run for very long.
constexpr float kMaxCellPosition = 100.0f;
constexpr float kMaxScaleFactor = 10.0f;

constexpr size_t kShiftsAtOnce = 8;

// Truncation of (v + 0.5), in double: the rounding of the layout code.
double Rounded(double v) { return std::trunc(v + 0.5); }

// Rounded(v) as an int32, for the cell indices of the fit: the conversion
// truncates as std::trunc does. Their magnitude stays below 2^31: cell
// positions up to kMaxCellPosition, pitches up to 200 pixels (kMaxScaleFactor
// at step 1) and shifts within the line.
int32_t RoundedIndex(float v) { return static_cast<int32_t>(static_cast<double>(v) + 0.5); }

}  // namespace

CardLayoutModels::CardLayoutModels(const ModelParams& params, const CallerLayouts& layouts)
    : step_x_(params.sample_step[1]),
      min_scale_factor_(params.min_scale_factor),
      max_scale_factor_(params.max_scale_factor) {
  scales_valid_ = step_x_ >= 1 && std::isfinite(min_scale_factor_) &&
                         min_scale_factor_ > 0.0f && std::isfinite(max_scale_factor_) &&
                         max_scale_factor_ <= kMaxScaleFactor;
  if (layouts.num_layouts < 1) {
    num_layouts_ = kNumBuiltInLayouts;
    for (const BuiltInLayout& layout : kBuiltInLayouts) {
      positions_.insert(positions_.end(), layout.positions,
                        layout.positions + kPositionsPerLayout);
      digit_counts_.push_back(layout.digits);
      bonus_.push_back(layout.bonus ? 1 : 0);
    }
  } else {
    const size_t n = layouts.num_layouts;
    if (n > 1024 || layouts.positions == nullptr || layouts.digit_counts == nullptr ||
        layouts.bonus_flags == nullptr || layouts.num_positions != n * kPositionsPerLayout ||
        layouts.num_flags != n) {
      return;
    }
    for (size_t m = 0; m < n; ++m) {
      const int32_t digits = layouts.digit_counts[m];
      if (digits < 1 || digits > kPositionsPerLayout) return;
      for (int32_t d = 0; d < digits; ++d) {
        const float p = layouts.positions[m * kPositionsPerLayout + d];
        if (!std::isfinite(p) || std::fabs(p) > kMaxCellPosition) return;
      }
    }
    num_layouts_ = static_cast<int32_t>(n);
    positions_.assign(layouts.positions, layouts.positions + layouts.num_positions);
    digit_counts_.assign(layouts.digit_counts, layouts.digit_counts + n);
    for (size_t m = 0; m < n; ++m) bonus_.push_back(layouts.bonus_flags[m] != 0 ? 1 : 0);
  }
  best_pitch_.assign(num_layouts_, 0.0f);
  best_shift_.assign(num_layouts_, 0.0f);
  best_score_.assign(num_layouts_, 0.0f);
  placed_.assign(num_layouts_, 0);
  valid_ = true;
}

void CardLayoutModels::FitBestModel(const float* profile, int32_t length) {
  const double limit = length;
  float offsets[kPositionsPerLayout];
  std::vector<float> shifts;
  for (int32_t m = 0; m < num_layouts_; ++m) {
    // Each fit starts afresh: nothing of an earlier line's fit is kept.
    best_score_[m] = 0.0f;
    best_pitch_[m] = 0.0f;
    best_shift_[m] = 0.0f;
    placed_[m] = 0;
    const float* positions = Positions(m);
    const int32_t digits = digit_counts_[m];
    const float first = positions[0];
    const float last = positions[digits - 1];
    for (float scale = min_scale_factor_; scale < max_scale_factor_;
         scale = static_cast<float>(static_cast<double>(scale) + kScaleStep)) {
      const float pitch = static_cast<float>(kDigitCellPixels / step_x_ * scale);
      if (Rounded((last - first) * pitch) >= limit) break;
      for (int32_t d = 0; d < digits; ++d) offsets[d] = positions[d] * pitch;
      // The shifts of this scale, in the order the fit takes them.
      shifts.clear();
      for (float t = -(first * pitch); t < static_cast<float>(length) - last * pitch; t += 1.0f) {
        if (Rounded(t + last * pitch) >= limit) break;
        if (Rounded(t + first * pitch) < 0) continue;
        shifts.push_back(t);
      }
      // Several shifts' sums side by side: each is a chain of additions,
      // and independent chains overlap. The best is then taken in order.
      for (size_t first_shift = 0; first_shift < shifts.size(); first_shift += kShiftsAtOnce) {
        const size_t count = std::min(kShiftsAtOnce, shifts.size() - first_shift);
        float sums[kShiftsAtOnce] = {};
        bool inside[kShiftsAtOnce];
        for (size_t k = 0; k < kShiftsAtOnce; ++k) inside[k] = k < count;
        for (int32_t d = 0; d < digits; ++d) {
          for (size_t k = 0; k < count; ++k) {
            // Guards layouts whose cells are not in ascending order.
            const int32_t index = RoundedIndex(shifts[first_shift + k] + offsets[d]);
            if (index < 0 || index >= length) inside[k] = false;
            if (inside[k]) sums[k] += profile[index];
          }
        }
        for (size_t k = 0; k < count; ++k) {
          if (!inside[k]) continue;
          const float score = sums[k] / static_cast<float>(digits);
          if (score > best_score_[m]) {
            best_score_[m] = score;
            best_pitch_[m] = pitch;
            best_shift_[m] = shifts[first_shift + k];
            placed_[m] = 1;
          }
        }
      }
    }
  }
  best_index_ = -1;
  best_confidence_ = -1.0f;
  for (int32_t m = 0; m < num_layouts_; ++m) {
    if (bonus_[m] && static_cast<double>(best_score_[m]) > kBonusThreshold) {
      best_score_[m] = static_cast<float>(static_cast<double>(best_score_[m]) + kBonus);
    }
    // A layout that was never placed has no pitch or shift to offer.
    if (placed_[m] && best_score_[m] > best_confidence_) {
      best_index_ = m;
      best_confidence_ = best_score_[m];
    }
  }
}

void CardLayoutModels::GetDigitPositions(const FittedLine& line, int32_t base_x, int32_t layout,
                                         float pitch, float shift, int32_t* xs,
                                         int32_t* ys) const {
  const float* positions = Positions(layout);
  for (int32_t d = 0; d < digit_counts_[layout]; ++d) {
    const double x = Rounded(static_cast<double>(shift) +
                             static_cast<double>(positions[d]) * static_cast<double>(pitch));
    xs[d] = static_cast<int32_t>(x) + base_x;
    const double y = Rounded(static_cast<double>(line.EvaluateAt(xs[d])));
    ys[d] = std::isfinite(y) && std::fabs(y) < 1e9 ? static_cast<int32_t>(y) : 0;
  }
}

}  // namespace research_vision
