/*
 * Stores what the recognizers found and derives summary confidences from it. Digit results are
 * written through the array pointers and become visible to the summaries once the count is set.
 * Date positions are scaled on the way in and read back as stored. Name summaries read the stored
 * hypothesis.
 */
#include "ocr/research_vision/recognition_result.h"

#include <algorithm>
#include <cfloat>

namespace research_vision {

// The array sizes use the clamped members, which works because those are declared before the
// arrays. At least two classes keep the confidence stride at 1 or more.
RecognitionResult::RecognitionResult(int32_t max_positions, int32_t num_classes)
    : max_positions_(std::max(max_positions, 0)),
      num_classes_(std::max(num_classes, 2)),
      labels_(max_positions_),
      xs_(max_positions_),
      ys_(max_positions_),
      confidences_(AlignedFloatCalloc(static_cast<size_t>(max_positions_) * (num_classes_ - 1))) {
  name_.decoding_score = 0;
  name_.position_count = -1;
  name_.match_code = -1;
  name_.state = -1;
}

void RecognitionResult::SetCount(int32_t count) {
  count_ = std::min(std::max(count, 0), max_positions_);
}

// Each label serves as an index into its position's row, so it must lie in 0..num_classes - 2.
// With 11 classes, label 9 at position 2 reads element 2 * 10 + 9 = 29.
float RecognitionResult::GetMinDigitConfidence() const {
  if (count_ < 1) return 0.0f;
  const int32_t stride = num_classes_ - 1;
  float minimum = confidences_[labels_[0]];
  for (int32_t p = 1; p < count_; ++p) {
    minimum = std::min(minimum, confidences_[p * stride + labels_[p]]);
  }
  return minimum;
}

float RecognitionResult::GetMeanDigitConfidence() const {
  if (count_ < 1) return 0.0f;
  const int32_t stride = num_classes_ - 1;
  float sum = 0.0f;
  for (int32_t p = 0; p < count_; ++p) sum += confidences_[p * stride + labels_[p]];
  return sum / static_cast<float>(count_);
}

// The digit count is a public field, so it is clamped at each use to stay within the fixed arrays.
int32_t RecognitionResult::DateDigits() const {
  return std::min(std::max(num_date_digits, 0), kMaxDateDigits);
}

// Set num_date_digits first: it decides how many entries are read, and later entries keep their
// old values.
void RecognitionResult::SetDatePositions(int32_t scale_x, int32_t scale_y, const int32_t* xs,
                                         const int32_t* ys) {
  for (int32_t i = 0; i < DateDigits(); ++i) {
    date_xs_[i] = scale_x * xs[i];
    date_ys_[i] = scale_y * ys[i];
  }
}

void RecognitionResult::GetDatePositions(int32_t* xs, int32_t* ys) const {
  for (int32_t i = 0; i < DateDigits(); ++i) {
    xs[i] = date_xs_[i];
    ys[i] = date_ys_[i];
  }
}

// Character values, position count, digits and date fields stay as they are.
void RecognitionResult::Reset() {
  name_.recognized_name.clear();
  name_.decoding_score = -FLT_MAX;
  name_score = -FLT_MAX;
}

float RecognitionResult::GetMinCharConfidence() const {
  const std::vector<float>& values = name_.name_character_values;
  if (values.empty()) return 0.0f;
  return *std::min_element(values.begin(), values.end());
}

// The divisor is the hypothesis's own position count, not the number of values; it starts at -1,
// hence the second guard.
float RecognitionResult::GetMeanCharConfidence() const {
  const std::vector<float>& values = name_.all_position_values;
  if (values.empty() || name_.position_count < 1) return 0.0f;
  float sum = 0.0f;
  for (float v : values) sum += v;
  return sum / static_cast<float>(name_.position_count);
}

}  // namespace research_vision
