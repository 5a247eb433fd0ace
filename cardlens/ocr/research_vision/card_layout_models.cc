#include "ocr/research_vision/card_layout_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

// The profile sample of a cell outside the line.
constexpr float kOutside = std::numeric_limits<float>::quiet_NaN();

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
  GroupLayouts();
  valid_ = true;
}

void CardLayoutModels::GroupLayouts() {
  // Positions compare by their bits: the same bits give the same products.
  auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
  slots_.assign(static_cast<size_t>(num_layouts_) * kPositionsPerLayout, 0);
  for (int32_t m = 0; m < num_layouts_; ++m) {
    const float* positions = Positions(m);
    size_t g = 0;
    while (g < groups_.size() && !same(groups_[g].first, positions[0])) ++g;
    if (g == groups_.size()) groups_.push_back(ShiftGroup{positions[0], {}, {}});
    ShiftGroup& group = groups_[g];
    group.layouts.push_back(m);
    for (int32_t d = 0; d < digit_counts_[m]; ++d) {
      size_t slot = 0;
      while (slot < group.positions.size() && !same(group.positions[slot], positions[d])) ++slot;
      if (slot == group.positions.size()) group.positions.push_back(positions[d]);
      slots_[static_cast<size_t>(m) * kPositionsPerLayout + d] = static_cast<int32_t>(slot);
    }
  }
}

void CardLayoutModels::FitBestModel(const float* profile, int32_t length) {
  const double limit = length;
  // Each fit starts afresh: nothing of an earlier line's fit is kept.
  std::fill(best_score_.begin(), best_score_.end(), 0.0f);
  std::fill(best_pitch_.begin(), best_pitch_.end(), 0.0f);
  std::fill(best_shift_.begin(), best_shift_.end(), 0.0f);
  std::fill(placed_.begin(), placed_.end(), 0);
  // Every layout takes the same scales, in order, until its span no longer
  // fits the line; within a scale its shifts in order, the best kept at the
  // first of equal scores. Layouts are independent, so the scales can be the
  // outer loop.
  std::vector<uint8_t>& fitting = fitting_;
  fitting.assign(num_layouts_, 1);
  ends_.resize(num_layouts_);
  for (float scale = min_scale_factor_; scale < max_scale_factor_;
       scale = static_cast<float>(static_cast<double>(scale) + kScaleStep)) {
    const float pitch = static_cast<float>(kDigitCellPixels / step_x_ * scale);
    bool any = false;
    for (int32_t m = 0; m < num_layouts_; ++m) {
      const float* positions = Positions(m);
      if (fitting[m] && Rounded((positions[digit_counts_[m] - 1] - positions[0]) * pitch) >= limit) {
        fitting[m] = 0;
      }
      any = any || fitting[m];
    }
    if (!any) break;
    for (const ShiftGroup& group : groups_) {
      // The shifts t = -(first * pitch), t + 1, ... while some layout of the
      // group still takes them. A layout takes them up to the first that
      // puts its last cell past the line (t only grows, and so does every
      // rounded t + offset: it takes none after that).
      const float first = group.first * pitch;
      shifts_.clear();
      size_t running = 0;
      for (int32_t m : group.layouts) {
        ends_[m] = 0;
        running += fitting[m];
      }
      for (float t = -first; running > 0; t += 1.0f) {
        for (int32_t m : group.layouts) {
          if (!fitting[m] || ends_[m] != shifts_.size()) continue;
          const float last = Positions(m)[digit_counts_[m] - 1] * pitch;
          if (t < static_cast<float>(length) - last && Rounded(t + last) < limit) {
            ++ends_[m];
          } else {
            --running;
          }
        }
        if (running > 0) shifts_.push_back(t);
      }
      const size_t count = shifts_.size();
      if (count == 0) continue;
      // Each cell position's profile sample at every shift, NaN where the
      // cell falls outside the line (the first cell before it, or any cell
      // of a layout whose cells are not in ascending order): a sum with a
      // NaN scores above nothing, which rules that shift out.
      samples_.resize(group.positions.size() * count);
      sums_.resize(count);
      for (size_t slot = 0; slot < group.positions.size(); ++slot) {
        const float offset = group.positions[slot] * pitch;
        float* samples = samples_.data() + slot * count;
        for (size_t k = 0; k < count; ++k) {
          const int32_t index = RoundedIndex(shifts_[k] + offset);
          samples[k] = index >= 0 && index < length ? profile[index] : kOutside;
        }
      }
      for (int32_t m : group.layouts) {
        const size_t end = ends_[m];
        if (!fitting[m] || end == 0) continue;
        const int32_t digits = digit_counts_[m];
        // A shift's sum adds the digits' samples in digit order; the sums
        // of all shifts run side by side.
        float* sums = sums_.data();
        std::fill(sums, sums + end, 0.0f);
        const int32_t* slots = slots_.data() + static_cast<size_t>(m) * kPositionsPerLayout;
        for (int32_t d = 0; d < digits; ++d) {
          const float* samples = samples_.data() + static_cast<size_t>(slots[d]) * count;
          for (size_t k = 0; k < end; ++k) sums[k] += samples[k];
        }
        for (size_t k = 0; k < end; ++k) {
          const float score = sums[k] / static_cast<float>(digits);
          if (score > best_score_[m]) {
            best_score_[m] = score;
            best_pitch_[m] = pitch;
            best_shift_[m] = shifts_[k];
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
