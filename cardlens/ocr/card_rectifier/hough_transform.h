// Line Hough transform of one edge strip, with angles restricted to lines
// that run nearly along the strip.
#ifndef CARDLENS_OCR_CARD_RECTIFIER_HOUGH_TRANSFORM_H_
#define CARDLENS_OCR_CARD_RECTIFIER_HOUGH_TRANSFORM_H_

#include <cstdint>
#include <vector>

#include "ocr/card_rectifier/geometry.h"
#include "ocr/jni/mat.h"

namespace card_rectifier {

class HoughTransform {
 public:
  // Distance step (pixels) and angle step (radians) of the accumulator.
  static constexpr float kDistanceStep = 0.9f;
  static constexpr float kAngleStep = 0.013f;
  // Peaks reaching this share of the strongest one are kept.
  static constexpr float kPeakShare = 0.95f;

  HoughTransform(int width, int height);
  virtual ~HoughTransform() = default;

  // Clears the accumulator and votes for every non-zero pixel of the
  // strip-sized edge map.
  void Vote(const ByteMat& edges);
  // Standard deviation over mean of all bins (NaN without votes).
  float CoefficientOfVariation() const;
  // Lines of the strongest peaks, strip coordinates, strongest first (equal
  // votes in bin order).
  void FindPeaks(std::vector<Line>* lines) const;

  int distance_bins() const { return distance_bins_; }
  int angle_bins() const { return angle_bins_; }
  int votes(int r, int t) const { return accumulator_[r * angle_bins_ + t]; }

 private:
  int rows_;
  int cols_;
  bool vertical_;
  int distance_bins_;  // R
  int angle_bins_;     // T
  // Invariant: accumulator_.size() == R * T; tables hold T values.
  std::vector<uint16_t> accumulator_;
  std::vector<float> sin_table_;  // sin(angle_t) / 0.9
  std::vector<float> cos_table_;  // cos(angle_t) / 0.9
};

}  // namespace card_rectifier

#endif  // CARDLENS_OCR_CARD_RECTIFIER_HOUGH_TRANSFORM_H_
