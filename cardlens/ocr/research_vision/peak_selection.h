// Ranking and peak picking over 1-D profiles: the row profile of the name
// field, the foreground along a text line, the class values of a position.
#ifndef CARDLENS_OCR_RESEARCH_VISION_PEAK_SELECTION_H_
#define CARDLENS_OCR_RESEARCH_VISION_PEAK_SELECTION_H_

#include <cstdint>
#include <vector>

namespace research_vision {

// Indices of `values`, highest value first; equal values keep increasing
// index order (NaNs are placed as the stable ordering leaves them).
std::vector<int32_t> ArgSortDescending(const std::vector<float>& values);

// Indices i in 0..n-2, increasing, with values[i] >= threshold and no larger
// value in [max(i - w/2, 0), min(n - 1, i + w/2 + 1)). The last value is
// never a peak and never suppresses another; fewer than 2 values give none.
std::vector<int32_t> SuppressNonMaxima(const std::vector<float>& values, int32_t window_width,
                                       float threshold);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_PEAK_SELECTION_H_
