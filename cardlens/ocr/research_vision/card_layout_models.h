// Printed layouts of card numbers (digit cells in units of one digit pitch)
// and their fit along the confidence profile of a text line.
#ifndef CARDLENS_OCR_RESEARCH_VISION_CARD_LAYOUT_MODELS_H_
#define CARDLENS_OCR_RESEARCH_VISION_CARD_LAYOUT_MODELS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace research_vision {

struct FittedLine;
struct ModelParams;

// Layouts handed in by a caller: n layouts of 19 float cell positions each,
// one digit count and one bonus flag per layout.
struct CallerLayouts {
  const float* positions = nullptr;
  size_t num_positions = 0;
  const int32_t* digit_counts = nullptr;
  size_t num_layouts = 0;
  const uint8_t* bonus_flags = nullptr;
  size_t num_flags = 0;
};

class CardLayoutModels {
 public:
  static constexpr int32_t kPositionsPerLayout = 19;
  static constexpr int32_t kNumBuiltInLayouts = 9;
  // A bonus layout scoring above kBonusThreshold gains kBonus.
  static constexpr double kBonusThreshold = 0.96;
  static constexpr double kBonus = 0.03;
  static constexpr double kScaleStep = 0.01;
  // One digit cell is this wide, in pixels, at scale 1.
  static constexpr double kDigitCellPixels = 20.0;

  // Installs the caller's layouts, or the nine built-in ones when the caller
  // gives none. IsValid() is false when the caller's layouts are malformed
  // (digit counts outside 1..19, array lengths that do not match, positions
  // that are not finite) or the scale range of the model is unusable.
  CardLayoutModels(const ModelParams& params, const CallerLayouts& layouts);

  bool IsValid() const { return valid_ && scales_valid_; }
  // False when the model's scale range or step cannot drive the fit.
  bool ScalesValid() const { return scales_valid_; }

  // Fits every layout to profile[0 .. length-1] over the scales and shifts;
  // afterwards GetBestModelIndex() is the best placed layout, -1 when none
  // could be placed.
  void FitBestModel(const float* profile, int32_t length);

  // Window-grid positions of the layout's digits along `line`.
  void GetDigitPositions(const FittedLine& line, int32_t base_x, int32_t layout, float pitch,
                         float shift, int32_t* xs, int32_t* ys) const;

  int32_t GetBestModelIndex() const { return best_index_; }
  float GetBestConfidence() const { return best_confidence_; }
  float GetBestPitch() const { return best_index_ < 0 ? 0.0f : best_pitch_[best_index_]; }
  float GetBestShift() const { return best_index_ < 0 ? 0.0f : best_shift_[best_index_]; }
  int32_t GetNumDigits(int32_t layout) const { return digit_counts_[layout]; }
  int32_t num_layouts() const { return num_layouts_; }
  float GetLayoutScore(int32_t layout) const { return best_score_[layout]; }

 private:
  const float* Positions(int32_t layout) const {
    return positions_.data() + static_cast<size_t>(layout) * kPositionsPerLayout;
  }

  // Layouts whose first cell is at the same position share the shifts of a
  // scale (the same sequence, each layout stopping where its last cell
  // leaves the line), and a cell position shared by several of them the
  // profile samples at those shifts.
  struct ShiftGroup {
    float first;
    std::vector<int32_t> layouts;
    // The distinct cell positions of the group's layouts.
    std::vector<float> positions;
  };
  // Builds groups_ and slots_ from positions_ and digit_counts_.
  void GroupLayouts();

  int32_t step_x_;
  float min_scale_factor_;
  float max_scale_factor_;
  int32_t num_layouts_ = 0;
  std::vector<float> positions_;
  std::vector<int32_t> digit_counts_;
  std::vector<uint8_t> bonus_;
  std::vector<float> best_pitch_;
  std::vector<float> best_shift_;
  std::vector<float> best_score_;
  std::vector<uint8_t> placed_;
  // Invariant: every layout is in exactly one group, the one of its first
  // position; slots_[layout * kPositionsPerLayout + d] indexes digit d's
  // position in that group's positions.
  std::vector<ShiftGroup> groups_;
  std::vector<int32_t> slots_;
  // Scratch of FitBestModel, kept across calls: which layouts still fit at
  // the scale, a group's shifts at one scale, how many of them each layout
  // takes, each position's profile samples at the shifts and one layout's
  // sums (as many as there are shifts).
  std::vector<uint8_t> fitting_;
  std::vector<float> shifts_;
  std::vector<size_t> ends_;
  std::vector<float> samples_;
  std::vector<float> sums_;
  int32_t best_index_ = -1;
  float best_confidence_ = -1.0f;
  bool valid_ = false;
  bool scales_valid_ = false;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_CARD_LAYOUT_MODELS_H_
