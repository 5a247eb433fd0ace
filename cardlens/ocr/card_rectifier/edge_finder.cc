/*
 * Finds candidate lines for one card edge in a thin strip of an image. FindEdges copies the strip
 * with up to 5 extra pixels at both ends of its long axis, and FilterStrip smooths along the strip
 * and runs a ridge kernel across it into edge_map_. A histogram threshold then zeroes the weak
 * responses and HoughTransform votes on the rest. Vote has to come before CoefficientOfVariation
 * and FindPeaks, which read the accumulator it fills. The buffers are members reused between
 * calls, so one instance cannot serve two calls at the same time.
 */
#include "ocr/card_rectifier/edge_finder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "ocr/jni/log_sink.h"

namespace card_rectifier {
namespace {

// Fraction of strip pixels below the edge threshold.
constexpr double kEdgePercentile = 0.9;
// A strip with more than this share of near-zero edge values is not searched.
constexpr double kMaxNearZeroShare = 0.966;
constexpr int kNearZero = 6;
// Box filter length along the strip; half of it is the wanted margin.
constexpr int kBoxLength = 11;
constexpr int kRidgeHalfLength = 3;
constexpr float kRidgeGrowth = 1.5f;
constexpr float kRidgeGain = 2.2f;

// Read and written without a lock by design: concurrent strict detections
// with different values may see each other's value. Relaxed atomic access
// keeps that a race of values only.
std::atomic<float> g_min_hough_variation{0.0f};

// With n = 5 and mode 0, index -2 becomes 2 and index 6 becomes 2, so the border pixel is not
// repeated. Mode 1 repeats it: -2 becomes 1 and 6 becomes 3.
int Mirror(int index, int n, int mode) {
  if (index < 0) index = mode == 0 ? -index : -index - 1;
  if (index > n - 1) index = mode == 0 ? 2 * (n - 1) - index : 2 * n - 1 - index;
  // Kernels longer than the image would mirror past the far side.
  return std::min(std::max(index, 0), n - 1);
}

unsigned char ToByte(float value) {
  value += 0.5f;
  // The negated test also catches NaN. Both range checks must precede the cast, because converting
  // an out-of-range float to unsigned char is undefined.
  if (!(value > 0.0f)) return 0;
  if (value > 255.0f) return 255;
  return static_cast<unsigned char>(value);
}

// Ridge kernel of 7 taps: weights 1, 1.5, 2.25 away from the centre, the
// centre minus their sum, all scaled by the gain over that sum.
void RidgeKernel(float kernel[2 * kRidgeHalfLength + 1]) {
  float weight = 1.0f, sum = 0.0f;
  for (int i = 1; i <= kRidgeHalfLength; ++i) {
    kernel[kRidgeHalfLength + i] = weight;
    kernel[kRidgeHalfLength - i] = weight;
    sum += 2 * weight;
    weight *= kRidgeGrowth;
  }
  // The weights sum to 9.5, so after the gain the centre is -2.2 and the taps beside it are about
  // 0.23, 0.35 and 0.52. The taps add up to zero, so a flat area gives 0. A line darker than its
  // surroundings gives a positive response, while a brighter one goes negative and ToByte clamps
  // it to 0.
  kernel[kRidgeHalfLength] = -sum;
  const float gain = kRidgeGain * (1.0f / sum);
  for (int i = 0; i < 2 * kRidgeHalfLength + 1; ++i) kernel[i] *= gain;
}

// The Mat is a view into `bytes`, which must outlive it. The pointer is taken after assign because
// assign may reallocate.
void Resize(ByteMat* mat, std::vector<unsigned char>* bytes, int rows, int cols) {
  bytes->assign(static_cast<size_t>(rows) * cols, 0);
  mat->rows = rows;
  mat->cols = cols;
  mat->data = bytes->data();
}

}  // namespace

void SetMinHoughVariation(float value) {
  g_min_hough_variation.store(value, std::memory_order_relaxed);
}

float MinHoughVariation() { return g_min_hough_variation.load(std::memory_order_relaxed); }

// `dst` needs its own storage of the same size: writing in place would feed already filtered
// pixels into later sums. A 1 x 1 kernel takes the row branch.
void Convolve1D(const ByteMat& src, ByteMat* dst, const float* kernel, int kernel_rows,
                int kernel_cols, int mirror_mode) {
  const int rows = src.rows, cols = src.cols;
  if (kernel_rows == 1) {
    const int half = kernel_cols / 2;
    for (int r = 0; r < rows; ++r) {
      const unsigned char* in = src.data + static_cast<size_t>(r) * cols;
      unsigned char* out = dst->data + static_cast<size_t>(r) * cols;
      for (int c = 0; c < cols; ++c) {
        float sum = 0.0f;
        for (int t = 0; t < kernel_cols; ++t) {
          sum += kernel[t] * in[Mirror(c + t - half, cols, mirror_mode)];
        }
        out[c] = ToByte(sum);
      }
    }
  } else if (kernel_cols == 1) {
    const int half = kernel_rows / 2;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // This branch sums in double and the row branch in float, so changing either type can
        // shift a result that lies close to a rounding step.
        double sum = 0.0;
        for (int t = 0; t < kernel_rows; ++t) {
          const int rr = Mirror(r + t - half, rows, mirror_mode);
          sum += kernel[t] * src.data[static_cast<size_t>(rr) * cols + c];
        }
        dst->data[static_cast<size_t>(r) * cols + c] = ToByte(static_cast<float>(sum));
      }
    }
  }
}

EdgeFinder::EdgeFinder(const Rect& strip)
    : strip_(strip), hough_(new HoughTransform(strip.width, strip.height)) {
  // The edge map gets its size here and FilterStrip relies on it. Clamping to 0 keeps a negative
  // size from turning into a huge allocation.
  Resize(&edge_map_, &edge_map_bytes_, std::max(0, strip.height), std::max(0, strip.width));
}

// Expects extended_ to hold the strip plus the given margins, as FindEdges leaves it.
void EdgeFinder::FilterStrip(int margin_l, int margin_t) {
  const bool horizontal = strip_.width > strip_.height;
  float box[kBoxLength];
  for (float& tap : box) tap = static_cast<float>(1.0 / kBoxLength);
  ByteMat boxed = extended_;
  std::vector<unsigned char> boxed_bytes(extended_bytes_.size());
  // The copy above supplies the size; the pointer must be redirected before filtering, or the
  // output would overwrite extended_.
  boxed.data = boxed_bytes.data();
  if (horizontal) {
    Convolve1D(extended_, &boxed, box, 1, kBoxLength, 0);
  } else {
    Convolve1D(extended_, &boxed, box, kBoxLength, 1, 0);
  }
  Resize(&filtered_, &filtered_bytes_, strip_.height, strip_.width);
  for (int r = 0; r < strip_.height; ++r) {
    // The 11-tap box reaches 5 pixels to either side, so with full margins of 5 the pixels kept
    // here were averaged from real image data. With a shorter margin the outermost ones include
    // mirrored pixels.
    std::memcpy(filtered_.data + static_cast<size_t>(r) * strip_.width,
                boxed.data + static_cast<size_t>(r + margin_t) * boxed.cols + margin_l,
                strip_.width);
  }
  float ridge[2 * kRidgeHalfLength + 1];
  RidgeKernel(ridge);
  if (horizontal) {
    Convolve1D(filtered_, &edge_map_, ridge, 2 * kRidgeHalfLength + 1, 1, 1);
  } else {
    Convolve1D(filtered_, &edge_map_, ridge, 1, 2 * kRidgeHalfLength + 1, 1);
  }
}

void EdgeFinder::FindEdges(const ByteMat& image, std::vector<Line>* lines) {
  // Clearing first means that the early returns below leave an empty list.
  lines->clear();
  const int x = strip_.x, y = strip_.y, w = strip_.width, h = strip_.height;
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > image.cols || y + h > image.rows ||
      image.data == nullptr) {
    ocr_log::Log("Edge strip (%d,%d %dx%d) does not lie inside the %dx%d image.", x, y, w, h,
                 image.cols, image.rows);
    return;
  }
  const bool horizontal = w > h;
  const int wanted = kBoxLength / 2;
  int l = 0, r = 0, t = 0, b = 0;
  if (horizontal) {
    l = x;
    r = image.cols - x - w;
  } else {
    t = y;
    b = image.rows - y - h;
  }
  // A short margin is logged but does not stop the search; the margins are cut to what the image
  // has, and the filter mirrors the rest.
  if ((horizontal && (l < wanted || r < wanted)) || (!horizontal && (t < wanted || b < wanted))) {
    ocr_log::Log("border doesn't fully fit - need %d, have %d,%d,%d,%d on l,r,t,b and horiz=%s",
                 wanted, l, r, t, b, horizontal ? "true" : "false");
  }
  l = std::min(l, wanted);
  r = std::min(r, wanted);
  t = std::min(t, wanted);
  b = std::min(b, wanted);
  ocr_log::Log("using: border=%d border_l=%d border_r=%d border_t=%d border_b=%d", wanted, l, r,
               t, b);

  const int ext_rows = h + t + b, ext_cols = w + l + r;
  Resize(&extended_, &extended_bytes_, ext_rows, ext_cols);
  for (int row = 0; row < ext_rows; ++row) {
    // Since the margins were limited to the available pixels, the source row and column stay
    // inside the image.
    std::memcpy(extended_.data + static_cast<size_t>(row) * ext_cols,
                image.data + static_cast<size_t>(y - t + row) * image.cols + (x - l), ext_cols);
  }
  FilterStrip(l, t);

  const int pixels = w * h;
  int near_zero = 0;
  int histogram[256] = {0};
  for (int i = 0; i < pixels; ++i) {
    const unsigned char v = edge_map_.data[i];
    ++histogram[v];
    if (v <= kNearZero) ++near_zero;
  }
  if (near_zero > kMaxNearZeroShare * pixels) return;

  const int limit = static_cast<int>(kEdgePercentile * pixels);
  int threshold = 0, cumulative = 0;
  for (int v = 0; v < 256; ++v) {
    cumulative += histogram[v];
    // Picks the smallest value whose cumulative count passes the limit. For 1000 pixels the limit
    // is 900, so at most 900 pixels lie below the threshold and at least 100 keep their value,
    // ties included.
    if (cumulative > limit) {
      threshold = v;
      break;
    }
  }
  for (int i = 0; i < pixels; ++i) {
    if (edge_map_.data[i] < threshold) edge_map_.data[i] = 0;
  }

  hough_->Vote(edge_map_);
  const float variation = hough_->CoefficientOfVariation();
  // Written as a negated comparison so that the NaN of an edge map without votes is rejected too,
  // even when the minimum is 0.
  if (!(variation >= MinHoughVariation())) return;

  std::vector<Line> peaks;
  hough_->FindPeaks(&peaks);
  for (size_t i = 0; i < peaks.size() && i < static_cast<size_t>(kMaxCandidates); ++i) {
    // Peaks are relative to the strip's top-left corner, so adding the strip origin gives image
    // coordinates.
    lines->push_back(TranslateLine(peaks[i], static_cast<float>(x), static_cast<float>(y)));
  }
}

}  // namespace card_rectifier
