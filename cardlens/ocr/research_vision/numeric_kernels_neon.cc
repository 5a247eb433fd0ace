// The NEON variants of the kernels, for ARM builds with NEON (the CPU probe
// still decides per call whether they run).
#include "ocr/research_vision/numeric_kernels.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>

#include "ocr/research_vision/approximate_cosine.h"

namespace research_vision {

float DotProductNeon(const float* a, const float* b, size_t n) {
  float32x4_t low = vdupq_n_f32(0.0f);
  float32x4_t high = vdupq_n_f32(0.0f);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Multiply and add as two roundings, as the portable reference does
    // (VMLA is not fused, but spelling it out keeps that visible).
    low = vaddq_f32(low, vmulq_f32(vld1q_f32(a + i), vld1q_f32(b + i)));
    high = vaddq_f32(high, vmulq_f32(vld1q_f32(a + i + 4), vld1q_f32(b + i + 4)));
  }
  const float32x4_t sum = vaddq_f32(low, high);
  // {lane 0 + lane 2, lane 1 + lane 3}, then the two added.
  const float32x2_t pairs = vadd_f32(vget_low_f32(sum), vget_high_f32(sum));
  float result = vget_lane_f32(vpadd_f32(pairs, pairs), 0);
  for (; i < n; ++i) result += a[i] * b[i];
  return result;
}

// Row by row: the device's unit already keeps its pipeline busy.
void DotProductRowsNeon(const float* a, const float* rows, size_t n, size_t count, float* out) {
  for (size_t r = 0; r < count; ++r) out[r] = DotProductNeon(a, rows + r * n, n);
}

void ScaleNeon(const float* a, size_t n, float m, float* y) {
  const float32x4_t factor = vdupq_n_f32(m);
  // DotProductNeon takes blocks of eight in lanes.
  const size_t lanes = n / 8 * 8;
  size_t i = 0;
  for (; i < lanes; i += 4) vst1q_f32(y + i, vmulq_f32(vld1q_f32(a + i), factor));
  for (; i < n; ++i) y[i] = a[i] * m;
}

// DotProductNeon's lanes, each product the scaled value with the row's sign
// flipped in (x * -m is -(x * m) also under NEON's flushing, which keeps
// the sign of what it flushes).
void DotProductSignRowsNeon(const float* a, const float* y, const float* rows,
                            const uint8_t* row_signs, size_t n, size_t count, float* out) {
  const size_t row_bytes = n / 8;
  for (size_t r = 0; r < count; ++r) {
    const uint8_t* signs = row_signs + r * row_bytes;
    float32x4_t low = vdupq_n_f32(0.0f);
    float32x4_t high = vdupq_n_f32(0.0f);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const uint32_t* flips = SignFlipMasks(signs[i / 8]);
      const uint32x4_t y0 = vreinterpretq_u32_f32(vld1q_f32(y + i));
      const uint32x4_t y1 = vreinterpretq_u32_f32(vld1q_f32(y + i + 4));
      low = vaddq_f32(low, vreinterpretq_f32_u32(veorq_u32(y0, vld1q_u32(flips))));
      high = vaddq_f32(high, vreinterpretq_f32_u32(veorq_u32(y1, vld1q_u32(flips + 4))));
    }
    const float32x4_t sum = vaddq_f32(low, high);
    const float32x2_t pairs = vadd_f32(vget_low_f32(sum), vget_high_f32(sum));
    float result = vget_lane_f32(vpadd_f32(pairs, pairs), 0);
    const float* b = rows + r * n;
    for (; i < n; ++i) result += a[i] * b[i];
    out[r] = result;
  }
}

void CosineInPlaceNeon(float* values, size_t n) {
  const float32x4_t half_pi = vdupq_n_f32(1.5707964f);
  const float32x4_t inverse_period = vdupq_n_f32(0.15915494f);
  const float32x4_t half = vdupq_n_f32(0.5f);
  const float32x4_t period = vdupq_n_f32(6.2831855f);
  const float32x4_t linear = vdupq_n_f32(1.2732395f);
  const float32x4_t quadratic = vdupq_n_f32(0.40528473f);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const float32x4_t shifted = vaddq_f32(vabsq_f32(vld1q_f32(values + i)), half_pi);
    // Truncating, saturating conversion: SaturatingTruncate on four lanes.
    const int32x4_t periods = vcvtq_s32_f32(vaddq_f32(vmulq_f32(shifted, inverse_period), half));
    const float32x4_t r = vsubq_f32(shifted, vmulq_f32(vcvtq_f32_s32(periods), period));
    const float32x4_t slope = vsubq_f32(linear, vmulq_f32(quadratic, vabsq_f32(r)));
    vst1q_f32(values + i, vmulq_f32(r, slope));
  }
  for (; i < n; ++i) values[i] = internal::ApproximateCosine(values[i]);
}

}  // namespace research_vision
#endif
