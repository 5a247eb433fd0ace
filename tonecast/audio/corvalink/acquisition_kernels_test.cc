/*
 * Checks the kernel tables against plain scalar loops and against each other, mostly bit for bit.
 * RunKernels drives all four kernels of one table on inputs fixed by a seed, so two tables given
 * the same count and seed can be compared output by output. The portable table is checked first,
 * against in-order sums written out in the tests, and then serves as the reference for the NEON
 * one. The last test overrides the reported CPU features to see which table is selected. The tests
 * rely on WhiteNoise returning the same values for the same arguments.
 */
#include "audio/corvalink/acquisition_kernels.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/corvalink/testing/simulated_channel.h"
#include "gtest/gtest.h"
#include "velmora/testing/cpu_control.h"

namespace audio_corvalink {
namespace {

// Inputs are Gaussian of audio scale (16-bit PCM mixed down), and code and
// phasor values near 1.
using audio_corvalink_testing::WhiteNoise;

// Compares representations rather than values: 0.0f and -0.0f differ here although == calls them
// equal. The size test comes first so that memcmp stays inside both vectors.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

constexpr int kStride = 64;  // Positions per chunk-sum row, a whole number of lanes.
constexpr int kChunks = 16;

// The correlation sums hold `count` values, while the four power vectors hold a full row of
// kStride, with zeros wherever a kernel wrote nothing.
struct Outputs {
  std::vector<float> real_sums, imaginary_sums, power, pair_power, conjugate_power, unit_power;
};

// Every kernel on the same random inputs; `count` positions (any count for
// the correlation, whole lanes of the rows for the powers).
Outputs RunKernels(const AcquisitionKernels& kernels, int count, unsigned seed) {
  // The chunk used below ends at 40, so the last window reads up to index count + 38 and the
  // signal covers it. Each input has its own seed, from seed to seed + 6; tests that redraw an
  // input depend on this assignment.
  const std::vector<float> real = WhiteNoise(count + 40, 3000.0f, seed);
  const std::vector<float> imaginary = WhiteNoise(count + 40, 3000.0f, seed + 1);
  const std::vector<float> code = WhiteNoise(40, 1.0f, seed + 2);
  const std::vector<float> chunk_real = WhiteNoise(kChunks * kStride, 30000.0f, seed + 3);
  const std::vector<float> chunk_imaginary = WhiteNoise(kChunks * kStride, 30000.0f, seed + 4);
  const std::vector<float> phasor_real = WhiteNoise(kChunks, 0.7f, seed + 5);
  const std::vector<float> phasor_imaginary = WhiteNoise(kChunks, 0.7f, seed + 6);
  Outputs out;
  out.real_sums.assign(count, 0.0f);
  out.imaginary_sums.assign(count, 0.0f);
  // Starting at 3 rather than 0 checks that the signal is read at k + j, not at an offset counted
  // from the start of the chunk.
  kernels.correlate_chunk(real.data(), imaginary.data(), code.data(), 3, 40, count,
                          out.real_sums.data(), out.imaginary_sums.data());
  out.power.assign(kStride, 0.0f);
  out.pair_power.assign(kStride, 0.0f);
  out.conjugate_power.assign(kStride, 0.0f);
  // The power kernels round up to whole lanes, and kStride is a multiple of four, so the clamp
  // keeps their writes inside the row. A count of 29 fills 32 values; a count of 100 would be cut
  // to 64.
  const int lanes_count = std::min(count, kStride);
  kernels.frequency_power(chunk_real.data(), chunk_imaginary.data(), kStride, kChunks,
                          phasor_real.data(), phasor_imaginary.data(), lanes_count,
                          out.power.data());
  kernels.conjugate_pair_powers(chunk_real.data(), chunk_imaginary.data(), kStride, kChunks,
                                phasor_real.data(), phasor_imaginary.data(), lanes_count,
                                out.pair_power.data(), out.conjugate_power.data());
  out.unit_power.assign(kStride, 0.0f);
  kernels.unit_phasor_power(chunk_real.data(), chunk_imaginary.data(), kStride, kChunks,
                            lanes_count, out.unit_power.data());
  return out;
}

TEST(AcquisitionKernelsTest, PortableKernelsSumEachPositionInOrder) {
  const int count = 29;  // Whole lane groups and a scalar tail.
  const Outputs out = RunKernels(PortableAcquisitionKernels(), count, 1);
  // Redraws the inputs RunKernels made from seed 1: sizes, scales and seeds here and below must
  // stay equal to those there, or the expected sums belong to other signals.
  const std::vector<float> real = WhiteNoise(count + 40, 3000.0f, 1);
  const std::vector<float> imaginary = WhiteNoise(count + 40, 3000.0f, 2);
  const std::vector<float> code = WhiteNoise(40, 1.0f, 3);
  for (int k = 0; k < count; ++k) {
    float re = 0.0f;
    float im = 0.0f;
    for (int j = 3; j < 40; ++j) {
      re += code[j] * real[k + j];
      im += code[j] * imaginary[k + j];
    }
    ASSERT_EQ(out.real_sums[k], re) << k;
    ASSERT_EQ(out.imaginary_sums[k], im) << k;
  }
  // The pair form is the same power within rounding, for the row and its
  // conjugate row.
  const std::vector<float> chunk_real = WhiteNoise(kChunks * kStride, 30000.0f, 4);
  const std::vector<float> chunk_imaginary = WhiteNoise(kChunks * kStride, 30000.0f, 5);
  const std::vector<float> phasor_real = WhiteNoise(kChunks, 0.7f, 6);
  // Seed 7 is the imaginary phasor part RunKernels drew; negating it gives the conjugate row,
  // which the general kernel then scores on its own.
  std::vector<float> conjugate_imaginary = WhiteNoise(kChunks, 0.7f, 7);
  for (float& v : conjugate_imaginary) v = -v;
  std::vector<float> conjugate_power(kStride);
  PortableAcquisitionKernels().frequency_power(chunk_real.data(), chunk_imaginary.data(), kStride,
                                               kChunks, phasor_real.data(),
                                               conjugate_imaginary.data(), count,
                                               conjugate_power.data());
  // The unit row gives the general kernel's bits for phasors of exactly 1.
  const std::vector<float> ones(kChunks, 1.0f);
  const std::vector<float> zeros(kChunks, 0.0f);
  std::vector<float> unit_power(kStride);
  PortableAcquisitionKernels().frequency_power(chunk_real.data(), chunk_imaginary.data(), kStride,
                                               kChunks, ones.data(), zeros.data(), count,
                                               unit_power.data());
  for (int k = 0; k < count; ++k) {
    // Exact equality holds for the unit row because multiplying by 1 and subtracting or adding a
    // zero product leaves finite sums unchanged. The pair kernel groups its additions differently,
    // so it gets a relative tolerance instead.
    EXPECT_EQ(out.unit_power[k], unit_power[k]) << k;
    EXPECT_NEAR(out.pair_power[k], out.power[k], 1e-4f * out.power[k]) << k;
    EXPECT_NEAR(out.conjugate_power[k], conjugate_power[k], 1e-4f * conjugate_power[k]) << k;
  }
}

// Every count of positions, so every length of the lane tail, with chunks
// short and longer than the tail's scratch piece, on signals that end where
// the last window ends (a read beyond them shows under the address
// sanitizer): each position's sums are the in-order scalar sums, bit for bit.
TEST(AcquisitionKernelsTest, PortableCorrelationTailsSumInOrder) {
  struct Chunk {
    int begin, end;
  };
  // The chunks cover a single term, a start past 0, an empty range and a long run.
  for (const Chunk chunk : {Chunk{0, 1}, Chunk{3, 40}, Chunk{5, 5}, Chunk{0, 600}}) {
    for (int count = 1; count <= 19; ++count) {
      // Each case uses three consecutive seeds, so stepping by 3 per count keeps the inputs of
      // neighbouring counts apart.
      const unsigned seed = static_cast<unsigned>(count * 3 + chunk.end);
      // The last window starts at count - 1 and its last term is end - 1 further on, so this is
      // the exact length needed: 618 for count 19 and end 600.
      const int length = count + std::max(chunk.end - 1, 0);
      const std::vector<float> real = WhiteNoise(length, 3000.0f, seed);
      const std::vector<float> imaginary = WhiteNoise(length, 3000.0f, seed + 1);
      const std::vector<float> code = WhiteNoise(std::max(chunk.end, 1), 1.0f, seed + 2);
      // Prefilled with a value other than zero so that a position the kernel skips is noticed,
      // above all for the empty chunk, whose sums must be written as 0.
      std::vector<float> real_sums(count, -1.0f);
      std::vector<float> imaginary_sums(count, -1.0f);
      PortableAcquisitionKernels().correlate_chunk(real.data(), imaginary.data(), code.data(),
                                                   chunk.begin, chunk.end, count,
                                                   real_sums.data(), imaginary_sums.data());
      for (int k = 0; k < count; ++k) {
        float re = 0.0f;
        float im = 0.0f;
        for (int j = chunk.begin; j < chunk.end; ++j) {
          re += code[j] * real[k + j];
          im += code[j] * imaginary[k + j];
        }
        ASSERT_TRUE(SameBits({real_sums[k]}, {re})) << chunk.end << " " << count << " " << k;
        ASSERT_TRUE(SameBits({imaginary_sums[k]}, {im})) << chunk.end << " " << count << " " << k;
      }
    }
  }
}

TEST(AcquisitionKernelsTest, NeonKernelsMatchThePortableOnesBitForBit) {
  const AcquisitionKernels* neon = NeonAcquisitionKernels();
  if (neon == nullptr) GTEST_SKIP() << "no NEON code on this target";
  for (unsigned seed = 1; seed <= 50; ++seed) {
    // Gives counts from 1 to 64, so the rows are never clamped. As 7 and 64 share no factor, the
    // 50 seeds give 50 different counts: seed 1 gives 8, seed 9 gives 64 and seed 10 gives 7.
    const int count = 1 + static_cast<int>(seed * 7 % 64);
    const Outputs portable = RunKernels(PortableAcquisitionKernels(), count, seed);
    const Outputs vector = RunKernels(*neon, count, seed);
    ASSERT_TRUE(SameBits(portable.real_sums, vector.real_sums)) << seed;
    ASSERT_TRUE(SameBits(portable.imaginary_sums, vector.imaginary_sums)) << seed;
    // Compares the whole row, so both tables must also agree on the lanes past `count` that
    // rounding up fills, and leave the rest untouched.
    ASSERT_TRUE(SameBits(portable.power, vector.power)) << seed;
    ASSERT_TRUE(SameBits(portable.pair_power, vector.pair_power)) << seed;
    ASSERT_TRUE(SameBits(portable.conjugate_power, vector.conjugate_power)) << seed;
    ASSERT_TRUE(SameBits(portable.unit_power, vector.unit_power)) << seed;
  }
}

TEST(AcquisitionKernelsTest, TheCpuProbeChoosesTheKernels) {
  // Reports an ARM CPU without the NEON flag, so the portable table must be chosen even where NEON
  // code is built.
  VCpuTesting_override(VCPU_FAMILY_ARM, VCPU_ARM_FEATURE_ARMv7 | VCPU_ARM_FEATURE_VFPv3);
  EXPECT_EQ(&SelectAcquisitionKernels(), &PortableAcquisitionKernels());
  // The checks around this are EXPECT rather than ASSERT, so the reset runs even after a failure
  // and the override does not leak into later tests. The second choice must follow the real CPU
  // again, so the selection cannot be fixed at its first call.
  VCpuTesting_reset();
  const AcquisitionKernels* neon = NeonAcquisitionKernels();
  EXPECT_EQ(&SelectAcquisitionKernels(), neon != nullptr ? neon : &PortableAcquisitionKernels());
}

}  // namespace
}  // namespace audio_corvalink
