/*
 * Finds straight line segments in a grey image and holds the image helpers around that search.
 * Detect optionally rescales the image, computes an edge direction per pixel, and grows regions of
 * similar direction from the strongest pixels first. A region becomes a rectangle, is tightened
 * until dense enough, and is kept if its alignment is too unlikely to be chance. The steps share
 * angles_, magnitudes_, used_bits_ and region_, so their order matters. Downsampling, blurring and
 * rescaling of segments stand apart and keep no state.
 */
#include "ocr/card_detector/line_segment_detector.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ocr/jni/log_sink.h"

namespace card_detector {
namespace {

// Lies outside the range of atan2f, so it cannot be mistaken for a real angle, and it can be
// compared exactly because it is assigned and not computed.
constexpr float kNotDefined = -1024.0f;
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kThreeHalvesPi = 4.71238898038468985769f;
constexpr float kLn10 = 2.30258509299404568402f;
// Relative tolerance of the NFA tail sum.
constexpr float kNfaTolerance = 0.1f;

float Distance(float x1, float y1, float x2, float y2) {
  return sqrtf((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

// Wraps the difference into (-pi, pi]. For a = 3 and b = -3 the raw 6 becomes about -0.28, the
// short way round the circle.
float AngleDiffSigned(float a, float b) {
  a -= b;
  while (a <= -kPi) a += kTwoPi;
  while (a > kPi) a -= kTwoPi;
  return a;
}

float AngleDiff(float a, float b) { return std::fabs(AngleDiffSigned(a, b)); }

// Needs x > 0, since the loop takes the logarithm of x itself at n = 0. ComputeNfa passes counts
// plus one, so its smallest argument is 1.
float LogGammaLanczos(float x) {
  static const float q[7] = {75122.6331530f, 80916.6278952f, 36308.2951477f, 8687.24529705f,
                             1168.92649479f, 83.8676043424f, 2.50662827511f};
  float a = (x + 0.5f) * logf(x + 5.5f) - (x + 5.5f);
  float b = 0.0f;
  for (int n = 0; n < 7; ++n) {
    a -= logf(x + static_cast<float>(n));
    b += q[n] * powf(x, static_cast<float>(n));
  }
  return a + logf(b);
}

float LogGammaWindschitl(float x) {
  return 0.918938533204673f + (x - 0.5f) * logf(x) - x +
         0.5f * x * logf(x * sinhf(1.0f / x) + 1.0f / (810.0f * powf(x, 6.0f)));
}

// Interpolated y at x on the segment (x1, y1)-(x2, y2); for a vertical
// segment the lower y.
float InterLow(float x, float x1, float y1, float x2, float y2) {
  // A point outside the segment's x range aborts, so callers must pick the edge that spans x and
  // pass its left end first. On (0, 0)-(4, 2), x = 1 gives 0.5.
  if (x1 > x2 || x < x1 || x > x2) {
    LsdError("inter_low: unsuitable input, 'x1>x2' or 'x<x1' or 'x>x2'.");
  }
  if (FloatEqual(x1, x2) && y1 < y2) return y1;
  if (FloatEqual(x1, x2) && y1 > y2) return y2;
  return y1 + (x - x1) * (y2 - y1) / (x2 - x1);
}

// Walks the integer pixels inside a rotated rectangle, column by column.
class RectIterator {
 public:
  // Turns the centre line and width into four vertices, offsetting both ends by half the width
  // along the normal (-dy, dx). The vertices are then renumbered by the line's direction so that
  // Next can use the same edge tests for every orientation.
  explicit RectIterator(const LineSegmentDetector::Rect& r) {
    const float half = r.width / 2.0f;
    float vx[4], vy[4];
    vx[0] = r.x1 - r.dy * half;
    vy[0] = r.y1 + r.dx * half;
    vx[1] = r.x2 - r.dy * half;
    vy[1] = r.y2 + r.dx * half;
    vx[2] = r.x2 + r.dy * half;
    vy[2] = r.y2 - r.dx * half;
    vx[3] = r.x1 + r.dy * half;
    vy[3] = r.y1 - r.dx * half;
    // Rotate so that vertex 0 is the leftmost, 1 the lowest-y side after it.
    int offset;
    if (r.x1 < r.x2 && r.y1 <= r.y2) {
      offset = 0;
    } else if (r.x1 >= r.x2 && r.y1 < r.y2) {
      offset = 1;
    } else if (r.x1 > r.x2 && r.y1 >= r.y2) {
      offset = 2;
    } else {
      offset = 3;
    }
    for (int n = 0; n < 4; ++n) {
      vx_[n] = vx[(offset + n) % 4];
      vy_[n] = vy[(offset + n) % 4];
    }
    // Starts one column early with an empty y range, so the call of Next below moves to the first
    // real pixel. A line (0, 0)-(10, 0) of width 2 starts at x = -1 and lands on (0, -1).
    x_ = static_cast<int>(ceilf(vx_[0])) - 1;
    y_ = static_cast<int>(ceilf(vy_[0]));
    ys_ = ye_ = -FLT_MAX;
    Next();
  }

  bool Done() const { return static_cast<float>(x_) > vx_[2]; }
  int x() const { return x_; }
  int y() const { return y_; }

  void Next() {
    if (!Done()) ++y_;
    // Loops, rather than stepping once, because a column can hold no integer y: a range of 1.2 to
    // 1.8 rounds up to 2, which is already past the end.
    while (static_cast<float>(y_) > ye_ && !Done()) {
      ++x_;
      if (Done()) break;
      const float x = static_cast<float>(x_);
      // The start of a column lies on the edges 0-3-2 and its end on 0-1-2. Vertices 3 and 1 are
      // where those two paths bend, so x is compared with them to choose the edge.
      if (x < vx_[3]) {
        ys_ = InterLow(x, vx_[0], vy_[0], vx_[3], vy_[3]);
      } else {
        ys_ = InterLow(x, vx_[3], vy_[3], vx_[2], vy_[2]);
      }
      if (x < vx_[1]) {
        ye_ = InterLow(x, vx_[0], vy_[0], vx_[1], vy_[1]);
      } else {
        ye_ = InterLow(x, vx_[1], vy_[1], vx_[2], vy_[2]);
      }
      y_ = static_cast<int>(ceilf(ys_));
    }
  }

 private:
  float vx_[4], vy_[4];
  float ys_, ye_;
  int x_, y_;
};

}  // namespace

// Ends the process and does not return, so code after a failed check may rely on the condition it
// tested.
void LsdError(const char* message) {
  std::fprintf(stderr, "Error: %s\n", message);
  std::abort();
}

// Relative comparison with a tolerance of about 1.2e-5 of the larger magnitude. The floor of
// FLT_MIN means a value counts as equal to 0 only when it is zero or deep in the denormal range.
bool FloatEqual(float a, float b) {
  if (a == b) return true;
  const float abs_diff = std::fabs(a - b);
  float m = std::max(std::fabs(a), std::fabs(b));
  if (m < FLT_MIN) m = FLT_MIN;
  return abs_diff / m <= 100.0f * FLT_EPSILON;
}

float LogGamma(float x) { return x > 15.0f ? LogGammaWindschitl(x) : LogGammaLanczos(x); }

// Returns -log10 of the number of tests times the chance that at least k of n pixels align when
// each does so with probability p. Larger results are less likely to be chance. With n = k = 20, p
// = 0.125 and log_nt = 10 the result is about 8.06.
float ComputeNfa(int n, int k, float p, float log_nt) {
  if (n < 0 || k < 0 || k > n || p <= 0.0f || p >= 1.0f) {
    LsdError("ComputeNfa: wrong n, k or probability values.");
  }
  // With k = 0 the tail probability is 1, whose logarithm is 0. With n == k the tail is the single
  // term p^n, so no sum is needed.
  if (n == 0 || k == 0) return -log_nt;
  if (n == k) return -log_nt - static_cast<float>(n) * log10f(p);
  const float p_term = p / (1.0f - p);
  // Natural logarithm of the first tail term, C(n, k) p^k (1-p)^(n-k). Working in logarithms
  // avoids factorials that would overflow a float.
  const float log1term = LogGamma(static_cast<float>(n) + 1.0f) -
                         LogGamma(static_cast<float>(k) + 1.0f) -
                         LogGamma(static_cast<float>(n - k) + 1.0f) +
                         static_cast<float>(k) * logf(p) +
                         static_cast<float>(n - k) * logf(1.0f - p);
  float term = expf(log1term);
  // The first term can underflow to 0 although its logarithm is still usable. Above the mean n * p
  // that term alone stands for the tail; at or below the mean the tail is taken as 1.
  if (FloatEqual(term, 0.0f)) {
    if (static_cast<float>(k) > static_cast<float>(n) * p) return -log1term / kLn10 - log_nt;
    return -log_nt;
  }
  float tail = term;
  // Derives each binomial term from the one before. For n = 4, k = 2, p = 0.5 the first term is
  // 6/16; i = 3 multiplies it by 2/3 to give 4/16, and i = 4 by 1/4 to give 1/16.
  for (int i = k + 1; i <= n; ++i) {
    const float bin_term = static_cast<float>(n - i + 1) / static_cast<float>(i);
    const float mult_term = bin_term * p_term;
    term *= mult_term;
    tail += term;
    if (bin_term < 1.0f) {
      // Bounds the n - i terms still to come by a geometric series with the current ratio, as
      // later ratios are smaller. The sum stops once that bound is small against the accuracy
      // wanted in the logarithm.
      const float err =
          term * ((1.0f - powf(mult_term, static_cast<float>(n - i + 1))) / (1.0f - mult_term) -
                  1.0f);
      if (err < kNfaTolerance * std::fabs(-log10f(tail) - log_nt) * tail) break;
    }
  }
  return -log10f(tail) - log_nt;
}

LineSegmentDetector::LineSegmentDetector(const LsdParams& params) : params_(params) {}

// One bit per pixel in raster order, 32 to a word. At width 10, pixel (3, 4) has index 43, which
// is bit 11 of word 1. Coordinates are not checked here, so callers clip them first.
bool LineSegmentDetector::Used(int x, int y) const {
  const unsigned i = static_cast<unsigned>(y * width_ + x);
  return (used_bits_[i >> 5] >> (i & 31)) & 1u;
}

void LineSegmentDetector::SetUsed(int x, int y, bool used) {
  const unsigned i = static_cast<unsigned>(y * width_ + x);
  if (used) {
    used_bits_[i >> 5] |= 1u << (i & 31);
  } else {
    used_bits_[i >> 5] &= ~(1u << (i & 31));
  }
}

// Takes differences over 2 x 2 blocks and stores the direction along the edge, not across it.
// Pixels at or below the threshold keep kNotDefined and are not listed as seeds. Also sets width_
// and height_, on which the other methods depend.
void LineSegmentDetector::ComputeGradientAngles(const FloatImage& image, float threshold) {
  if (image.width == 0 || image.height == 0 || image.data.size() != image.width * image.height) {
    LsdError("ComputeGradientAngles: Invalid image.");
  }
  width_ = static_cast<int>(image.width);
  height_ = static_cast<int>(image.height);
  const size_t n = image.data.size();
  angles_.assign(n, kNotDefined);
  magnitudes_.assign(n, 0.0f);
  sorted_pixels_.clear();
  const float* in = image.data.data();
  // The last row and column have no neighbour below or to the right, so they keep magnitude 0 and
  // an undefined angle.
  for (int y = 0; y + 1 < height_; ++y) {
    for (int x = 0; x + 1 < width_; ++x) {
      const int adr = y * width_ + x;
      const float com1 = in[adr + width_ + 1] - in[adr];
      const float com2 = in[adr + 1] - in[adr + width_];
      // gx is the right column minus the left, gy the lower row minus the upper. A step from 0 to
      // 100 between the columns gives gx = 200, gy = 0, norm 100 and an angle of pi/2, the
      // direction of a vertical edge.
      const float gx = com1 + com2;
      const float gy = com1 - com2;
      const float norm = sqrtf((gx * gx + gy * gy) * 0.25f);
      magnitudes_[adr] = norm;
      if (norm <= threshold) continue;
      angles_[adr] = atan2f(gx, -gy);
      sorted_pixels_.push_back({x, y});
    }
  }
  // Strongest gradients seed first; equal magnitudes keep raster order.
  SortByMagnitude();
}

void LineSegmentDetector::SortByMagnitude() {
  // A stable radix sort on the magnitudes' bits: listed magnitudes are
  // positive and finite, whose bit patterns order like their values, so this
  // is the order of a stable comparison sort, highest first, in linear time.
  const size_t n = sorted_pixels_.size();
  std::vector<uint32_t> keys(n), next_keys(n);
  std::vector<Pixel> next_pixels(n);
  for (size_t i = 0; i < n; ++i) {
    const Pixel& p = sorted_pixels_[i];
    uint32_t bits;
    std::memcpy(&bits, &magnitudes_[static_cast<size_t>(p.y) * width_ + p.x], sizeof(bits));
    keys[i] = ~bits;  // ascending keys: descending magnitudes
  }
  constexpr int kDigitBits = 11;
  constexpr uint32_t kDigits = 1u << kDigitBits;
  std::vector<size_t> starts(kDigits);
  // Three passes, at shifts 0, 11 and 22, sort from the lowest digit up; the last one covers the
  // remaining 10 bits.
  for (int shift = 0; shift < 32; shift += kDigitBits) {
    std::fill(starts.begin(), starts.end(), 0);
    for (size_t i = 0; i < n; ++i) ++starts[(keys[i] >> shift) & (kDigits - 1)];
    size_t total = 0;
    // Turns the counts into first positions: counts 2, 0, 3 become 0, 2, 2.
    for (size_t& start : starts) {
      const size_t count = start;
      start = total;
      total += count;
    }
    // Reading forwards keeps entries with equal digits in their previous order. Later passes rely
    // on that, and so does the raster order of equal magnitudes.
    for (size_t i = 0; i < n; ++i) {
      const size_t at = starts[(keys[i] >> shift) & (kDigits - 1)]++;
      next_keys[at] = keys[i];
      next_pixels[at] = sorted_pixels_[i];
    }
    keys.swap(next_keys);
    sorted_pixels_.swap(next_pixels);
  }
}

// Tells whether the pixel's edge direction lies within prec of theta. An undefined angle does not
// count as aligned, and a pixel outside the image aborts, so callers must clip first.
bool LineSegmentDetector::IsPointAligned(int x, int y, float theta, float prec) const {
  if (prec < 0.0f) LsdError("IsPointAligned: 'precision' must be positive.");
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    LsdError("IsPointAligned: (x,y) out of the image.");
  }
  const float a = Angle(x, y);
  if (a == kNotDefined) return false;
  float d = std::fabs(theta - a);
  // Handles directions on either side of the -pi/pi seam: theta = 3.1 and a = -3.1 differ by 6.2,
  // which becomes about 0.08.
  if (d > kThreeHalvesPi) d = std::fabs(d - kTwoPi);
  return d <= prec;
}

// Collects into region_ the connected pixels, diagonals included, whose direction fits the running
// mean. region_ doubles as the work queue, with the seed staying at index 0, where the refinement
// steps look for it. The seed needs a defined angle, and collected pixels stay marked as used
// after the return.
void LineSegmentDetector::GrowRegion(int x, int y, float prec, float* region_angle) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    LsdError("GrowRegion: (x,y) out of the image.");
  }
  if (angles_.empty()) LsdError("GrowRegion: invalid image 'angles'.");
  region_.clear();
  region_.push_back({x, y});
  float angle = Angle(x, y);
  float sum_dx = cosf(angle), sum_dy = sinf(angle);
  SetUsed(x, y, true);
  for (size_t i = 0; i < region_.size(); ++i) {
    // A copy, because push_back below can move the vector's storage.
    const Pixel seed = region_[i];
    for (int xx = seed.x - 1; xx <= seed.x + 1; ++xx) {
      for (int yy = seed.y - 1; yy <= seed.y + 1; ++yy) {
        if (xx < 0 || yy < 0 || xx >= width_ || yy >= height_) continue;
        if (Used(xx, yy) || !IsPointAligned(xx, yy, angle, prec)) continue;
        SetUsed(xx, yy, true);
        region_.push_back({xx, yy});
        const float a = Angle(xx, yy);
        // Averages unit vectors rather than angles, so directions near -pi and pi do not cancel.
        // The mean changes with every pixel added, which makes the result depend on the scan
        // order.
        sum_dx += cosf(a);
        sum_dy += sinf(a);
        angle = atan2f(sum_dy, sum_dx);
      }
    }
  }
  *region_angle = angle;
}

// Finds the long axis of the region from its second moments about (cx, cy), weighted by gradient
// magnitude: lambda is the smaller eigenvalue and theta the direction belonging to it. Needs at
// least two pixels.
float LineSegmentDetector::ComputeRegionAngle(float cx, float cy, float region_angle,
                                              float prec) const {
  if (region_.size() <= 1) LsdError("ComputeRegionAngle: region size <= 1.");
  if (prec < 0.0f) LsdError("ComputeRegionAngle: 'precision' must be positive.");
  float ixx = 0.0f, iyy = 0.0f, ixy = 0.0f;
  for (const Pixel& px : region_) {
    const float w = magnitudes_[px.y * width_ + px.x];
    const float dx = static_cast<float>(px.x) - cx;
    const float dy = static_cast<float>(px.y) - cy;
    ixx += dy * dy * w;
    iyy += dx * dx * w;
    ixy -= dx * dy * w;
  }
  const float lambda =
      0.5f * (ixx + iyy - sqrtf((ixx - iyy) * (ixx - iyy) + 4.0f * ixy * ixy));
  // Uses the matrix row with the larger diagonal entry, so atan2f is not left with two zeros. A
  // horizontal row of pixels has ixx = ixy = 0 and gets pi from the second form.
  float theta = std::fabs(ixx) > std::fabs(iyy) ? atan2f(lambda - ixx, ixy)
                                                : atan2f(ixy, lambda - iyy);
  // An axis has two opposite directions. If the one found disagrees with the region's own angle,
  // it is turned by half a circle, so that IsPointAligned compares like with like.
  if (AngleDiff(theta, region_angle) > prec) theta += kPi;
  return theta;
}

// Encloses region_ in a rectangle whose axis passes through the weighted centroid. Pixels are
// projected along the axis for the end points and across it for the width. prec and p are just
// stored for the later alignment test.
void LineSegmentDetector::RectFromRegion(float region_angle, float prec, float p,
                                         Rect* rect) const {
  if (rect == nullptr) LsdError("RectFromRegion: null rect.");
  float x = 0.0f, y = 0.0f, sum = 0.0f;
  for (const Pixel& px : region_) {
    const float w = magnitudes_[px.y * width_ + px.x];
    x += static_cast<float>(px.x) * w;
    y += static_cast<float>(px.y) * w;
    sum += w;
  }
  // Region pixels all have a gradient above the threshold, so sum > 0.
  x /= sum;
  y /= sum;
  const float theta = ComputeRegionAngle(x, y, region_angle, prec);
  const float dx = cosf(theta), dy = sinf(theta);
  float l_min = 0.0f, l_max = 0.0f, w_min = 0.0f, w_max = 0.0f;
  for (const Pixel& px : region_) {
    const float rx = static_cast<float>(px.x) - x;
    const float ry = static_cast<float>(px.y) - y;
    const float l = rx * dx + ry * dy;
    const float w = -rx * dy + ry * dx;
    l_max = std::max(l_max, l);
    l_min = std::min(l_min, l);
    w_max = std::max(w_max, w);
    w_min = std::min(w_min, w);
  }
  rect->x1 = x + l_min * dx;
  rect->y1 = y + l_min * dy;
  rect->x2 = x + l_max * dx;
  rect->y2 = y + l_max * dy;
  // A line one pixel thick has no extent across its axis; the minimum of 1 keeps its area, and so
  // the density computed from it, usable.
  rect->width = std::max(w_max - w_min, 1.0f);
  rect->x = x;
  rect->y = y;
  rect->theta = theta;
  rect->dx = dx;
  rect->dy = dy;
  rect->prec = prec;
  rect->p = p;
}

// Counts the pixels of the rectangle that lie inside the image and those aligned with its axis. A
// rectangle wholly outside counts 0 pixels and scores -log_nt.
float LineSegmentDetector::RectNfa(const Rect& rect, float log_nt) const {
  int points = 0, aligned = 0;
  for (RectIterator it(rect); !it.Done(); it.Next()) {
    if (it.x() < 0 || it.y() < 0 || it.x() >= width_ || it.y() >= height_) continue;
    ++points;
    if (IsPointAligned(it.x(), it.y(), rect.theta, rect.prec)) ++aligned;
  }
  return ComputeNfa(points, aligned, rect.p, log_nt);
}

// Varies the rectangle in five stages and stops after the first that lifts the score above
// logEpsilon. *rect changes only when a trial scores higher, so the returned score belongs to the
// rectangle left there.
float LineSegmentDetector::ImproveRect(Rect* rect, float log_nt, float logEpsilon) const {
  const float delta = 0.5f;
  const float half_delta = delta / 2.0f;
  const int trials = params_.refinementTrials;
  float log_nfa = RectNfa(*rect, log_nt);
  if (log_nfa > logEpsilon) return log_nfa;

  auto try_rect = [&](const Rect& r) {
    const float candidate = RectNfa(r, log_nt);
    if (candidate > log_nfa) {
      log_nfa = candidate;
      *rect = r;
    }
  };
  // Finer precision.
  Rect r = *rect;
  // p is the chance that a random direction falls within prec, hence prec = p * pi. Halving 0.125
  // gives 0.0625 and a tolerance of about 0.196 rad. r keeps shrinking even if a trial brings no
  // gain.
  for (int n = 0; n < trials; ++n) {
    r.p /= 2.0f;
    r.prec = r.p * kPi;
    try_rect(r);
  }
  if (log_nfa > logEpsilon) return log_nfa;
  // Narrower.
  r = *rect;
  for (int n = 0; n < trials; ++n) {
    // Keeps the width at 0.5 or more: a width of 1 is reduced once, to 0.5, and then left alone.
    if (r.width - delta >= 0.5f) {
      r.width -= delta;
      try_rect(r);
    }
  }
  if (log_nfa > logEpsilon) return log_nfa;
  // One side in.
  r = *rect;
  for (int n = 0; n < trials; ++n) {
    if (r.width - delta >= 0.5f) {
      // The axis moves 0.25 along the normal while the width drops by 0.5, so the side in that
      // direction stays put and the opposite side moves in by 0.5.
      r.x1 += -r.dy * half_delta;
      r.y1 += r.dx * half_delta;
      r.x2 += -r.dy * half_delta;
      r.y2 += r.dx * half_delta;
      r.width -= delta;
      try_rect(r);
    }
  }
  if (log_nfa > logEpsilon) return log_nfa;
  // The other side in.
  r = *rect;
  for (int n = 0; n < trials; ++n) {
    if (r.width - delta >= 0.5f) {
      r.x1 -= -r.dy * half_delta;
      r.y1 -= r.dx * half_delta;
      r.x2 -= -r.dy * half_delta;
      r.y2 -= r.dx * half_delta;
      r.width -= delta;
      try_rect(r);
    }
  }
  if (log_nfa > logEpsilon) return log_nfa;
  // Even finer precision.
  r = *rect;
  // Starts from the best rectangle so far, whose p may already have been halved in the first
  // stage.
  for (int n = 0; n < trials; ++n) {
    r.p /= 2.0f;
    r.prec = r.p * kPi;
    try_rect(r);
  }
  return log_nfa;
}

// Drops the pixels farthest from the seed until the rectangle is dense enough, refitting it after
// each cut. Returns false once fewer than two pixels are left. A radiusReductionFactor below 1 is
// what brings the loop to an end.
bool LineSegmentDetector::ReduceRegionSize(float region_angle, float prec, float p, Rect* rect) {
  if (rect == nullptr) LsdError("ReduceRegionSize: NULL pointer 'rect'.");
  if (prec < 0.0f) LsdError("ReduceRegionSize: 'precision' must be positive.");
  // Density is pixels per unit of rectangle area. Five pixels in a row span a length of 4 at width
  // 1, giving 1.25.
  float density = static_cast<float>(region_.size()) /
                  (Distance(rect->x1, rect->y1, rect->x2, rect->y2) * rect->width);
  if (density >= params_.densityThreshold) return true;
  const float xc = static_cast<float>(region_[0].x);
  const float yc = static_cast<float>(region_[0].y);
  float radius = std::max(Distance(xc, yc, rect->x1, rect->y1),
                          Distance(xc, yc, rect->x2, rect->y2));
  while (density < params_.densityThreshold) {
    radius *= params_.radiusReductionFactor;
    for (size_t i = 0; i < region_.size(); ++i) {
      if (Distance(xc, yc, static_cast<float>(region_[i].x), static_cast<float>(region_[i].y)) >
          radius) {
        // Released pixels become free for regions grown later. The seed is at distance 0, so it is
        // not removed and stays at index 0.
        SetUsed(region_[i].x, region_[i].y, false);
        region_[i] = region_.back();
        region_.pop_back();
        --i;  // look at the moved pixel too
      }
    }
    if (region_.size() < 2) return false;
    RectFromRegion(region_angle, prec, p, rect);
    density = static_cast<float>(region_.size()) /
              (Distance(rect->x1, rect->y1, rect->x2, rect->y2) * rect->width);
  }
  return true;
}

// Accepts a dense rectangle as it is; otherwise regrows the region from the same seed with a
// tolerance taken from the directions near it, and falls back on ReduceRegionSize if that is still
// too sparse. On false the caller drops the region.
bool LineSegmentDetector::RefineRect(float region_angle, float prec, float p, Rect* rect) {
  if (rect == nullptr) LsdError("RefineRect: NULL pointer 'rect'.");
  if (prec < 0.0f) LsdError("RefineRect: 'precision' must be positive.");
  float density = static_cast<float>(region_.size()) /
                  (Distance(rect->x1, rect->y1, rect->x2, rect->y2) * rect->width);
  if (density >= params_.densityThreshold) return true;

  const int xc = region_[0].x, yc = region_[0].y;
  const float seed_angle = Angle(xc, yc);
  float sum = 0.0f, sum_squares = 0.0f;
  int n = 0;
  for (const Pixel& px : region_) {
    // Every pixel must be unmarked before GrowRegion runs again, since it skips marked ones. Those
    // not collected again remain free.
    SetUsed(px.x, px.y, false);
    // The seed is at distance 0 and the width is at least 1, so n is at least 1 and the mean below
    // is defined.
    if (Distance(static_cast<float>(xc), static_cast<float>(yc), static_cast<float>(px.x),
                 static_cast<float>(px.y)) < rect->width) {
      const float d = AngleDiffSigned(Angle(px.x, px.y), seed_angle);
      sum += d;
      sum_squares += d * d;
      ++n;
    }
  }
  const float mean = sum / static_cast<float>(n);
  const float variance =
      (sum_squares - 2.0f * mean * sum) / static_cast<float>(n) + mean * mean;
  // Rounding can push a tiny variance below zero, where sqrtf would give NaN. Otherwise the
  // tolerance is two standard deviations: differences of 0 and 0.2 have variance 0.01 and give tau
  // = 0.2.
  if (variance < 0.0f) return false;
  const float tau = 2.0f * sqrtf(variance);

  float angle = region_angle;
  GrowRegion(xc, yc, tau, &angle);
  if (region_.size() < 2) return false;
  // The rectangle keeps the original prec and p, though the region was grown with tau; RectNfa
  // therefore tests with the original tolerance.
  RectFromRegion(angle, prec, p, rect);
  density = static_cast<float>(region_.size()) /
            (Distance(rect->x1, rect->y1, rect->x2, rect->y2) * rect->width);
  if (density < params_.densityThreshold) return ReduceRegionSize(angle, prec, p, rect);
  return true;
}

// Appends what it finds to segments without clearing it. An invalid image is logged and adds
// nothing, while a null vector aborts.
void LineSegmentDetector::Detect(const FloatImage& image, std::vector<LsdSegment>* segments) {
  if (segments == nullptr) LsdError("Null segments vector.");
  if (image.width == 0 || image.height == 0 ||
      image.data.size() != static_cast<size_t>(image.width) * image.height) {
    ocr_log::Log("invalid image input.");
    return;
  }
  const float prec = params_.angleTolerance * kPi / 180.0f;
  const float p = params_.angleTolerance / 180.0f;
  // Below this gradient, a grey-level error of the quantization size could turn the direction by
  // more than prec. A quantization of 2 at 22.5 degrees gives about 5.2.
  const float rho = params_.quantization / sinf(prec);

  const FloatImage* work = &image;
  if (params_.scale != 1.0f) {
    GaussianSampler(image, params_.scale, &scaled_);
    work = &scaled_;
  }
  ComputeGradientAngles(*work, rho);

  // Logarithm of the number of rectangles that could be tested. A 100 x 100 image with 5
  // refinement trials gives 10 + log10(11), about 11.04.
  const float log_nt = 2.5f * (log10f(static_cast<float>(work->width)) +
                               log10f(static_cast<float>(work->height))) +
                       log10f(2.0f * static_cast<float>(params_.refinementTrials) + 1.0f);
  // Regions with fewer pixels cannot reach a score of 0 at probability p even if fully aligned.
  // With log_nt = 11.04 and p = 0.125 the limit is 12.
  const size_t min_region_size = static_cast<size_t>(-log_nt / log10f(p));
  // Rounded up to whole words. Comes after ComputeGradientAngles, which sets the dimensions, and
  // before the first GrowRegion, which marks pixels.
  used_bits_.assign((static_cast<size_t>(width_) * height_ + 31) / 32, 0u);

  for (const Pixel& seed : sorted_pixels_) {
    if (Used(seed.x, seed.y) || Angle(seed.x, seed.y) == kNotDefined) continue;
    float region_angle;
    GrowRegion(seed.x, seed.y, prec, &region_angle);
    // Pixels of a rejected region stay marked, so they are not tried again as seeds. The second
    // test protects RectFromRegion, which aborts on a single pixel.
    if (region_.size() < min_region_size || region_.size() < 2) continue;
    Rect rect;
    RectFromRegion(region_angle, prec, p, &rect);
    if (!RefineRect(region_angle, prec, p, &rect)) continue;
    const float log_nfa = ImproveRect(&rect, log_nt, params_.logEpsilon);
    // Written as a negation so that a NaN score is rejected too.
    if (!(log_nfa > params_.logEpsilon)) continue;
    // Gradients were computed at the centre of 2 x 2 blocks.
    rect.x1 += 0.5f;
    rect.y1 += 0.5f;
    rect.x2 += 0.5f;
    rect.y2 += 0.5f;
    if (params_.scale != 1.0f) {
      // Returns to input coordinates after the half-pixel shift: x = 10 at scale 0.8 becomes 10.5
      // / 0.8 = 13.125. The probability and score have no scale and stay as they are.
      rect.x1 /= params_.scale;
      rect.y1 /= params_.scale;
      rect.x2 /= params_.scale;
      rect.y2 /= params_.scale;
      rect.width /= params_.scale;
    }
    segments->push_back({rect.x1, rect.y1, rect.x2, rect.y2, rect.width, rect.p, log_nfa});
  }
}

// Resamples by a Gaussian in two passes, first along x into aux and then along y into out. The
// blur widens as scale shrinks: 0.8 gives sigma 0.75 and a kernel of 7 samples. Output sizes round
// up, so a width of 101 becomes 81.
void GaussianSampler(const FloatImage& in, float scale, FloatImage* out) {
  if (in.width == 0 || in.height == 0 || in.data.size() != in.width * in.height ||
      !(scale > 0.0f)) {
    LsdError("gaussian_sampler: invalid image.");
  }
  if (out == nullptr) LsdError("Output image pointer was NULL.");
  const float sigma = 0.6f / scale;
  const int h = static_cast<int>(ceilf(2.2301536f / scale));
  const int n = 1 + 2 * h;
  const unsigned out_w = static_cast<unsigned>(ceilf(static_cast<float>(in.width) * scale));
  const unsigned out_h = static_cast<unsigned>(ceilf(static_cast<float>(in.height) * scale));
  std::vector<float> kernel(n);
  auto make_kernel = [&](float mean) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
      const float v = (static_cast<float>(i) - mean) / sigma;
      kernel[i] = expf(-0.5f * v * v);
      sum += kernel[i];
    }
    // Dividing by the sum keeps a uniform image at its own brightness.
    if (sum > 0.0f) {
      for (float& k : kernel) k /= sum;
    }
  };
  // Symmetric reflection of an index into 0..size-1.
  auto reflect = [](int j, int size) {
    // The edge pixel is repeated: for size 4, index -1 maps to 0, 4 to 3 and 5 to 2. The modulo
    // covers kernels that reach beyond a very small image more than once.
    const int period = 2 * size;
    j %= period;
    if (j < 0) j += period;
    if (j >= size) j = period - 1 - j;
    return j;
  };
  const int in_w = static_cast<int>(in.width), in_h = static_cast<int>(in.height);
  std::vector<float> aux(static_cast<size_t>(out_w) * in_h);
  for (unsigned x = 0; x < out_w; ++x) {
    const float xx = static_cast<float>(x) / scale;
    const int xc = static_cast<int>(lrintf(xx));
    // The source position is usually fractional, so the kernel is rebuilt around it for each
    // column. At scale 0.8, x = 1 falls on 1.25; the nearest pixel is 1 and the peak sits at h +
    // 0.25.
    make_kernel(static_cast<float>(h) + xx - static_cast<float>(xc));
    for (int y = 0; y < in_h; ++y) {
      float sum = 0.0f;
      for (int i = 0; i < n; ++i) {
        sum += in.data[y * in_w + reflect(xc - h + i, in_w)] * kernel[i];
      }
      aux[y * out_w + x] = sum;
    }
  }
  out->width = out_w;
  out->height = out_h;
  out->data.assign(static_cast<size_t>(out_w) * out_h, 0.0f);
  for (unsigned y = 0; y < out_h; ++y) {
    const float yy = static_cast<float>(y) / scale;
    const int yc = static_cast<int>(lrintf(yy));
    make_kernel(static_cast<float>(h) + yy - static_cast<float>(yc));
    for (unsigned x = 0; x < out_w; ++x) {
      float sum = 0.0f;
      for (int i = 0; i < n; ++i) {
        sum += aux[reflect(yc - h + i, in_h) * out_w + x] * kernel[i];
      }
      out->data[y * out_w + x] = sum;
    }
  }
}

// Averages factor x factor blocks of the source. The remainder is split between both sides and the
// crop start returned in offset_xy: a width of 643 at factor 4 gives 160 columns starting at 1. A
// factor larger than the source gives an empty image.
void DownsampleImage(int offset_xy[2], const GraySourceView& source, int factor,
                     FloatImage* out) {
  if (factor < 1) factor = 1;
  const int out_w = std::max(0, source.width) / factor;
  const int out_h = std::max(0, source.height) / factor;
  offset_xy[0] = (source.width - out_w * factor) / 2;
  offset_xy[1] = (source.height - out_h * factor) / 2;
  out->width = static_cast<unsigned>(out_w);
  out->height = static_cast<unsigned>(out_h);
  out->data.assign(static_cast<size_t>(out_w) * out_h, 0.0f);
  const float inverse = 1.0f / static_cast<float>(factor * factor);
  // Sums of up to 65 536 bytes are whole numbers below 2^24, which float
  // holds exactly in any order of addition: summed as integers, a row at a
  // time, they are the float sums pixel by pixel.
  std::vector<int32_t> sums(static_cast<size_t>(out_w));
  // At the limit, 256 * 256 pixels of 255 add up to 16 711 680, still below 2^24. Larger factors
  // take the float loop further down.
  const bool exact_in_integers = factor <= 256;
  for (int r = 0; r < out_h; ++r) {
    if (exact_in_integers) {
      std::fill(sums.begin(), sums.end(), 0);
      for (int i = 0; i < factor; ++i) {
        const uint8_t* row = source.pixels +
                             static_cast<long>(offset_xy[1] + r * factor + i) * source.row_stride +
                             static_cast<long>(offset_xy[0]) * source.col_stride;
        // The first two branches are shortcuts for adjacent pixels and build the same sums as the
        // general strided loop.
        if (source.col_stride == 1 && factor == 2) {
          for (int k = 0; k < out_w; ++k) sums[k] += row[2 * k] + row[2 * k + 1];
        } else if (source.col_stride == 1) {
          for (int k = 0; k < out_w; ++k) {
            const uint8_t* block = row + static_cast<long>(k) * factor;
            int32_t sum = 0;
            for (int j = 0; j < factor; ++j) sum += block[j];
            sums[k] += sum;
          }
        } else {
          for (int k = 0; k < out_w; ++k) {
            for (int j = 0; j < factor; ++j) {
              sums[k] += row[static_cast<long>(k * factor + j) * source.col_stride];
            }
          }
        }
      }
      for (int k = 0; k < out_w; ++k) {
        out->data[r * out_w + k] = static_cast<float>(sums[k]) * inverse;
      }
      continue;
    }
    for (int k = 0; k < out_w; ++k) {
      float sum = 0.0f;
      for (int i = 0; i < factor; ++i) {
        const uint8_t* row = source.pixels +
                             static_cast<long>(offset_xy[1] + r * factor + i) * source.row_stride;
        for (int j = 0; j < factor; ++j) {
          sum += row[static_cast<long>(offset_xy[0] + k * factor + j) * source.col_stride];
        }
      }
      out->data[r * out_w + k] = sum * inverse;
    }
  }
}

// Replaces each pixel by the mean of its window, reading the window's sum from an integral image
// so that the cost does not grow with window size. At the borders the mean covers just the part
// inside the image. Input is read in full before out is written, so both may be the same image.
void BoxBlur(const FloatImage& in, int window_width, int window_height, FloatImage* out) {
  window_width = std::max(1, window_width);
  window_height = std::max(1, window_height);
  const int w = static_cast<int>(in.width), h = static_cast<int>(in.height);
  // Integral image with a zero row and column in front.
  std::vector<float> integral(static_cast<size_t>(w + 1) * (h + 1), 0.0f);
  for (int r = 0; r < h; ++r) {
    float row_sum = 0.0f;
    for (int k = 0; k < w; ++k) {
      row_sum += in.data[r * w + k];
      // The entry at (r + 1, k + 1) is the sum over rows 0..r and columns 0..k; the zero border
      // spares the lookups a special case at the top and left.
      integral[(r + 1) * (w + 1) + k + 1] = integral[r * (w + 1) + k + 1] + row_sum;
    }
  }
  // An even window has its extra cell after the pixel: width 4 covers 1 before and 2 after, width
  // 5 covers 2 on both sides.
  const int before_x = (window_width - 1) / 2, after_x = window_width / 2;
  const int before_y = (window_height - 1) / 2, after_y = window_height / 2;
  std::vector<float> result(static_cast<size_t>(w) * h);
  const float inverse_area = 1.0f / static_cast<float>(window_width * window_height);
  // Columns whose window lies inside the image in x.
  const int inner_x0 = std::min(w, before_x), inner_x1 = std::max(inner_x0, w - after_x);
  for (int y = 0; y < h; ++y) {
    const int y0 = std::max(0, y - before_y), y1 = std::min(h - 1, y + after_y);
    if (y0 == y - before_y && y1 == y + after_y) {
      // The same four lookups as below, without the border tests.
      const float* low = integral.data() + static_cast<size_t>(y0) * (w + 1);
      const float* high = integral.data() + static_cast<size_t>(y1 + 1) * (w + 1);
      float* out_row = result.data() + static_cast<size_t>(y) * w;
      for (int x = inner_x0; x < inner_x1; ++x) {
        const int x0 = x - before_x, x1 = x + after_x;
        const float sum = high[x1 + 1] - low[x1 + 1] - high[x0] + low[x0];
        out_row[x] = sum * inverse_area;
      }
    }
    for (int x = 0; x < w; ++x) {
      if (y0 == y - before_y && y1 == y + after_y && x >= inner_x0 && x < inner_x1) {
        // Jumps over the columns already filled above; the loop's increment then lands on
        // inner_x1.
        x = inner_x1 - 1;
        continue;
      }
      const int x0 = std::max(0, x - before_x), x1 = std::min(w - 1, x + after_x);
      const float sum = integral[(y1 + 1) * (w + 1) + x1 + 1] - integral[y0 * (w + 1) + x1 + 1] -
                        integral[(y1 + 1) * (w + 1) + x0] + integral[y0 * (w + 1) + x0];
      const bool inside = x0 == x - before_x && x1 == x + after_x && y0 == y - before_y &&
                          y1 == y + after_y;
      // A clipped window divides by its own cell count. With width 5 at x = 0, columns 0 to 2
      // remain, so 3 columns are counted instead of 5.
      result[y * w + x] =
          inside ? sum * inverse_area
                 : sum / static_cast<float>((x1 - x0 + 1) * (y1 - y0 + 1));
    }
  }
  out->width = in.width;
  out->height = in.height;
  out->data.swap(result);
}

// Maps segments from a reduced image back to its source. End points are scaled and shifted, the
// width is only scaled, and the last two values stay. With factor 4 and offset 1, x = 10 becomes
// 41.
void RescaleSegments(float factor, float offset_x, float offset_y,
                     std::vector<LsdSegment>* segments) {
  for (LsdSegment& s : *segments) {
    s[0] = offset_x + s[0] * factor;
    s[1] = offset_y + s[1] * factor;
    s[2] = offset_x + s[2] * factor;
    s[3] = offset_y + s[3] * factor;
    s[4] *= factor;
  }
}

}  // namespace card_detector
