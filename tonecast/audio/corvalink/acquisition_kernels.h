// The inner loops of the acquisition scorer, in four float lanes. Each lane
// computes one window position with the same operations in the same order
// as a scalar loop would (no fused multiply-add, no reassociation), so every
// implementation gives the same bits: the portable one (GCC vector types)
// is the reference, and the NEON one is chosen on CPUs that report NEON.
// Inputs of audio scale never produce subnormal values, where NEON (which
// flushes them to zero) and the portable path would part.
#ifndef AUDIO_CORVALINK_ACQUISITION_KERNELS_H_
#define AUDIO_CORVALINK_ACQUISITION_KERNELS_H_

namespace audio_corvalink {

// For k = 0 .. count - 1: real_sums[k] = sum over j in [begin, end), in
// order of j, of code[j] x real[k + j]; imaginary_sums the same of
// imaginary. The signals extend end - 1 samples beyond count.
using CorrelateChunkFn = void (*)(const float* real, const float* imaginary, const float* code,
                                  int begin, int end, int count, float* real_sums,
                                  float* imaginary_sums);

// Chunk sums s_q = chunk_real[q][k] + i chunk_imaginary[q][k] (rows of
// `stride` floats, q = 0 .. num_chunks - 1) combined with one phasor row
// p_q = phasor_real[q] + i phasor_imaginary[q], for k = 0 .. count - 1
// rounded up to whole lanes (rows must hold that many values).
//
// FrequencyPower: power[k] = |sum over q of p_q s_q|^2, the sum's real part
// accumulated as p.re s.re - p.im s.im and its imaginary part as
// p.re s.im + p.im s.re.
using FrequencyPowerFn = void (*)(const float* chunk_real, const float* chunk_imaginary,
                                  int stride, int num_chunks, const float* phasor_real,
                                  const float* phasor_imaginary, int count, float* power);
// ConjugatePairPowers: the powers of the row p and of its conjugate row at
// once. With A = sum p.re s and B = sum p.im s (each part accumulated over
// q), sum p s = A + iB and sum conj(p) s = A - iB.
using ConjugatePairPowersFn = void (*)(const float* chunk_real, const float* chunk_imaginary,
                                       int stride, int num_chunks, const float* phasor_real,
                                       const float* phasor_imaginary, int count, float* power,
                                       float* conjugate_power);

// UnitPhasorPower: FrequencyPower for the row p_q = 1 (frequency 0):
// power[k] = |sum over q of s_q|^2, the same bits for finite sums.
using UnitPhasorPowerFn = void (*)(const float* chunk_real, const float* chunk_imaginary,
                                   int stride, int num_chunks, int count, float* power);

struct AcquisitionKernels {
  CorrelateChunkFn correlate_chunk;
  FrequencyPowerFn frequency_power;
  ConjugatePairPowersFn conjugate_pair_powers;
  UnitPhasorPowerFn unit_phasor_power;
};

// Positions per lane group.
constexpr int kAcquisitionLanes = 4;

// The reference kernels.
const AcquisitionKernels& PortableAcquisitionKernels();
// The NEON kernels, or nullptr where NEON code is not built.
const AcquisitionKernels* NeonAcquisitionKernels();
// NEON when built and the CPU reports it, the portable kernels otherwise.
const AcquisitionKernels& SelectAcquisitionKernels();

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_ACQUISITION_KERNELS_H_
