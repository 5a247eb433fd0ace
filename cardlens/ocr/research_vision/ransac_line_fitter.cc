/*
 * Finds up to num_best_lines_ lines through weighted 2-D points by random sampling. Find2DLine
 * clears the buffers, Search draws point pairs and ranks the lines through them by the summed
 * weight of their inliers, and Refit then replaces each kept line with a least-squares fit to its
 * inliers. The arrays inliers_, inlier_counts_, lines_ and scores_ are parallel, ordered by
 * falling score, and must be moved together.
 */
#include "ocr/research_vision/ransac_line_fitter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "ocr/research_vision/log_sink.h"
#include "ocr/research_vision/model_bundle.h"

namespace research_vision {

float FittedLine::EvaluateAt(int32_t x) const {
  return y0 + (y1 - y0) * ((static_cast<float>(x) - x0) / (x1 - x0));
}

// Writes (x, rounded y) pairs for x from 0 to n and returns how many were written. `out` needs
// room for n + 1 pairs. A vertical line gives 0, as EvaluateAt would divide by zero.
int32_t FittedLine::SamplePoints(int32_t* out, int32_t n, int32_t limit) const {
  if (n < 0 || x1 == x0) return 0;
  int32_t count = 0;
  for (int32_t x = 0; x <= n; ++x) {
    const double v = static_cast<double>(EvaluateAt(x)) + 0.5;
    // Truncation toward zero lands in 0..limit exactly for v in (-1, limit + 1);
    // a NaN fails the test and is never converted.
    if (!(v > -1.0 && v < static_cast<double>(limit) + 1.0)) continue;
    out[2 * count] = x;
    out[2 * count + 1] = static_cast<int32_t>(v);
    ++count;
  }
  return count;
}

RansacLineFitter::RansacLineFitter(const ModelBundle& bundle) {
  const ModelParams& p = bundle.params();
  thresh_inlier_ = p.thresh_inlier;
  thresh_x_dist_ = p.thresh_x_dist;
  thresh_line_generation_ = p.thresh_line_generation;
  // At least one slot must exist, because Search reads scores_[best - 1].
  num_best_lines_ = std::max(p.num_best_lines, 1);
  num_trials_min_ = p.num_trials_min;
  num_trials_max_ = p.num_trials_max;
  max_data_trials_ = p.max_data_trials;
  inliers_.resize(num_best_lines_);
  inlier_counts_.resize(num_best_lines_);
  lines_.resize(num_best_lines_);
  scores_.resize(num_best_lines_);
}

int RansacLineFitter::Find2DLine(const float* points, int32_t n, const float* weights) {
  points_ = points;
  weights_ = weights;
  num_points_ = n;
  const size_t room = static_cast<size_t>(std::max(n, 0));
  // Each list gets the same size as candidate_, since Search swaps their buffers and then writes
  // up to n indices into whichever one it holds.
  for (auto& list : inliers_) list.assign(room, 0);
  candidate_.assign(room, 0);
  std::fill(inlier_counts_.begin(), inlier_counts_.end(), 0);
  std::fill(scores_.begin(), scores_.end(), 0.0f);
  num_lines_ = 0;

  int result = 0;
  if (n < kSampleSize) {
    LogLine("too few points!");
  } else if (!Search() || num_lines_ == 0) {
    num_lines_ = 0;
    LogLine("no line detected!");
  } else {
    for (int32_t l = 0; l < num_lines_; ++l) Refit(l);
    result = 1;
  }
  // Swapping with an empty vector releases the memory, which clear() would keep.
  for (auto& list : inliers_) std::vector<int32_t>().swap(list);
  std::vector<int32_t>().swap(candidate_);
  return result;
}

bool RansacLineFitter::Search() {
  const int32_t n = num_points_;
  const int32_t best = num_best_lines_;
  int32_t accepted = 0;
  int32_t trials = 0;
  // Counts lines that entered the ranking, not trials; num_trials_max_ bounds the work when few
  // do.
  while (accepted < num_trials_min_ && trials < num_trials_max_) {
    ++trials;
    int32_t a = 0, b = 0;
    for (int32_t draws = 1;; ++draws) {
      a = static_cast<int32_t>(lrand48() % n);
      // Drawing from n - 1 values and stepping over a gives two distinct indices. With n = 5 and a
      // = 2, draws 0, 1, 2, 3 become 0, 1, 3, 4.
      b = static_cast<int32_t>(lrand48() % (n - 1));
      if (b >= a) ++b;
      const float spread = std::fabs(X(a) - X(b)) + std::fabs(Y(a) - Y(b));
      if (!(spread < thresh_line_generation_)) break;
      // Giving up here makes Find2DLine report no line, even if earlier trials had ranked some.
      if (draws >= max_data_trials_) return false;
    }

    // Inliers of the line through a and b, in index order.
    const float xa = X(a), ya = Y(a), xb = X(b), yb = Y(b);
    const float dx = xa - xb, dy = ya - yb;
    const float inverse = 1.0f / (dx * dx + dy * dy);
    int32_t count = 0;
    float score = 0.0f;
    for (int32_t q = 0; q < n; ++q) {
      // t places the foot of the perpendicular from point q: 0 at b, 1 at a. For a = (4, 0), b =
      // (0, 0) and q = (1, 3), t is 0.25, the foot is (1, 0) and the distance 3.
      const float t = ((xb - X(q)) * (xb - xa) + (yb - Y(q)) * (yb - ya)) * inverse;
      const float px = t * xa + (1.0f - t) * xb - X(q);
      const float py = t * ya + (1.0f - t) * yb - Y(q);
      if (std::sqrt(px * px + py * py) < thresh_inlier_) {
        candidate_[count++] = q;
        score += weights_[q];
      }
    }
    // Of two neighbouring inliers closer than thresh_x_dist, keep the more
    // confident one.
    for (int32_t i = 0; i + 1 < count; ++i) {
      const int32_t earlier = candidate_[i], later = candidate_[i + 1];
      if (X(earlier) - X(later) < thresh_x_dist_) {
        const int32_t drop = weights_[earlier] <= weights_[later] ? i : i + 1;
        score -= weights_[candidate_[drop]];
        std::copy(candidate_.begin() + drop + 1, candidate_.begin() + count,
                  candidate_.begin() + drop);
        --count;
      }
    }

    // Must at least equal the lowest kept score, which also guarantees that the search for `place`
    // below ends inside the array. A NaN score is rejected.
    if (!(score >= scores_[best - 1])) continue;
    int32_t place = 0;
    while (scores_[place] > score) ++place;
    if (scores_[place] == score && inlier_counts_[place] == count &&
        std::equal(candidate_.begin(), candidate_.begin() + count, inliers_[place].begin())) {
      continue;
    }
    // Shifts lower entries down one place. The list that falls off the end travels up to `place`,
    // and the swap after the loop makes it the next candidate_ buffer without allocating.
    for (int32_t q = best - 1; q > place; --q) {
      std::swap(inliers_[q], inliers_[q - 1]);
      inlier_counts_[q] = inlier_counts_[q - 1];
      lines_[q] = lines_[q - 1];
      scores_[q] = scores_[q - 1];
    }
    std::swap(inliers_[place], candidate_);
    inlier_counts_[place] = count;
    scores_[place] = score;
    FittedLine line;
    line.x0 = xa;
    line.y0 = ya;
    line.x1 = xb;
    line.y1 = yb;
    lines_[place] = line;
    ++accepted;
  }
  num_lines_ = 0;
  while (num_lines_ < best && scores_[num_lines_] > 0.0f) ++num_lines_;
  return true;
}

// Minimises perpendicular distances, not vertical ones, so steep lines fit as well as flat ones.
// The line passes through the mean of the inliers, along the direction of their largest spread.
void RansacLineFitter::Refit(int32_t l) {
  const int32_t count = inlier_counts_[l];
  const std::vector<int32_t>& inliers = inliers_[l];
  FittedLine& line = lines_[l];
  if (count == 0) {
    line.x0 = 0;
    line.y0 = 0;
    line.x1 = 1;
    line.y1 = 0;
    return;
  }
  float sum_x = 0, sum_y = 0;
  for (int32_t i = 0; i < count; ++i) {
    sum_x += X(inliers[i]);
    sum_y += Y(inliers[i]);
  }
  const float mx = sum_x / static_cast<float>(count);
  const float my = sum_y / static_cast<float>(count);
  float sxx = 0, sxy = 0, syy = 0;
  for (int32_t i = 0; i < count; ++i) {
    const float ex = X(inliers[i]) - mx, ey = Y(inliers[i]) - my;
    sxx += ex * ex;
    sxy += ex * ey;
    syy += ey * ey;
  }
  float direction_x = 1.0f, direction_y = 0.0f;
  if (syy != 0.0f) {
    const float h = (sxx + syy) / 2;
    // The radicand equals Sxy^2 + ((Sxx - Syy) / 2)^2, never negative but
    // for rounding.
    const float r = std::sqrt(std::max(sxy * sxy - sxx * syy + h * h, 0.0f));
    // h + r is the larger eigenvalue of the scatter matrix, and (sxy, denominator) its
    // eigenvector, scaled below to a y step of 1. Points (0, 0), (1, 1), (2, 2) give all sums 2, h
    // = 2, r = 2 and direction (1, 1).
    const float denominator = h - sxx + r;
    // A zero denominator means Sxy = 0 and Sxx >= Syy: the spread runs along x.
    if (denominator != 0.0f) {
      direction_x = sxy / denominator;
      direction_y = 1.0f;
    }
  }
  line.x0 = mx;
  line.y0 = my;
  line.x1 = mx + direction_x;
  line.y1 = my + direction_y;
}

}  // namespace research_vision
