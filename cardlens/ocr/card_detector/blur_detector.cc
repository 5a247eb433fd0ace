/*
 * Judges the sharpness of a gray region from how edge strength changes over three Haar levels.
 * IsBlurry runs HaarTransform on the bytes, then HaarTransformLevel twice on the top-left block of
 * averages, so the matrix ends up holding the detail bands of all three levels side by side.
 * ComputeBlurMetrics then picks edge points from those bands and reduces them to two ratios. The
 * order of the levels is fixed, because each one splits and overwrites the averages left by the
 * one before.
 */
#include "ocr/card_detector/blur_detector.h"

#include <cmath>
#include <cstdlib>

#include "ocr/jni/log_sink.h"

namespace {

constexpr int kLevels = 3;

// Splits `count` values at stride `step` into averages followed by details.
// The first level's rows come straight from unsigned bytes; everything else
// uses signed division rounding toward zero.
void SplitInPlace(int32_t* values, int count, int step, int32_t* row) {
  const int half = count / 2;
  for (int k = 0; k < half; ++k) {
    const int32_t a = values[2 * k * step];
    const int32_t b = values[(2 * k + 1) * step];
    // The detail is taken against the truncated average, not the exact one: -3 and 0 give low -1
    // and detail -2.
    const int32_t low = (a + b) / 2;
    row[k] = low;
    row[half + k] = a - low;
  }
  // With an odd count the last slot keeps whatever `row` held; no band that
  // the metrics read covers it.
  for (int k = 0; k < count; ++k) values[k * step] = row[k];
}

// Strength sqrt(HL^2 + LH^2 + HH^2) at band position (r, q) of `level`.
int EdgeStrength(const int32_t* matrix, int w, int h, int level, int r, int q) {
  const int hb = h >> level;
  const int wb = w >> level;
  const int32_t hl = matrix[r * w + wb + q];
  const int32_t lh = matrix[(hb + r) * w + q];
  const int32_t hh = matrix[(hb + r) * w + wb + q];
  return static_cast<int>(std::sqrt(static_cast<double>(hl * hl + lh * lh + hh * hh)));
}

}  // namespace

void HaarTransform(const uint8_t* gray, int stride, int left, int w, int top, int h,
                   int32_t* matrix, int32_t* row) {
  const int half_w = w / 2;
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = gray + static_cast<long>(top + y) * stride + left;
    for (int k = 0; k < half_w; ++k) {
      // Bytes 10 and 3 give average 6 and detail 4; the detail is signed, so the average is cast
      // back before the subtraction.
      const uint32_t low = (static_cast<uint32_t>(p[2 * k]) + p[2 * k + 1]) >> 1;
      row[k] = static_cast<int32_t>(low);
      row[half_w + k] = static_cast<int32_t>(p[2 * k]) - static_cast<int32_t>(low);
    }
    int32_t* out = matrix + static_cast<long>(y) * w;
    for (int k = 0; k < w; ++k) out[k] = row[k];
  }
  for (int c = 0; c < w; ++c) SplitInPlace(matrix + c, h, w, row);
}

void HaarTransformLevel(int32_t* matrix, int32_t* row, int row_length, int width, int height) {
  // Rows stay row_length apart although only `width` values of each change; the details of earlier
  // levels lie outside this block and must survive.
  for (int y = 0; y < height; ++y) SplitInPlace(matrix + static_cast<long>(y) * row_length,
                                                width, 1, row);
  for (int c = 0; c < width; ++c) SplitInPlace(matrix + c, height, row_length, row);
}

bool ComputeBlurMetrics(const int32_t* matrix, int w, int h, float min_zero,
                        float edge_threshold, float* blur, float* extent) {
  int n_edge = 0, n_da = 0, n_rg = 0, n_brg = 0;
  for (int level = kLevels; level >= 1; --level) {
    // The window is 8, 4 or 2 band cells wide at levels 1, 2 and 3, which is 16 region pixels each
    // time. The strict loop bounds skip a window that ends exactly at the band's edge: 24 cells at
    // level 1 give starts 0 and 8 only.
    const int s = 16 >> level;
    const int hb = h >> level;
    const int wb = w >> level;
    for (int r0 = 0; r0 + s < hb; r0 += s) {
      for (int q0 = 0; q0 + s < wb; q0 += s) {
        int best = -1, best_r = r0, best_q = q0;
        for (int r = r0; r < r0 + s; ++r) {
          for (int q = q0; q < q0 + s; ++q) {
            const int sum = std::abs(matrix[r * w + wb + q]) +
                            std::abs(matrix[(hb + r) * w + q]) +
                            std::abs(matrix[(hb + r) * w + wb + q]);
            // Ties keep the first cell, and the start value of -1 makes even an all-zero window
            // select one.
            if (sum > best) {
              best = sum;
              best_r = r;
              best_q = q;
            }
          }
        }
        int e[kLevels + 1];
        e[level] = EdgeStrength(matrix, w, h, level, best_r, best_q);
        if (!(static_cast<float>(e[level]) > edge_threshold)) continue;
        // Same place at the other levels, through full-resolution coordinates.
        const int full_r = best_r << level;
        const int full_q = best_q << level;
        for (int k = 1; k <= kLevels; ++k) {
          if (k != level) e[k] = EdgeStrength(matrix, w, h, k, full_r >> k, full_q >> k);
        }
        ++n_edge;
        // Each level's windows are counted separately, so one edge can add up to three edge
        // points. Points with e1 equal to e2, for example, count in n_edge alone and so lower the
        // blur ratio.
        if (e[1] > e[2] && e[2] > e[3]) {
          ++n_da;
        } else if (e[1] < e[2]) {  // Roof (e2 > e3) or G-step (e2 < e3)
          if (e[2] != e[3]) {
            ++n_rg;
            if (static_cast<float>(e[1]) < edge_threshold) ++n_brg;
          }
        }
      }
    }
  }
  *blur = n_edge == 0 ? 0.0f : static_cast<float>(n_da) / static_cast<float>(n_edge);
  *extent = static_cast<float>(n_brg) / static_cast<float>(n_rg);
  return *blur < min_zero;
}

bool IsBlurry(const uint8_t* gray, int stride, int /*height*/, int left, int top, int right,
              int bottom, float min_zero, float edge_threshold, float* blur, float* extent,
              int32_t* matrix, int32_t* row) {
  if (matrix == nullptr) {
    ocr_log::Log("A matrix buffer is required to be allocated");
    return false;
  }
  if (row == nullptr) {
    ocr_log::Log("A row buffer is required to be allocated");
    return false;
  }
  // An inverted region is an empty one: no transform, no edge points.
  const int w = right > left ? right - left : 0;
  // An empty region yields a blur of 0, so the answer then depends only on whether min_zero is
  // above 0.
  const int h = bottom > top ? bottom - top : 0;
  HaarTransform(gray, stride, left, w, top, h, matrix, row);
  HaarTransformLevel(matrix, row, w, w >> 1, h >> 1);
  HaarTransformLevel(matrix, row, w, w >> 2, h >> 2);
  return ComputeBlurMetrics(matrix, w, h, min_zero, edge_threshold, blur, extent);
}
