#include "ocr/research_vision/numeric_kernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/approximate_cosine.h"
#include "ocr/research_vision/sign_rows.h"
#include "velmora/testing/cpu_control.h"

namespace research_vision {
namespace {

class CpuOverride {
 public:
  CpuOverride(VCpuFamily family, uint64_t features) { VCpuTesting_override(family, features); }
  ~CpuOverride() { VCpuTesting_reset(); }
};

TEST(CpuCapabilitiesTest, NeonNeedsArmv7AndNeon) {
  struct Case {
    VCpuFamily family;
    uint64_t features;
    bool neon;
  };
  const Case cases[] = {
      {VCPU_FAMILY_ARM, VCPU_ARM_FEATURE_ARMv7 | VCPU_ARM_FEATURE_NEON, true},
      {VCPU_FAMILY_ARM, VCPU_ARM_FEATURE_ARMv7 | VCPU_ARM_FEATURE_VFPv3 | VCPU_ARM_FEATURE_NEON,
       true},
      {VCPU_FAMILY_ARM, VCPU_ARM_FEATURE_NEON, false},
      {VCPU_FAMILY_ARM, VCPU_ARM_FEATURE_ARMv7, false},
      {VCPU_FAMILY_X86, VCPU_ARM_FEATURE_ARMv7 | VCPU_ARM_FEATURE_NEON, false},
      {VCPU_FAMILY_ARM64, VCPU_ARM_FEATURE_ARMv7 | VCPU_ARM_FEATURE_NEON, false},
  };
  for (const Case& c : cases) {
    CpuOverride cpu(c.family, c.features);
    CpuCapabilities caps;
    GetCpuCapabilities(&caps);
    EXPECT_EQ(caps.use_neon, c.neon) << c.family << " " << c.features;
  }
  CpuCapabilities device;
  GetCpuCapabilities(&device);
  EXPECT_TRUE(device.use_neon);
  // AVX is the real CPU's, whatever the stand-in says.
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(device.use_avx, __builtin_cpu_supports("avx") != 0);
#else
  EXPECT_FALSE(device.use_avx);
#endif
}

TEST(DotProductTest, VectorAndPlainKernelsAgreeWithADoubleReference) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  for (size_t n : {8u, 64u, 528u, 1024u, 13u, 1u, 0u}) {
    AlignedFloatArray a = AlignedFloatAlloc(n), b = AlignedFloatAlloc(n);
    double reference = 0;
    for (size_t i = 0; i < n; ++i) {
      a[i] = value(rng);
      b[i] = value(rng);
      reference += static_cast<double>(a[i]) * b[i];
    }
    const float plain = DotProductPlain(a.get(), b.get(), n);
    const float neon = DotProductNeon(a.get(), b.get(), n);
    EXPECT_NEAR(plain, reference, 1e-5 * (1 + n)) << n;
    EXPECT_NEAR(neon, reference, 1e-5 * (1 + n)) << n;
    EXPECT_NEAR(neon, plain, 1e-5 * (1 + n)) << n;
    CpuCapabilities caps;
    caps.use_neon = true;
    EXPECT_EQ(DotProduct(caps, a.get(), b.get(), n), neon);
    caps.use_neon = false;
    EXPECT_EQ(DotProduct(caps, a.get(), b.get(), n), plain);
  }
}

TEST(DotProductTest, LaneOrderOfTheVectorKernel) {
  // Values chosen so that the order of the final lane additions shows:
  // lanes hold 1e8, 1, -1e8, 1 and the high half is added to the low half.
  const float a[8] = {1e8f, 1, -1e8f, 1, 0, 0, 0, 0};
  const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  // (1e8 + -1e8) + (1 + 1) = 2; the plain kernel's ((1e8 + 1) + -1e8) + 1 = 1.
  EXPECT_EQ(DotProductNeon(a, ones, 8), 2.0f);
  EXPECT_EQ(DotProductPlain(a, ones, 8), 1.0f);
}

TEST(CosineTest, BothPathsGiveTheSameApproximation) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-40.0f, 40.0f);
  const size_t n = 1027;
  std::vector<float> plain(n), neon(n), input(n);
  for (size_t i = 0; i < n; ++i) input[i] = plain[i] = neon[i] = value(rng);
  CosineInPlacePlain(plain.data(), n);
  CosineInPlaceNeon(neon.data(), n);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(plain[i], neon[i]) << input[i];
    // The parabola stays within 0.06 of the cosine.
    EXPECT_NEAR(plain[i], std::cos(input[i]), 0.06) << input[i];
  }
  float known[3] = {0.0f, 3.14159265f, 1.5707964f};
  CosineInPlacePlain(known, 3);
  EXPECT_NEAR(known[0], 1.0f, 1e-6);
  EXPECT_NEAR(known[1], -1.0f, 1e-5);
  EXPECT_NEAR(known[2], 0.0f, 1e-6);
}

TEST(CosineTest, HugeAndNanValuesAreHandled) {
  float values[4] = {std::numeric_limits<float>::quiet_NaN(), 1e30f,
                     std::numeric_limits<float>::infinity(), -3e38f};
  CosineInPlacePlain(values, 4);
  EXPECT_TRUE(std::isnan(values[0]));
  // The period count saturates as the device's conversion does: the value is
  // no cosine any more, but it is not NaN.
  EXPECT_FALSE(std::isnan(values[2]));
}

uint32_t Bits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof(bits));
  return bits;
}

float FromBits(uint32_t bits) {
  float v;
  std::memcpy(&v, &bits, sizeof(v));
  return v;
}

// The NEON kernel (intrinsics on ARM) against its portable reference, bit for
// bit, over values of every magnitude a model and its features can hold,
// subnormal products and sums included.
TEST(DotProductTest, NeonKernelMatchesItsPortableReferenceBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-75, 20);
  for (size_t n : {8u, 16u, 64u, 528u, 1024u, 9u, 15u, 3u}) {
    for (int trial = 0; trial < 50; ++trial) {
      AlignedFloatArray a = AlignedFloatAlloc(n), b = AlignedFloatAlloc(n);
      for (size_t i = 0; i < n; ++i) {
        a[i] = std::ldexp(mantissa(rng), exponent(rng));
        b[i] = std::ldexp(mantissa(rng), exponent(rng));
      }
      const float neon = DotProductNeon(a.get(), b.get(), n);
      const float reference = DotProductNeonPortable(a.get(), b.get(), n);
      ASSERT_EQ(Bits(neon), Bits(reference)) << n << " " << neon << " " << reference;
    }
  }
}

// The portable kernel skips flushing when nothing is subnormal: it must give
// the bits of the kernel that flushes at every step, for vectors of model-like
// magnitudes (fast path) and with one tiny operand or product slipped in at a
// random place (the fallback).
TEST(DotProductTest, PortableKernelGivesTheBitsOfFlushingAtEveryStep) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::uniform_int_distribution<int> tiny_exponent(-150, -60);
  for (size_t n : {8u, 64u, 528u, 11u}) {
    for (int trial = 0; trial < 200; ++trial) {
      AlignedFloatArray a = AlignedFloatAlloc(n), b = AlignedFloatAlloc(n);
      for (size_t i = 0; i < n; ++i) {
        a[i] = value(rng);
        b[i] = value(rng);
      }
      if (trial % 2 == 1) a[rng() % n] = std::ldexp(value(rng), tiny_exponent(rng));
      const float fast = DotProductNeonPortable(a.get(), b.get(), n);
      const float flushed = internal::DotProductNeonFlushed(a.get(), b.get(), n);
      ASSERT_EQ(Bits(fast), Bits(flushed)) << n << " trial " << trial;
    }
  }
}

// The classifier's layers take many rows against one vector at a time: every
// row must get the bits of its own single dot product, on both paths, also
// when only some rows meet a subnormal and for row counts that are not a
// multiple of four.
TEST(DotProductTest, RowsGiveTheBitsOfTheSingleProduct) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::uniform_int_distribution<int> tiny_exponent(-150, -60);
  for (size_t n : {8u, 64u, 528u, 13u}) {
    for (size_t count : {1u, 4u, 11u, 64u}) {
      AlignedFloatArray a = AlignedFloatAlloc(n), rows = AlignedFloatAlloc(n * count);
      for (size_t i = 0; i < n; ++i) a[i] = value(rng);
      for (size_t i = 0; i < n * count; ++i) rows[i] = value(rng);
      for (size_t r = 1; r < count; r += 3) {
        rows[r * n + rng() % n] = std::ldexp(value(rng), tiny_exponent(rng));
      }
      std::vector<float> neon(count), plain(count);
      DotProductRowsNeonPortable(a.get(), rows.get(), n, count, neon.data());
      DotProductRowsPlain(a.get(), rows.get(), n, count, plain.data());
      for (size_t r = 0; r < count; ++r) {
        const float* row = rows.get() + r * n;
        ASSERT_EQ(Bits(neon[r]), Bits(DotProductNeonPortable(a.get(), row, n))) << n << " " << r;
        ASSERT_EQ(Bits(plain[r]), Bits(DotProductPlain(a.get(), row, n))) << n << " " << r;
        float dispatched = 0.0f;
        DotProductRows(CpuCapabilities{true}, a.get(), row, n, 1, &dispatched);
        ASSERT_EQ(Bits(dispatched), Bits(DotProductNeon(a.get(), row, n))) << n << " " << r;
      }
    }
  }
}

TEST(DotProductTest, FlushProofValues) {
  const float kLimit = std::ldexp(1.0f, -51);
  struct Case {
    float value;
    bool proof;
  };
  const Case cases[] = {
      {0.0f, true},
      {-0.0f, true},
      {kLimit, true},
      {-kLimit, true},
      {1e30f, true},
      {std::numeric_limits<float>::infinity(), true},
      {-std::numeric_limits<float>::infinity(), true},
      {std::numeric_limits<float>::quiet_NaN(), true},
      {-std::numeric_limits<float>::quiet_NaN(), true},
      {std::nextafter(kLimit, 0.0f), false},
      {-std::nextafter(kLimit, 0.0f), false},
      {FLT_MIN, false},
      {FromBits(0x00000001), false},
      {FromBits(0x80000001), false},
      {FromBits(0x007fffff), false},
  };
#if defined(__x86_64__) || defined(__i386__)
  const bool avx = __builtin_cpu_supports("avx");
#endif
  for (const Case& c : cases) {
    // At every place of vectors of ordinary values, in the lanes and in the
    // scalar tail of both widths.
    for (size_t length : {1, 3, 4, 7, 8, 9, 11, 16, 19}) {
      for (size_t at = 0; at < length; ++at) {
        std::vector<float> v(length, 0.5f);
        v[at] = c.value;
        EXPECT_EQ(IsFlushProof(v.data(), v.size()), c.proof)
            << c.value << " " << length << " " << at;
#if defined(__x86_64__) || defined(__i386__)
        if (avx) {
          EXPECT_EQ(IsFlushProofAvx(v.data(), v.size()), c.proof)
              << c.value << " " << length << " " << at;
        }
#endif
      }
    }
  }
}

// With weights known to be flush-proof the portable NEON rows skip their
// subnormal tests. Operands just above the proof limit, whose products and
// cancelling sums come closest to the subnormal range, must still give the
// bits of flushing at every step; a vector that is not flush-proof takes the
// tested path.
TEST(DotProductTest, FlushProofRowsGiveTheBitsOfFlushingAtEveryStep) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  std::uniform_int_distribution<int> exponent(-51, -45);
  std::uniform_int_distribution<int> tiny_exponent(-150, -60);
  auto value = [&]() {
    const float v = std::ldexp(mantissa(rng), exponent(rng));
    return rng() % 2 == 0 ? v : -v;
  };
  for (size_t n : {8u, 64u, 13u}) {
    for (int trial = 0; trial < 40; ++trial) {
      const size_t count = 6;
      AlignedFloatArray a = AlignedFloatAlloc(n), rows = AlignedFloatAlloc(n * count);
      for (size_t i = 0; i < n; ++i) a[i] = value();
      for (size_t i = 0; i < n * count; ++i) rows[i] = value();
      if (trial % 4 == 3) a[rng() % n] = std::ldexp(1.0f, tiny_exponent(rng));
      ASSERT_TRUE(IsFlushProof(rows.get(), n * count));
      std::vector<float> out(count);
      DotProductRowsNeonPortable(a.get(), rows.get(), n, count, out.data(), true);
      for (size_t r = 0; r < count; ++r) {
        const float flushed = internal::DotProductNeonFlushed(a.get(), rows.get() + r * n, n);
        ASSERT_EQ(Bits(out[r]), Bits(flushed)) << n << " trial " << trial << " row " << r;
      }
    }
  }
}

// Several vectors against the same rows, on every kernel the CPU has: each
// vector's results must be the bits of DotProductRows on it alone with the
// 128-bit kernels, with and without the rows' pair layout. Lengths and counts that are not multiples of the lane,
// row-pair and block widths; values of every magnitude on the plain path;
// flush-proof vectors mixed with ones holding a tiny value on the NEON path.
TEST(DotProductTest, BatchesAndWideRegistersGiveTheBitsOfOneVectorAtATime) {
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  std::uniform_int_distribution<int> any_exponent(-140, 20);
  std::uniform_int_distribution<int> proof_exponent(-51, 3);
  std::uniform_int_distribution<int> tiny_exponent(-150, -60);
  auto signed_value = [&](int exponent) {
    const float v = std::ldexp(mantissa(rng), exponent);
    return rng() % 2 == 0 ? v : -v;
  };
  CpuCapabilities device;
  GetCpuCapabilities(&device);
  const size_t lengths[] = {1, 3, 4, 7, 8, 9, 12, 15, 16, 17, 64, 131, 528, 1022};
  const size_t counts[] = {1, 2, 3, 5, 7, 8, 9, 11, 16, 17, 33};
  const size_t batch_sizes[] = {1, 2, 3, 4, 5, 6, 9};
  size_t trial = 0;
  for (size_t n : lengths) {
    for (size_t count : counts) {
      const size_t vectors = batch_sizes[trial++ % 7];
      for (bool neon : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "n " << n << " rows " << count << " vectors "
                                          << vectors << (neon ? " neon" : " plain"));
        auto value = [&]() { return signed_value(neon ? proof_exponent(rng) : any_exponent(rng)); };
        AlignedFloatArray rows = AlignedFloatAlloc(n * count);
        for (size_t i = 0; i < n * count; ++i) rows[i] = value();
        std::vector<AlignedFloatArray> a;
        std::vector<const float*> a_ptrs;
        for (size_t w = 0; w < vectors; ++w) {
          a.push_back(AlignedFloatAlloc(n));
          for (size_t i = 0; i < n; ++i) a[w][i] = value();
          // Every third vector is not flush-proof: a tiny value somewhere.
          if (neon && w % 3 == 1) a[w][rng() % n] = signed_value(tiny_exponent(rng));
          a_ptrs.push_back(a[w].get());
        }
        const bool rows_proof = neon && IsFlushProof(rows.get(), n * count);
        ASSERT_EQ(rows_proof, neon);
        // The rows' pair layout, which the plain AVX kernel reads when given.
        const float* paired = nullptr;
#if defined(__x86_64__) || defined(__i386__)
        AlignedFloatArray pairs = AlignedFloatAlloc(PairedRowsLength(n, count) + 1);
        PairRowsForAvx(rows.get(), n, count, pairs.get());
        paired = pairs.get();
#endif
        const struct {
          bool avx;
          const float* paired_rows;
        } ways[] = {{false, nullptr}, {device.use_avx, nullptr}, {device.use_avx, paired}};
        for (const auto& way : ways) {
          const bool avx = way.avx;
          CpuCapabilities caps;
          caps.use_neon = neon;
          caps.use_avx = avx;
          std::vector<std::vector<float>> out(vectors, std::vector<float>(count));
          std::vector<float*> out_ptrs;
          for (auto& o : out) out_ptrs.push_back(o.data());
          DotProductRowsBatch(caps, a_ptrs.data(), vectors, rows.get(), n, count,
                              out_ptrs.data(), rows_proof, way.paired_rows);
          for (size_t w = 0; w < vectors; ++w) {
            std::vector<float> alone(count);
            if (neon) {
              DotProductRowsNeonPortable(a[w].get(), rows.get(), n, count, alone.data());
            } else {
              DotProductRowsPlain(a[w].get(), rows.get(), n, count, alone.data());
            }
            for (size_t r = 0; r < count; ++r) {
              ASSERT_EQ(Bits(out[w][r]), Bits(alone[r]))
                  << (avx ? "avx" : "128-bit") << (way.paired_rows ? " paired" : "") << " vector "
                  << w << " row " << r;
            }
          }
        }
      }
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// The AVX kernels called directly (the batch test reaches them only where
// the probe finds AVX), on the flush cases of the NEON lanes: operands just
// above the proof limit, whose products and cancelling sums come closest to
// the subnormal range, against flushing at every step.
TEST(DotProductTest, AvxNeonLanesGiveTheBitsOfFlushingAtEveryStep) {
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "this CPU has no AVX";
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  std::uniform_int_distribution<int> exponent(-51, -45);
  auto value = [&]() {
    const float v = std::ldexp(mantissa(rng), exponent(rng));
    return rng() % 2 == 0 ? v : -v;
  };
  for (size_t n : {8u, 13u, 64u, 71u}) {
    for (size_t count : {1u, 6u, 9u}) {
      for (size_t vectors : {1u, 3u, 4u, 7u}) {
        AlignedFloatArray rows = AlignedFloatAlloc(n * count);
        for (size_t i = 0; i < n * count; ++i) rows[i] = value();
        std::vector<std::vector<float>> a(vectors, std::vector<float>(n));
        std::vector<std::vector<float>> out(vectors, std::vector<float>(count));
        std::vector<const float*> a_ptrs;
        std::vector<float*> out_ptrs;
        for (size_t w = 0; w < vectors; ++w) {
          for (float& x : a[w]) x = value();
          a_ptrs.push_back(a[w].data());
          out_ptrs.push_back(out[w].data());
        }
        DotProductRowsNeonFlushProofAvx(a_ptrs.data(), vectors, rows.get(), n, count,
                                        out_ptrs.data());
        for (size_t w = 0; w < vectors; ++w) {
          for (size_t r = 0; r < count; ++r) {
            const float flushed = internal::DotProductNeonFlushed(a[w].data(), rows.get() + r * n, n);
            ASSERT_EQ(Bits(out[w][r]), Bits(flushed)) << n << " " << count << " " << w << " " << r;
          }
        }
      }
    }
  }
}
#endif

// Rows of +-s from random sign bits as a bit-packed entry holds them (set:
// s, clear: s with its sign flipped), and the same rows as floats.
struct PackedRows {
  std::vector<uint8_t> bits;
  AlignedFloatArray floats;
};

PackedRows RandomPackedRows(float s, size_t n, size_t count, std::mt19937* rng) {
  PackedRows rows;
  rows.bits.resize((n * count + 7) / 8);
  for (uint8_t& byte : rows.bits) byte = static_cast<uint8_t>((*rng)() & 0xff);
  rows.floats = AlignedFloatAlloc(n * count);
  for (size_t i = 0; i < n * count; ++i) {
    rows.floats[i] = (rows.bits[i / 8] >> (7 - i % 8)) & 1 ? s : -s;
  }
  return rows;
}

// Rows of one magnitude m with random signs, as a bit-packed layer loads:
// the sign form must give the bits of the same rows as floats on every
// kernel path (the plain and portable NEON kernels, with AVX where the CPU
// has it, and the NEON intrinsics on ARM), for magnitudes from subnormal to
// huge (flush-proof or not), vectors holding zeros of both signs, subnormal
// and tiny values, infinities and NaN, and lengths, row counts and vector
// counts that are not multiples of the kernels' widths.
TEST(DotProductTest, SignRowsGiveTheBitsOfTheirFloats) {
  std::mt19937 rng(37);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  std::uniform_int_distribution<int> exponent(-20, 3);
  std::uniform_int_distribution<int> tiny_exponent(-149, -60);
  const float kInf = std::numeric_limits<float>::infinity();
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float magnitudes[] = {0.0625f,      0.7f,      std::ldexp(1.3f, -51), std::ldexp(1.1f, -70),
                              FromBits(3u), 1e30f,     -0.25f,                0.0f,
                              kInf,         kNan};
  CpuCapabilities device;
  GetCpuCapabilities(&device);
  const size_t lengths[] = {1, 3, 4, 7, 8, 9, 12, 13, 16, 17, 64, 71};
  const size_t counts[] = {1, 2, 3, 5, 8, 9, 13, 24, 25};
  size_t trial = 0;
  for (float m : magnitudes) {
    for (size_t n : lengths) {
      const size_t count = counts[trial % 9];
      const size_t vectors = 1 + trial % 9;
      ++trial;
      SCOPED_TRACE(::testing::Message() << "m " << m << " n " << n << " rows " << count
                                        << " vectors " << vectors);
      const PackedRows packed = RandomPackedRows(m, n, count, &rng);
      const AlignedFloatArray& rows = packed.floats;
      const SignRows signs(m, packed.bits.data(), n, count);
      ASSERT_TRUE(signs.IsValid());
      ASSERT_EQ(Bits(signs.magnitude()), Bits(m) & 0x7fffffffu);
      const bool rows_proof = IsFlushProof(rows.get(), n * count);
      std::vector<AlignedFloatArray> a, scaled;
      std::vector<const float*> a_ptrs;
      std::vector<float*> scaled_ptrs;
      for (size_t w = 0; w < vectors; ++w) {
        a.push_back(AlignedFloatAlloc(n));
        scaled.push_back(AlignedFloatAlloc(n));
        for (size_t i = 0; i < n; ++i) {
          const float v = std::ldexp(mantissa(rng), exponent(rng));
          a[w][i] = rng() % 2 == 0 ? v : -v;
        }
        // Vector 0 stays of model-like magnitudes; the others get special
        // values at random places.
        const float specials[] = {0.0f, -0.0f, std::ldexp(1.5f, tiny_exponent(rng)),
                                  -std::ldexp(1.25f, tiny_exponent(rng)), kInf, kNan};
        const size_t kinds = w % 4 == 3 ? 6 : 4;  // every fourth vector: infinities, NaN too
        for (size_t k = 0; w > 0 && k < 3; ++k) a[w][rng() % n] = specials[rng() % kinds];
        a_ptrs.push_back(a[w].get());
        scaled_ptrs.push_back(scaled[w].get());
      }
      const float* paired = nullptr;
#if defined(__x86_64__) || defined(__i386__)
      AlignedFloatArray pairs = AlignedFloatAlloc(PairedRowsLength(n, count) + 1);
      PairRowsForAvx(rows.get(), n, count, pairs.get());
      paired = pairs.get();
#endif
      for (bool neon : {false, true}) {
        for (bool avx : {false, device.use_avx}) {
          CpuCapabilities caps;
          caps.use_neon = neon;
          caps.use_avx = avx;
          std::vector<std::vector<float>> floats(vectors, std::vector<float>(count));
          std::vector<std::vector<float>> sign_form(vectors, std::vector<float>(count));
          std::vector<float*> floats_out, signs_out;
          for (size_t w = 0; w < vectors; ++w) {
            floats_out.push_back(floats[w].data());
            signs_out.push_back(sign_form[w].data());
          }
          DotProductRowsBatch(caps, a_ptrs.data(), vectors, rows.get(), n, count,
                              floats_out.data(), rows_proof, paired);
          DotProductSignRowsBatch(caps, a_ptrs.data(), vectors, signs, rows.get(),
                                  scaled_ptrs.data(), signs_out.data(), rows_proof, paired);
          for (size_t w = 0; w < vectors; ++w) {
            for (size_t r = 0; r < count; ++r) {
              // A NaN's sign and payload depend on the operand order the
              // compiler picks and on how many vectors share a kernel call,
              // for the floats too: a NaN only has to stay a NaN.
              if (std::isnan(floats[w][r]) && std::isnan(sign_form[w][r])) continue;
              ASSERT_EQ(Bits(sign_form[w][r]), Bits(floats[w][r]))
                  << (neon ? "neon" : "plain") << (avx ? " avx" : "") << " vector " << w
                  << " row " << r;
            }
          }
        }
      }
    }
  }
}

// The sign kernels themselves (the dispatch above may hand a vector to the
// floats): every vector without a NaN among its scaled values, each against
// the float kernel of its path.
TEST(DotProductTest, SignKernelsGiveTheBitsOfTheFloatKernels) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  std::uniform_int_distribution<int> tiny_exponent(-149, -100);
  CpuCapabilities device;
  GetCpuCapabilities(&device);
  for (float m : {0.0625f, std::ldexp(1.0f, -51), std::ldexp(1.75f, -80)}) {
    for (size_t n : {8u, 11u, 16u, 64u, 69u}) {
      for (size_t count : {1u, 3u, 8u, 13u}) {
        SCOPED_TRACE(::testing::Message() << "m " << m << " n " << n << " rows " << count);
        const PackedRows packed = RandomPackedRows(m, n, count, &rng);
        const AlignedFloatArray& rows = packed.floats;
        const SignRows signs(m, packed.bits.data(), n, count);
        constexpr size_t kVectors = 4;
        AlignedFloatArray a[kVectors], y[kVectors];
        const float* a_ptrs[kVectors];
        const float* y_ptrs[kVectors];
        for (size_t w = 0; w < kVectors; ++w) {
          a[w] = AlignedFloatAlloc(n);
          y[w] = AlignedFloatAlloc(n);
          for (size_t i = 0; i < n; ++i) a[w][i] = value(rng);
          // Tiny and subnormal values (in vector 0 flush-proof ones only).
          a[w][rng() % n] = w == 0 ? 0.0f : std::ldexp(value(rng), tiny_exponent(rng));
          a[w][rng() % n] = -0.0f;
          for (size_t i = 0; i < n; ++i) y[w][i] = a[w][i] * m;
          a_ptrs[w] = a[w].get();
          y_ptrs[w] = y[w].get();
        }
        std::vector<float> expected(count), got(count);
#if defined(__x86_64__) || defined(__i386__)
        if (device.use_avx) {
          for (size_t vectors = 1; vectors <= kVectors; ++vectors) {
            std::vector<std::vector<float>> out(vectors, std::vector<float>(count));
            std::vector<float*> out_ptrs;
            for (auto& o : out) out_ptrs.push_back(o.data());
            DotProductSignRowsPlainAvx(a_ptrs, y_ptrs, vectors, rows.get(), signs.pair_signs(), n,
                                       count, out_ptrs.data());
            for (size_t w = 0; w < vectors; ++w) {
              DotProductRowsPlain(a[w].get(), rows.get(), n, count, expected.data());
              for (size_t r = 0; r < count; ++r) {
                ASSERT_EQ(Bits(out[w][r]), Bits(expected[r])) << "plain avx " << w << " " << r;
              }
            }
            // The NEON lanes only for flush-proof vectors and rows.
            if (!IsFlushProof(rows.get(), n * count) || !IsFlushProof(a[0].get(), n)) continue;
            DotProductSignRowsNeonFlushProofAvx(a_ptrs, y_ptrs, 1, rows.get(), signs.row_signs(),
                                                n, count, out_ptrs.data());
            DotProductRowsNeonPortable(a[0].get(), rows.get(), n, count, expected.data());
            for (size_t r = 0; r < count; ++r) {
              ASSERT_EQ(Bits(out[0][r]), Bits(expected[r])) << "neon lanes avx " << r;
            }
          }
        }
#endif
#if defined(__ARM_NEON)
        for (size_t w = 0; w < kVectors; ++w) {
          ScaleNeon(a[w].get(), n, m, y[w].get());
          DotProductSignRowsNeon(a[w].get(), y[w].get(), rows.get(), signs.row_signs(), n, count,
                                 got.data());
          DotProductRowsNeon(a[w].get(), rows.get(), n, count, expected.data());
          for (size_t r = 0; r < count; ++r) {
            ASSERT_EQ(Bits(got[r]), Bits(expected[r])) << "neon " << w << " " << r;
          }
        }
#endif
        (void)got;
        (void)expected;
        (void)a_ptrs;
        (void)y_ptrs;
      }
    }
  }
}

TEST(DotProductTest, LanesFlushSubnormalsAndTheTailDoesNot) {
  const float kJustBelowOne = FromBits(0x3f7fffff);  // 1 - 2^-24
  const float kSubnormal = FromBits(0x00000400);
  struct Case {
    float a, b;
    float lanes;  // one lane holds a * b, the others 0
    float tail;   // a * b as the plain tail computes it
  };
  const Case cases[] = {
      // A subnormal product is flushed in the lanes.
      {1e-20f, 1e-20f, 0.0f, 1e-20f * 1e-20f},
      {-1e-20f, 1e-20f, 0.0f, -1e-20f * 1e-20f},
      // Tiny before rounding: flushed, although it rounds to the smallest normal.
      {kJustBelowOne, FLT_MIN, 0.0f, FLT_MIN},
      // A subnormal operand counts as zero.
      {kSubnormal, 1e30f, 0.0f, kSubnormal * 1e30f},
      {FLT_MIN, 1.0f, FLT_MIN, FLT_MIN},
  };
  for (const Case& c : cases) {
    float a[9] = {c.a, 0, 0, 0, 0, 0, 0, 0, c.a};
    float b[9] = {c.b, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bits(DotProductNeon(a, b, 8)), Bits(c.lanes)) << c.a << " * " << c.b;
    EXPECT_EQ(Bits(DotProductNeonPortable(a, b, 8)), Bits(c.lanes)) << c.a << " * " << c.b;
    // Length 9: the ninth value goes through the tail.
    b[0] = 0;
    b[8] = c.b;
    EXPECT_EQ(Bits(DotProductNeon(a, b, 9)), Bits(c.tail)) << c.a << " * " << c.b;
  }
  EXPECT_NE(1e-20f * 1e-20f, 0.0f);  // the tail really kept a subnormal
}

// Both cosine paths (and the AVX one where the CPU has it) and the one-value
// definition over the whole float range, sampled at a fixed stride of bit
// patterns (every exponent, both signs, infinities and NaNs), and at
// unaligned starts with tails. The reachable arguments of the recognizers are a small
// part of this; huge values and infinities agree too, through the saturating
// period count.
TEST(CosineTest, NeonAndPlainAgreeBitForBitOverTheWholeFloatRange) {
  const uint32_t kStride = 257;
  const size_t kBlock = 4099;  // not a multiple of 4: every block has a tail
  std::vector<float> input(kBlock + 3), plain(kBlock + 3), neon(kBlock + 3), avx(kBlock + 3);
  uint64_t pattern = 0;
  size_t offset = 0;
  while (pattern <= UINT32_MAX) {
    size_t n = 0;
    for (; n < kBlock && pattern <= UINT32_MAX; ++n, pattern += kStride) {
      input[offset + n] = FromBits(static_cast<uint32_t>(pattern));
    }
    std::copy(input.begin() + offset, input.begin() + offset + n, plain.begin() + offset);
    std::copy(input.begin() + offset, input.begin() + offset + n, neon.begin() + offset);
    CosineInPlacePlain(plain.data() + offset, n);
    CosineInPlaceNeon(neon.data() + offset, n);
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx")) {
      std::copy(input.begin() + offset, input.begin() + offset + n, avx.begin() + offset);
      CosineInPlaceAvx(avx.data() + offset, n);
      for (size_t i = offset; i < offset + n; ++i) {
        if (std::isnan(plain[i])) {
          ASSERT_TRUE(std::isnan(avx[i])) << std::hex << Bits(input[i]);
        } else {
          ASSERT_EQ(Bits(avx[i]), Bits(plain[i])) << std::hex << Bits(input[i]);
        }
      }
    }
#endif
    for (size_t i = offset; i < offset + n; ++i) {
      // The vector lanes against the one-value definition too.
      const float single = internal::ApproximateCosine(input[i]);
      if (std::isnan(plain[i]) || std::isnan(neon[i]) || std::isnan(single)) {
        ASSERT_TRUE(std::isnan(plain[i]) && std::isnan(neon[i]) && std::isnan(single))
            << std::hex << Bits(input[i]) << " " << plain[i] << " " << neon[i];
      } else {
        ASSERT_EQ(Bits(plain[i]), Bits(neon[i]))
            << std::hex << Bits(input[i]) << " " << plain[i] << " " << neon[i];
        ASSERT_EQ(Bits(plain[i]), Bits(single)) << std::hex << Bits(input[i]);
      }
    }
    offset = (offset + 1) % 4;
  }
}

TEST(AlignedMemoryTest, ArraysAreAlignedAndCallocZeroes) {
  for (size_t n : {0u, 1u, 15u, 16u, 1000u}) {
    AlignedFloatArray a = AlignedFloatCalloc(n);
    ASSERT_NE(a.get(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.get()) % 64, 0u);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(a[i], 0.0f);
  }
}

}  // namespace
}  // namespace research_vision
