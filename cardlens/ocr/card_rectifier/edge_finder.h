// Candidate lines of one card edge inside a thin strip along a side of the
// guide rectangle: a ridge filter across the strip, a threshold and a Hough
// transform.
#ifndef CARDLENS_OCR_CARD_RECTIFIER_EDGE_FINDER_H_
#define CARDLENS_OCR_CARD_RECTIFIER_EDGE_FINDER_H_

#include <memory>
#include <vector>

#include "ocr/card_rectifier/geometry.h"
#include "ocr/card_rectifier/hough_transform.h"
#include "ocr/jni/mat.h"

namespace card_rectifier {

// Process-wide minimum coefficient of variation of a strip's Hough votes
// below which the strip has no candidate lines. Each strict detection sets it
// before running; it is 0 until the first one.
void SetMinHoughVariation(float value);
float MinHoughVariation();

// Filters `src` with a one-row or one-column kernel (size `kernel_rows` x
// `kernel_cols`) into `dst` of the same size: sum + 0.5, clamped to 0..255.
// Mirror mode 0 maps index -i to i, mode 1 maps -i to i - 1 (likewise at the
// far end). Other kernel shapes leave `dst` untouched.
void Convolve1D(const ByteMat& src, ByteMat* dst, const float* kernel, int kernel_rows,
                int kernel_cols, int mirror_mode);

class EdgeFinder {
 public:
  static constexpr int kMaxCandidates = 3;

  explicit EdgeFinder(const Rect& strip);
  virtual ~EdgeFinder() = default;

  // Candidate lines in image coordinates, strongest first. None when the
  // strip does not lie inside `image`, is nearly empty of edges or its votes
  // vary too little.
  void FindEdges(const ByteMat& image, std::vector<Line>* lines);

  const Rect& strip() const { return strip_; }
  // The thresholded edge map of the last FindEdges (strip-sized).
  const ByteMat& edge_map() const { return edge_map_; }

 private:
  // Box filter along the extended strip, crop by the margins (left, top),
  // ridge filter across into the edge map.
  void FilterStrip(int margin_l, int margin_t);

  Rect strip_;
  std::unique_ptr<HoughTransform> hough_;
  ByteMat edge_map_;
  ByteMat filtered_;
  ByteMat extended_;
  // Storage behind the three Mats.
  std::vector<unsigned char> edge_map_bytes_;
  std::vector<unsigned char> filtered_bytes_;
  std::vector<unsigned char> extended_bytes_;
};

}  // namespace card_rectifier

#endif  // CARDLENS_OCR_CARD_RECTIFIER_EDGE_FINDER_H_
