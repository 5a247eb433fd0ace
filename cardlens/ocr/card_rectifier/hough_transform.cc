/*
 * Votes for straight lines through the non-zero pixels of a strip and reads back the strongest.
 * The constructor fixes the accumulator size and angle tables, Vote fills the accumulator, and
 * CoefficientOfVariation and FindPeaks read it. Bin (r, t) sits at r * angle_bins_ + t, with
 * distances measured from the strip centre. FindPeaks undoes the centring and angle convention of
 * Vote, so the two must change together.
 */
#include "ocr/card_rectifier/hough_transform.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace card_rectifier {

HoughTransform::HoughTransform(int width, int height)
    : rows_(height), cols_(width), vertical_(height > width) {
  const int s = std::max(0, std::min(width, height));
  const int l = std::max(width, height);
  distance_bins_ = static_cast<int>(lroundf(static_cast<float>(s) / kDistanceStep));
  // The strip's diagonal sets the largest tilt. A 200 x 20 strip gets 22 distance bins and k = 8,
  // so 17 angles within about 0.1 radians of the long axis; the odd count puts the untilted angle
  // in the middle bin.
  const int k =
      l > 0 ? static_cast<int>(lroundf(atanf(static_cast<float>(s) / l) / kAngleStep)) : 0;
  angle_bins_ = 2 * k + 1;
  accumulator_.assign(static_cast<size_t>(distance_bins_) * angle_bins_, 0);
  const float inverse_step = 1.0f / kDistanceStep;
  for (int t = 0; t < angle_bins_; ++t) {
    const float angle = (static_cast<float>(M_PI / 2) - kAngleStep * k) + kAngleStep * t;
    sin_table_.push_back(sinf(angle) * inverse_step);
    cos_table_.push_back(cosf(angle) * inverse_step);
  }
}

void HoughTransform::Vote(const ByteMat& edges) {
  std::fill(accumulator_.begin(), accumulator_.end(), 0);
  const int half_r = distance_bins_ / 2;
  for (int i = 0; i < rows_ && i < edges.rows; ++i) {
    for (int j = 0; j < cols_ && j < edges.cols; ++j) {
      if (edges.data[i * edges.cols + j] == 0) continue;
      const int xc = j - cols_ / 2;
      const int yc = i - rows_ / 2;
      for (int t = 0; t < angle_bins_; ++t) {
        float f, g;
        // For a tall strip the tables are used as if the angle were turned by pi/2, which is why
        // FindPeaks starts from pi instead of pi/2.
        if (vertical_) {
          f = static_cast<float>(-xc) * sin_table_[t];
          g = cos_table_[t];
        } else {
          f = cos_table_[t] * static_cast<float>(xc);
          g = sin_table_[t];
        }
        // Adding half_r makes signed distances usable as indices. With 22 bins, a pixel 9 rows
        // below the centre lands in bin 11 + 10 = 21 at the middle angle.
        const long r = lroundf(static_cast<float>(half_r) + f + g * static_cast<float>(yc));
        if (r >= 0 && r < distance_bins_) {
          uint16_t& bin = accumulator_[r * angle_bins_ + t];
          // A strip of more than 65535 pixels on one line saturates.
          if (bin < std::numeric_limits<uint16_t>::max()) ++bin;
        }
      }
    }
  }
}

float HoughTransform::CoefficientOfVariation() const {
  double sum = 0.0, sum_squares = 0.0;
  for (uint16_t v : accumulator_) {
    sum += v;
    sum_squares += static_cast<double>(v) * v;
  }
  const double n = static_cast<double>(accumulator_.size());
  const double mean = sum / n;
  // Votes gathered in a few bins raise this value; an even spread brings it towards 0.
  return static_cast<float>(std::sqrt(sum_squares / n - mean * mean) / mean);
}

void HoughTransform::FindPeaks(std::vector<Line>* lines) const {
  lines->clear();
  std::vector<int> bins;
  for (size_t i = 0; i < accumulator_.size(); ++i) {
    if (accumulator_[i] > 0) bins.push_back(static_cast<int>(i));
  }
  std::stable_sort(bins.begin(), bins.end(),
                   [this](int a, int b) { return accumulator_[a] > accumulator_[b]; });
  if (bins.empty()) return;
  const float floor_votes = kPeakShare * accumulator_[bins[0]];
  const float base = static_cast<float>(vertical_ ? M_PI : M_PI / 2);
  for (int bin : bins) {
    // The bins are sorted, so the first weak one ends the loop. If the best has 100 votes, 95
    // still passes and 94 does not. Neighbouring bins are not merged, so several results may
    // describe nearly the same line.
    if (static_cast<float>(accumulator_[bin]) < floor_votes) break;
    const int r = bin / angle_bins_;
    const int t = bin % angle_bins_;
    const float rho = static_cast<float>(r - distance_bins_ / 2) * kDistanceStep;
    const float angle = base + kAngleStep * static_cast<float>(t - angle_bins_ / 2);
    lines->push_back(TranslateLine(LineFromPolar(rho, angle), 0.5f * static_cast<float>(cols_),
                                   0.5f * static_cast<float>(rows_)));
  }
}

}  // namespace card_rectifier
