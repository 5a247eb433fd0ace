#include "audio/corvalink/acquisition_kernels.h"

#include <algorithm>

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

// The eight sums of positions k .. k + 7 (window starts real + k and
// imaginary + k, relative to which taps j in [begin, end) are read), added to
// the accumulators: each lane sums over j in order, as a scalar loop would.
inline void CorrelateEight(const float* real, const float* imaginary, const float* code,
                           int begin, int end, Lanes sums[4]) {
  // Local accumulators stay in registers; through the pointer every step
  // would load and store them.
  Lanes re0 = sums[0], re1 = sums[1], im0 = sums[2], im1 = sums[3];
  for (int j = begin; j < end; ++j) {
    const float chip = code[j];
    re0 += chip * Load(real + j);
    re1 += chip * Load(real + j + kAcquisitionLanes);
    im0 += chip * Load(imaginary + j);
    im1 += chip * Load(imaginary + j + kAcquisitionLanes);
  }
  sums[0] = re0;
  sums[1] = re1;
  sums[2] = im0;
  sums[3] = im1;
}

void CorrelateChunk(const float* real, const float* imaginary, const float* code, int begin,
                    int end, int count, float* real_sums, float* imaginary_sums) {
  int k = 0;
  for (; k + 2 * kAcquisitionLanes <= count; k += 2 * kAcquisitionLanes) {
    Lanes sums[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    CorrelateEight(real + k, imaginary + k, code, begin, end, sums);
    Store(real_sums + k, sums[0]);
    Store(real_sums + k + kAcquisitionLanes, sums[1]);
    Store(imaginary_sums + k, sums[2]);
    Store(imaginary_sums + k + kAcquisitionLanes, sums[3]);
  }
  if (k == count) return;
  // The last 1 .. 7 positions run in the same lanes, which beats summing
  // them one at a time (short blocks make this tail most of the work). The
  // lanes would read past the signal, so its part under the taps is copied
  // into zero-padded scratch, piece by piece along the taps; the padded
  // lanes' sums are dropped.
  const int rest = count - k;
  constexpr int kPieceTaps = 256;
  float real_piece[kPieceTaps + 2 * kAcquisitionLanes];
  float imaginary_piece[kPieceTaps + 2 * kAcquisitionLanes];
  Lanes sums[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  for (int first = begin; first < end; first += kPieceTaps) {
    const int taps = std::min(kPieceTaps, end - first);
    const int valid = taps + rest - 1;  // Samples the kept positions read.
    const int padded = taps + 2 * kAcquisitionLanes - 1;
    std::copy(real + k + first, real + k + first + valid, real_piece);
    std::copy(imaginary + k + first, imaginary + k + first + valid, imaginary_piece);
    std::fill(real_piece + valid, real_piece + padded, 0.0f);
    std::fill(imaginary_piece + valid, imaginary_piece + padded, 0.0f);
    CorrelateEight(real_piece, imaginary_piece, code + first, 0, taps, sums);
  }
  float real_lanes[2 * kAcquisitionLanes];
  float imaginary_lanes[2 * kAcquisitionLanes];
  Store(real_lanes, sums[0]);
  Store(real_lanes + kAcquisitionLanes, sums[1]);
  Store(imaginary_lanes, sums[2]);
  Store(imaginary_lanes + kAcquisitionLanes, sums[3]);
  std::copy(real_lanes, real_lanes + rest, real_sums + k);
  std::copy(imaginary_lanes, imaginary_lanes + rest, imaginary_sums + k);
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
