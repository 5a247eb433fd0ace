#include "audio/corvalink/acquisition_kernels.h"

#include "velmora/cpu_features.h"

namespace audio_corvalink {

namespace {

typedef float Lanes __attribute__((vector_size(16)));
static_assert(sizeof(Lanes) == kAcquisitionLanes * sizeof(float), "four float lanes");

inline Lanes Load(const float* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}

inline void Store(float* p, Lanes v) { __builtin_memcpy(p, &v, sizeof(v)); }

void CorrelateChunk(const float* real, const float* imaginary, const float* code, int begin,
                    int end, int count, float* real_sums, float* imaginary_sums) {
  int k = 0;
  for (; k + 2 * kAcquisitionLanes <= count; k += 2 * kAcquisitionLanes) {
    Lanes re0 = {0, 0, 0, 0};
    Lanes re1 = {0, 0, 0, 0};
    Lanes im0 = {0, 0, 0, 0};
    Lanes im1 = {0, 0, 0, 0};
    for (int j = begin; j < end; ++j) {
      const float chip = code[j];
      re0 += chip * Load(real + k + j);
      re1 += chip * Load(real + k + j + kAcquisitionLanes);
      im0 += chip * Load(imaginary + k + j);
      im1 += chip * Load(imaginary + k + j + kAcquisitionLanes);
    }
    Store(real_sums + k, re0);
    Store(real_sums + k + kAcquisitionLanes, re1);
    Store(imaginary_sums + k, im0);
    Store(imaginary_sums + k + kAcquisitionLanes, im1);
  }
  for (; k < count; ++k) {
    float re = 0.0f;
    float im = 0.0f;
    for (int j = begin; j < end; ++j) {
      re += code[j] * real[k + j];
      im += code[j] * imaginary[k + j];
    }
    real_sums[k] = re;
    imaginary_sums[k] = im;
  }
}

void FrequencyPower(const float* chunk_real, const float* chunk_imaginary, int stride,
                    int num_chunks, const float* phasor_real, const float* phasor_imaginary,
                    int count, float* power) {
  for (int k = 0; k < count; k += kAcquisitionLanes) {
    Lanes re = {0, 0, 0, 0};
    Lanes im = {0, 0, 0, 0};
    for (int q = 0; q < num_chunks; ++q) {
      const float pr = phasor_real[q];
      const float pi = phasor_imaginary[q];
      const Lanes sr = Load(chunk_real + q * stride + k);
      const Lanes si = Load(chunk_imaginary + q * stride + k);
      re += pr * sr - pi * si;
      im += pr * si + pi * sr;
    }
    Store(power + k, re * re + im * im);
  }
}

void ConjugatePairPowers(const float* chunk_real, const float* chunk_imaginary, int stride,
                         int num_chunks, const float* phasor_real, const float* phasor_imaginary,
                         int count, float* power, float* conjugate_power) {
  for (int k = 0; k < count; k += kAcquisitionLanes) {
    Lanes a_re = {0, 0, 0, 0};
    Lanes a_im = {0, 0, 0, 0};
    Lanes b_re = {0, 0, 0, 0};
    Lanes b_im = {0, 0, 0, 0};
    for (int q = 0; q < num_chunks; ++q) {
      const float pr = phasor_real[q];
      const float pi = phasor_imaginary[q];
      const Lanes sr = Load(chunk_real + q * stride + k);
      const Lanes si = Load(chunk_imaginary + q * stride + k);
      a_re += pr * sr;
      a_im += pr * si;
      b_re += pi * sr;
      b_im += pi * si;
    }
    const Lanes re = a_re - b_im;
    const Lanes im = a_im + b_re;
    const Lanes conjugate_re = a_re + b_im;
    const Lanes conjugate_im = a_im - b_re;
    Store(power + k, re * re + im * im);
    Store(conjugate_power + k, conjugate_re * conjugate_re + conjugate_im * conjugate_im);
  }
}

void UnitPhasorPower(const float* chunk_real, const float* chunk_imaginary, int stride,
                     int num_chunks, int count, float* power) {
  for (int k = 0; k < count; k += kAcquisitionLanes) {
    Lanes re = {0, 0, 0, 0};
    Lanes im = {0, 0, 0, 0};
    for (int q = 0; q < num_chunks; ++q) {
      re += Load(chunk_real + q * stride + k);
      im += Load(chunk_imaginary + q * stride + k);
    }
    Store(power + k, re * re + im * im);
  }
}

}  // namespace

const AcquisitionKernels& PortableAcquisitionKernels() {
  static const AcquisitionKernels kernels = {CorrelateChunk, FrequencyPower, ConjugatePairPowers,
                                             UnitPhasorPower};
  return kernels;
}

const AcquisitionKernels& SelectAcquisitionKernels() {
  const AcquisitionKernels* neon = NeonAcquisitionKernels();
  if (neon != nullptr && VCpu_getFamily() == VCPU_FAMILY_ARM &&
      (VCpu_getFeatures() & VCPU_ARM_FEATURE_NEON) != 0) {
    return *neon;
  }
  return PortableAcquisitionKernels();
}

}  // namespace audio_corvalink
