/*
 * Shrinks part of a gray image by area averaging in two separable passes. Taps turns the output
 * indices of one axis into runs of source indices with normalized weights. DownscaleRegion builds
 * one such table per axis, reduces the needed source rows along x into a float buffer, then blends
 * those rows along y into bytes. Keeping floats between the passes means rounding happens once, at
 * the end.
 */
#include "ocr/card_rectifier/downscale.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace card_rectifier {
namespace {

// Source indices and weights (summing to 1) of output indices first..last-1
// along one axis of `length` source pixels.
struct AxisTaps {
  std::vector<int> begin;  // per output index: offset into index/weight
  std::vector<int> index;
  std::vector<float> weight;
};

// With scale 2.5, index 1 covers 2.5..5: pixel 2 weighs 0.5, pixels 3 and 4 weigh 1, and after
// division by 2.5 they weigh 0.2, 0.4 and 0.4. An index wholly past the source gets an empty run,
// which DownscaleRegion writes as 0.
AxisTaps Taps(int first, int last, float scale, int length) {
  AxisTaps taps;
  for (int k = first; k < last; ++k) {
    taps.begin.push_back(static_cast<int>(taps.index.size()));
    const double a = std::max(0.0, static_cast<double>(k) * scale);
    const double b = std::min(static_cast<double>(length), (k + 1.0) * scale);
    const size_t start = taps.index.size();
    double total = 0;
    for (int i = static_cast<int>(std::floor(a)); i < b; ++i) {
      const double w = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
      if (w <= 0) continue;
      taps.index.push_back(i);
      taps.weight.push_back(static_cast<float>(w));
      total += w;
    }
    // Dividing by the covered length instead of the scale keeps a clipped last pixel at full
    // brightness.
    for (size_t t = start; t < taps.weight.size(); ++t) {
      taps.weight[t] = static_cast<float>(taps.weight[t] / total);
    }
  }
  // The closing entry lets begin[k + 1] end the run of the last index too.
  taps.begin.push_back(static_cast<int>(taps.index.size()));
  return taps;
}

}  // namespace

void DownscaleRegion(const ByteMat& source, float scale, int x0, int y0, int x1, int y1,
                     ByteMat* out) {
  if (x1 <= x0 || y1 <= y0 || source.rows <= 0 || source.cols <= 0) return;
  const AxisTaps across = Taps(x0, x1, scale, source.cols);
  const AxisTaps down = Taps(y0, y1, scale, source.rows);
  const int width = x1 - x0;
  // Source rows the region reads, reduced along x first.
  const int row_first = down.index.empty() ? 0 : down.index.front();
  // Indices are appended in ascending order, so the first and last entries bound the rows to
  // reduce.
  const int row_last = down.index.empty() ? 0 : down.index.back() + 1;
  std::vector<float> reduced(static_cast<size_t>(row_last - row_first) * width);
  for (int r = row_first; r < row_last; ++r) {
    const unsigned char* in = source.data + static_cast<size_t>(r) * source.cols;
    float* line = reduced.data() + static_cast<size_t>(r - row_first) * width;
    for (int k = 0; k < width; ++k) {
      float sum = 0;
      for (int t = across.begin[k]; t < across.begin[k + 1]; ++t) {
        sum += across.weight[t] * in[across.index[t]];
      }
      line[k] = sum;
    }
  }
  for (int r = y0; r < y1; ++r) {
    unsigned char* line = out->data + static_cast<size_t>(r) * out->cols + x0;
    const int row = r - y0;
    for (int k = 0; k < width; ++k) {
      float sum = 0;
      for (int t = down.begin[row]; t < down.begin[row + 1]; ++t) {
        sum += down.weight[t] * reduced[static_cast<size_t>(down.index[t] - row_first) * width + k];
      }
      line[k] = static_cast<unsigned char>(std::min(255.0f, sum + 0.5f));
    }
  }
}

}  // namespace card_rectifier
