#include "ocr/research_vision/smoothing.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/lane_vectors.h"

namespace research_vision {
namespace {

// First pass along the rows of the picture (across columns) into scratch.
template <typename T>
void SmoothAcrossColumns(const T* plane, int32_t rows, int32_t cols, const float* taps,
                         int32_t radius, float* scratch) {
  for (int32_t q = 0; q < cols; ++q) {
    float* out = scratch + static_cast<size_t>(q) * rows;
    for (int32_t r = 0; r < rows; ++r) out[r] = 0.0f;
    for (int32_t k = -radius; k <= radius; ++k) {
      const int32_t source = q + k;
      if (source < 0 || source >= cols) continue;
      const float tap = taps[k + radius];
      const T* in = plane + static_cast<size_t>(source) * rows;
      for (int32_t r = 0; r < rows; ++r) out[r] += tap * static_cast<float>(in[r]);
    }
  }
}

// Second pass down the columns: the value at (r, q) from scratch.
inline float SmoothDownRows(const float* column, int32_t rows, int32_t r, const float* taps,
                            int32_t radius) {
  float sum = 0.0f;
  const int32_t first = r - radius < 0 ? -r : -radius;
  const int32_t last = r + radius >= rows ? rows - 1 - r : radius;
  for (int32_t k = first; k <= last; ++k) sum += taps[k + radius] * column[r + k];
  return sum;
}

// Four outputs of one column side by side in compiler vectors: each lane
// sums its taps in the order SmoothDownRows does, in IEEE single precision,
// so every output keeps its bits.

// SmoothDownRows for every row r of the column into out[r]: the rows whose
// taps all fall inside the column four at a time, the others one by one.
void SmoothColumnDownRows(const float* column, int32_t rows, const float* taps, int32_t radius,
                          float* out) {
  const int32_t first_inner = radius < rows ? radius : rows;
  const int32_t end_inner = rows - radius > first_inner ? rows - radius : first_inner;
  int32_t r = 0;
  for (; r < first_inner; ++r) out[r] = SmoothDownRows(column, rows, r, taps, radius);
  for (; r + 4 <= end_inner; r += 4) {
    Float4 sum = Float4{0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t k = -radius; k <= radius; ++k) {
      Float4 values;
      std::memcpy(&values, column + r + k, sizeof(values));
      sum += taps[k + radius] * values;
    }
    std::memcpy(out + r, &sum, sizeof(sum));
  }
  for (; r < rows; ++r) out[r] = SmoothDownRows(column, rows, r, taps, radius);
}

}  // namespace

std::vector<float> GaussianTaps(float sigma) {
  if (!(sigma > 0.0f) || !std::isfinite(sigma)) return {};
  const float three_sigma = 3.0f * sigma;
  const double reach = static_cast<double>(three_sigma) + 0.5;
  const int32_t radius =
      reach >= kMaxSmoothingRadius ? kMaxSmoothingRadius : static_cast<int32_t>(reach);
  std::vector<float> taps(2 * radius + 1);
  const float scale = 0.5f / (sigma * sigma);
  float sum = 0.0f;
  for (int32_t k = -radius; k <= radius; ++k) {
    const float tap = std::exp(scale * -static_cast<float>(k * k));
    taps[k + radius] = tap;
    sum += tap;
  }
  const float inverse = 1.0f / sum;
  for (float& tap : taps) tap *= inverse;
  return taps;
}

void SmoothImage(uint8_t* image, const PlaneDims& dims, float sigma, float* scratch) {
  const std::vector<float> kernel = GaussianTaps(sigma);
  if (kernel.empty()) return;
  const int32_t radius = static_cast<int32_t>(kernel.size() / 2);
  AlignedFloatArray taps = AlignedFloatAlloc(kernel.size());
  for (size_t i = 0; i < kernel.size(); ++i) taps[i] = kernel[i];
  const size_t plane_size = static_cast<size_t>(dims.rows) * dims.cols;
  // One column's smoothed values before they are rounded to bytes.
  AlignedFloatArray smoothed = AlignedFloatAlloc(static_cast<size_t>(dims.rows));
  for (int32_t p = 0; p < dims.planes; ++p) {
    uint8_t* plane = image + p * plane_size;
    SmoothAcrossColumns(plane, dims.rows, dims.cols, taps.get(), radius, scratch);
    for (int32_t q = 0; q < dims.cols; ++q) {
      const float* column = scratch + static_cast<size_t>(q) * dims.rows;
      SmoothColumnDownRows(column, dims.rows, taps.get(), radius, smoothed.get());
      for (int32_t r = 0; r < dims.rows; ++r) {
        const double rounded = static_cast<double>(smoothed[r]) + 0.5;
        plane[static_cast<size_t>(q) * dims.rows + r] =
            rounded >= 255.0 ? 255 : static_cast<uint8_t>(static_cast<unsigned>(rounded));
      }
    }
  }
}

void SmoothConfidenceMatrix(float* matrix, const PlaneDims& dims, float sigma, float* scratch) {
  const std::vector<float> kernel = GaussianTaps(sigma);
  if (kernel.empty()) return;
  const int32_t radius = static_cast<int32_t>(kernel.size() / 2);
  AlignedFloatArray taps = AlignedFloatAlloc(kernel.size());
  for (size_t i = 0; i < kernel.size(); ++i) taps[i] = kernel[i];
  const size_t plane_size = static_cast<size_t>(dims.rows) * dims.cols;
  for (int32_t p = 0; p < dims.planes; ++p) {
    float* plane = matrix + p * plane_size;
    SmoothAcrossColumns(plane, dims.rows, dims.cols, taps.get(), radius, scratch);
    for (int32_t q = 0; q < dims.cols; ++q) {
      SmoothColumnDownRows(scratch + static_cast<size_t>(q) * dims.rows, dims.rows, taps.get(),
                           radius, plane + static_cast<size_t>(q) * dims.rows);
    }
  }
}

}  // namespace research_vision
