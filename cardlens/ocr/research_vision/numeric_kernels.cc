#include "ocr/research_vision/numeric_kernels.h"

#include <cfloat>
#include <cmath>

#include "ocr/research_vision/approximate_cosine.h"

namespace research_vision {
namespace {

// NEON's float arithmetic flushes subnormal operands to zero, and results
// whose exact value lies below the smallest normal (before rounding).
inline float FlushSubnormal(float v) { return std::fabs(v) < FLT_MIN ? v * 0.0f : v; }

inline float FlushedProduct(float a, float b) {
  // Exact in double (24 + 24 significant bits), so the tininess test sees
  // the unrounded product and the conversion rounds once.
  const double exact = static_cast<double>(FlushSubnormal(a)) * FlushSubnormal(b);
  return std::fabs(exact) < FLT_MIN ? static_cast<float>(exact * 0.0) : static_cast<float>(exact);
}

// A sum of two normal floats below the smallest normal is exact, so rounding
// first and flushing after gives what NEON gives.
inline float FlushedSum(float a, float b) { return FlushSubnormal(a + b); }

inline int IsSubnormal(float v) { return (std::fabs(v) < FLT_MIN) & (v != 0.0f); }

// One four-lane register of the vector code.
struct Lanes {
  float v[4];
};

inline void MultiplyAccumulate(Lanes* acc, const float* a, const float* b) {
  for (int k = 0; k < 4; ++k) acc->v[k] = FlushedSum(acc->v[k], FlushedProduct(a[k], b[k]));
}

}  // namespace

namespace internal {

float DotProductNeonFlushed(const float* a, const float* b, size_t n) {
  Lanes low = {{0, 0, 0, 0}};
  Lanes high = {{0, 0, 0, 0}};
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    MultiplyAccumulate(&low, a + i, b + i);
    MultiplyAccumulate(&high, a + i + 4, b + i + 4);
  }
  Lanes sum;
  for (int k = 0; k < 4; ++k) sum.v[k] = FlushedSum(low.v[k], high.v[k]);
  // High half plus low half, then the two remaining lanes.
  const float pair0 = FlushedSum(sum.v[0], sum.v[2]);
  const float pair1 = FlushedSum(sum.v[1], sum.v[3]);
  float result = FlushedSum(pair0, pair1);
  for (; i < n; ++i) result += a[i] * b[i];
  return result;
}

}  // namespace internal

float DotProduct(const CpuCapabilities& capabilities, const float* a, const float* b, size_t n) {
  return capabilities.use_neon ? DotProductNeon(a, b, n) : DotProductPlain(a, b, n);
}

// Without a subnormal anywhere (operand, product before rounding, lane sum)
// every flush is the identity, so plain float lanes in the same order give the
// same bits; the flushing path runs only for the rare vectors that need it.
// This keeps the device's arithmetic affordable where it is emulated.
float DotProductNeonPortable(const float* a, const float* b, size_t n) {
  float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int tiny = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int k = 0; k < 8; ++k) {
      const float x = a[i + k];
      const float y = b[i + k];
      const float product = x * y;
      lanes[k] += product;
      // A product whose exact value is below the smallest normal rounds to at
      // most the smallest normal; a zero operand gives an exact zero.
      tiny |= (IsSubnormal(x) | IsSubnormal(y) | IsSubnormal(lanes[k]) |
               ((std::fabs(product) <= FLT_MIN) & (x != 0.0f) & (y != 0.0f)));
    }
  }
  float sum[4];
  for (int k = 0; k < 4; ++k) {
    sum[k] = lanes[k] + lanes[k + 4];
    tiny |= IsSubnormal(sum[k]);
  }
  const float pair0 = sum[0] + sum[2];
  const float pair1 = sum[1] + sum[3];
  float result = pair0 + pair1;
  tiny |= IsSubnormal(pair0) | IsSubnormal(pair1) | IsSubnormal(result);
  if (tiny) return internal::DotProductNeonFlushed(a, b, n);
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

void CosineInPlacePlain(float* values, size_t n) {
  for (size_t i = 0; i < n; ++i) values[i] = internal::ApproximateCosine(values[i]);
}

#if !defined(__ARM_NEON)
// Without NEON instructions the vector variants are the portable code (the
// cosine needs no flushing: no subnormal arises inside it, and a subnormal
// input gives the same value as zero).
float DotProductNeon(const float* a, const float* b, size_t n) {
  return DotProductNeonPortable(a, b, n);
}

void CosineInPlaceNeon(float* values, size_t n) { CosineInPlacePlain(values, n); }
#endif

}  // namespace research_vision
