// NEON forms of the acquisition kernels: the portable kernels' operations,
// lane for lane and in the same order (a multiply, then an add or subtract;
// never a fused multiply-add).
#include "audio/corvalink/acquisition_kernels.h"

#ifdef __ARM_NEON
#include <arm_neon.h>
#endif

namespace audio_corvalink {

#ifdef __ARM_NEON

namespace {

// Vectorises over positions, not over the code: each lane belongs to one k and walks j in order,
// so no position's sum is reordered. With count 29 the wide loop runs three times for positions 0
// to 23 and the tail takes 24 to 28. An empty chunk (begin equal to end) stores zeros.
void CorrelateChunkNeon(const float* real, const float* imaginary, const float* code, int begin,
                        int end, int count, float* real_sums, float* imaginary_sums) {
  int k = 0;
  // Going on only while eight positions remain bounds the loads: the furthest one ends at index
  // count - 1 + end - 1, the last sample the caller must supply.
  for (; k + 2 * kAcquisitionLanes <= count; k += 2 * kAcquisitionLanes) {
    float32x4_t re0 = vdupq_n_f32(0.0f);
    float32x4_t re1 = vdupq_n_f32(0.0f);
    float32x4_t im0 = vdupq_n_f32(0.0f);
    float32x4_t im1 = vdupq_n_f32(0.0f);
    for (int j = begin; j < end; ++j) {
      const float chip = code[j];
      re0 = vaddq_f32(re0, vmulq_n_f32(vld1q_f32(real + k + j), chip));
      re1 = vaddq_f32(re1, vmulq_n_f32(vld1q_f32(real + k + j + kAcquisitionLanes), chip));
      im0 = vaddq_f32(im0, vmulq_n_f32(vld1q_f32(imaginary + k + j), chip));
      im1 = vaddq_f32(im1, vmulq_n_f32(vld1q_f32(imaginary + k + j + kAcquisitionLanes), chip));
    }
    vst1q_f32(real_sums + k, re0);
    vst1q_f32(real_sums + k + kAcquisitionLanes, re1);
    vst1q_f32(imaginary_sums + k, im0);
    vst1q_f32(imaginary_sums + k + kAcquisitionLanes, im1);
  }
  // The last positions one at a time, in NEON too, so that subnormal
  // handling stays that of the lanes above.
  for (; k < count; ++k) {
    float32x2_t sums = vdup_n_f32(0.0f);  // Lane 0 real, lane 1 imaginary.
    for (int j = begin; j < end; ++j) {
      // Lanes are filled from single floats because a four-float load here could read past the end
      // of the signal.
      const float32x2_t values = vset_lane_f32(imaginary[k + j], vdup_n_f32(real[k + j]), 1);
      sums = vadd_f32(sums, vmul_n_f32(values, code[j]));
    }
    real_sums[k] = vget_lane_f32(sums, 0);
    imaginary_sums[k] = vget_lane_f32(sums, 1);
  }
}

inline float32x4_t Power(float32x4_t re, float32x4_t im) {
  return vaddq_f32(vmulq_f32(re, re), vmulq_f32(im, im));
}

// Steps by whole lanes with no tail, so count 29 writes power[0] to power[31] and reads as far
// into each chunk row. Callers must size the rows for that.
void FrequencyPowerNeon(const float* chunk_real, const float* chunk_imaginary, int stride,
                        int num_chunks, const float* phasor_real, const float* phasor_imaginary,
                        int count, float* power) {
  for (int k = 0; k < count; k += kAcquisitionLanes) {
    float32x4_t re = vdupq_n_f32(0.0f);
    float32x4_t im = vdupq_n_f32(0.0f);
    for (int q = 0; q < num_chunks; ++q) {
      const float pr = phasor_real[q];
      const float pi = phasor_imaginary[q];
      const float32x4_t sr = vld1q_f32(chunk_real + q * stride + k);
      const float32x4_t si = vld1q_f32(chunk_imaginary + q * stride + k);
      // The two products are combined with each other before they join the running sum.
      // Subtracting them from the sum one by one would round differently and break bit equality
      // with the portable kernel.
      re = vaddq_f32(re, vsubq_f32(vmulq_n_f32(sr, pr), vmulq_n_f32(si, pi)));
      im = vaddq_f32(im, vaddq_f32(vmulq_n_f32(si, pr), vmulq_n_f32(sr, pi)));
    }
    vst1q_f32(power + k, Power(re, im));
  }
}

// Four products per chunk serve both rows, where two FrequencyPowerNeon calls would need eight.
// Because A and B are rounded separately, the results agree with that kernel only within rounding.
void ConjugatePairPowersNeon(const float* chunk_real, const float* chunk_imaginary, int stride,
                             int num_chunks, const float* phasor_real,
                             const float* phasor_imaginary, int count, float* power,
                             float* conjugate_power) {
  for (int k = 0; k < count; k += kAcquisitionLanes) {
    float32x4_t a_re = vdupq_n_f32(0.0f);
    float32x4_t a_im = vdupq_n_f32(0.0f);
    float32x4_t b_re = vdupq_n_f32(0.0f);
    float32x4_t b_im = vdupq_n_f32(0.0f);
    for (int q = 0; q < num_chunks; ++q) {
      const float pr = phasor_real[q];
      const float pi = phasor_imaginary[q];
      const float32x4_t sr = vld1q_f32(chunk_real + q * stride + k);
      const float32x4_t si = vld1q_f32(chunk_imaginary + q * stride + k);
      a_re = vaddq_f32(a_re, vmulq_n_f32(sr, pr));
      a_im = vaddq_f32(a_im, vmulq_n_f32(si, pr));
      b_re = vaddq_f32(b_re, vmulq_n_f32(sr, pi));
      b_im = vaddq_f32(b_im, vmulq_n_f32(si, pi));
    }
    // Multiplying B by i turns (b_re, b_im) into (-b_im, b_re), hence the crossed terms. For one
    // chunk with s = 1 + 2i and p = 3 + 4i, A is 3 + 6i and B is 4 + 8i, so the sum is -5 + 10i
    // and the power 125.
    vst1q_f32(power + k, Power(vsubq_f32(a_re, b_im), vaddq_f32(a_im, b_re)));
    vst1q_f32(conjugate_power + k, Power(vaddq_f32(a_re, b_im), vsubq_f32(a_im, b_re)));
  }
}

void UnitPhasorPowerNeon(const float* chunk_real, const float* chunk_imaginary, int stride,
                         int num_chunks, int count, float* power) {
  for (int k = 0; k < count; k += kAcquisitionLanes) {
    float32x4_t re = vdupq_n_f32(0.0f);
    float32x4_t im = vdupq_n_f32(0.0f);
    for (int q = 0; q < num_chunks; ++q) {
      re = vaddq_f32(re, vld1q_f32(chunk_real + q * stride + k));
      im = vaddq_f32(im, vld1q_f32(chunk_imaginary + q * stride + k));
    }
    vst1q_f32(power + k, Power(re, im));
  }
}

}  // namespace

// The table is a function-local static, so its address is the same on each call and callers may
// keep or compare it without owning it.
const AcquisitionKernels* NeonAcquisitionKernels() {
  static const AcquisitionKernels kernels = {CorrelateChunkNeon, FrequencyPowerNeon,
                                             ConjugatePairPowersNeon, UnitPhasorPowerNeon};
  return &kernels;
}

#else

const AcquisitionKernels* NeonAcquisitionKernels() { return nullptr; }

#endif  // __ARM_NEON

}  // namespace audio_corvalink
