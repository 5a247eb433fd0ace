#include "ocr/research_vision/numeric_kernels.h"

#include <cmath>

namespace research_vision {
namespace {

// cos x = sin(x + pi/2); the sine is a parabola over one period.
inline float ApproximateCosine(float x) {
  const float shifted = std::fabs(x) + 1.5707964f;
  // Truncation of the period count, kept in float so that no huge or NaN
  // value is ever converted to an integer.
  const float periods = std::trunc(shifted * 0.15915494f + 0.5f);
  const float r = shifted - periods * 6.2831855f;
  return r * (1.2732395f - 0.40528473f * std::fabs(r));
}

// One four-lane register of the vector code.
struct Lanes {
  float v[4];
};

inline void MultiplyAccumulate(Lanes* acc, const float* a, const float* b) {
  for (int k = 0; k < 4; ++k) acc->v[k] = acc->v[k] + a[k] * b[k];
}

}  // namespace

float DotProduct(const CpuCapabilities& capabilities, const float* a, const float* b, size_t n) {
  return capabilities.use_neon ? DotProductNeon(a, b, n) : DotProductPlain(a, b, n);
}

float DotProductNeon(const float* a, const float* b, size_t n) {
  Lanes low = {{0, 0, 0, 0}};
  Lanes high = {{0, 0, 0, 0}};
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    MultiplyAccumulate(&low, a + i, b + i);
    MultiplyAccumulate(&high, a + i + 4, b + i + 4);
  }
  Lanes sum;
  for (int k = 0; k < 4; ++k) sum.v[k] = low.v[k] + high.v[k];
  // High half plus low half, then the two remaining lanes.
  const float pair0 = sum.v[2] + sum.v[0];
  const float pair1 = sum.v[3] + sum.v[1];
  float result = pair0 + pair1;
  for (; i < n; ++i) result += a[i] * b[i];
  return result;
}

float DotProductPlain(const float* a, const float* b, size_t n) {
  float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  float result = s0 + s1 + s2 + s3;
  for (; i < n; ++i) result += a[i] * b[i];
  return result;
}

void CosineInPlace(const CpuCapabilities& capabilities, float* values, size_t n) {
  if (capabilities.use_neon) {
    CosineInPlaceNeon(values, n);
  } else {
    CosineInPlacePlain(values, n);
  }
}

void CosineInPlaceNeon(float* values, size_t n) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Lanes x;
    for (int k = 0; k < 4; ++k) x.v[k] = ApproximateCosine(values[i + k]);
    for (int k = 0; k < 4; ++k) values[i + k] = x.v[k];
  }
  for (; i < n; ++i) values[i] = ApproximateCosine(values[i]);
}

void CosineInPlacePlain(float* values, size_t n) {
  for (size_t i = 0; i < n; ++i) values[i] = ApproximateCosine(values[i]);
}

}  // namespace research_vision
