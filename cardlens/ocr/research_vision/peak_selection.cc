/*
 * Ranks the values of a 1-D profile and picks its local peaks, returning indices and leaving the
 * input unchanged.
 */
#include "ocr/research_vision/peak_selection.h"

#include <algorithm>
#include <numeric>

namespace research_vision {

std::vector<int32_t> ArgSortDescending(const std::vector<float>& values) {
  std::vector<int32_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  // A stable merge keeps ties in index order and stays in bounds even when a
  // NaN breaks the ordering.
  std::stable_sort(order.begin(), order.end(),
                   [&values](int32_t a, int32_t b) { return values[a] > values[b]; });
  return order;
}

std::vector<int32_t> SuppressNonMaxima(const std::vector<float>& values, int32_t window_width,
                                       float threshold) {
  std::vector<int32_t> peaks;
  const int32_t n = static_cast<int32_t>(values.size());
  if (n < 2) return peaks;
  const int32_t half = window_width / 2;
  for (int32_t i = 0; i + 1 < n; ++i) {
    // Written as a negation so that a NaN is skipped too.
    if (!(values[i] >= threshold)) continue;
    const int32_t begin = std::max(i - half, 0);
    // For n = 10, i = 4 and width 5, half is 2 and the window covers indices 2 to 6; width 4 gives
    // the same window.
    const int32_t end = std::min(n - 1, i + half + 1);
    bool peak = true;
    // Only a strictly larger value suppresses, so equal neighbours can both be peaks.
    for (int32_t j = begin; j < end && peak; ++j) peak = !(values[j] > values[i]);
    if (peak) peaks.push_back(i);
  }
  return peaks;
}

}  // namespace research_vision
