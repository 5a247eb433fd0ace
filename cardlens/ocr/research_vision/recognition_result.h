// The result record of the card-number, expiration-date and cardholder-name
// recognizers, copied into Java objects by the recognition entry points.
#ifndef CARDLENS_OCR_RESEARCH_VISION_RECOGNITION_RESULT_H_
#define CARDLENS_OCR_RESEARCH_VISION_RECOGNITION_RESULT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/name_hypothesis.h"

namespace research_vision {

class RecognitionResult {
 public:
  static constexpr int32_t kMaxDateDigits = 6;

  // Room for `max_positions` recognised positions of `num_classes` classes
  // (num_classes - 1 character classes per position; at least 2 classes).
  RecognitionResult(int32_t max_positions, int32_t num_classes);

  int32_t GetCount() const { return count_; }
  // Sets the count of positions, clamped to 0..max positions.
  void SetCount(int32_t count);
  int32_t max_positions() const { return max_positions_; }
  int32_t num_classes() const { return num_classes_; }
  int32_t* GetLabels() { return labels_.data(); }
  const int32_t* GetLabels() const { return labels_.data(); }
  int32_t* GetXPositions() { return xs_.data(); }
  int32_t* GetYPositions() { return ys_.data(); }
  const int32_t* GetXPositions() const { return xs_.data(); }
  const int32_t* GetYPositions() const { return ys_.data(); }
  // Confidence of character class k at position p at p * (num_classes - 1) + k.
  float* GetConfidences() { return confidences_.get(); }
  const float* GetConfidences() const { return confidences_.get(); }

  // Over the chosen labels; 0 when there are none.
  float GetMinDigitConfidence() const;
  float GetMeanDigitConfidence() const;

  // Date fields, set by the expiration-date recognizer.
  int32_t date_status = 0;
  std::string date_text;
  float date_confidence = 0;
  int32_t num_date_digits = 0;
  int32_t date_center_x = 0;  // pixels
  int32_t date_center_y = 0;  // pixels
  void SetDatePositions(int32_t scale_x, int32_t scale_y, const int32_t* xs, const int32_t* ys);
  void GetDatePositions(int32_t* xs, int32_t* ys) const;

  // Name fields, set by the cardholder-name recognizer.
  void SetNameHypothesis(const NameHypothesis& hypothesis) { name_ = hypothesis; }
  const NameHypothesis& name() const { return name_; }
  NameHypothesis* mutable_name() { return &name_; }
  float name_score = 0;
  // Empties the recognised name; decoding and name scores to the lowest float.
  void Reset();
  float GetMinCharConfidence() const;
  float GetMeanCharConfidence() const;

 private:
  int32_t DateDigits() const;

  int32_t count_ = 0;
  int32_t max_positions_;
  int32_t num_classes_;
  std::vector<int32_t> labels_;
  std::vector<int32_t> xs_;
  std::vector<int32_t> ys_;
  AlignedFloatArray confidences_;
  int32_t date_xs_[kMaxDateDigits] = {};
  int32_t date_ys_[kMaxDateDigits] = {};
  NameHypothesis name_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_RECOGNITION_RESULT_H_
