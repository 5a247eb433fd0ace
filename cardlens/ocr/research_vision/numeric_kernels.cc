#include "ocr/research_vision/numeric_kernels.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ocr/research_vision/approximate_cosine.h"
#include "ocr/research_vision/lane_vectors.h"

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

inline Float4 Load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// The bit patterns of a Float4.
typedef uint32_t Bits4 __attribute__((vector_size(16)));

inline Bits4 BitsOf(Float4 v) {
  Bits4 bits;
  std::memcpy(&bits, &v, sizeof(bits));
  return bits;
}

constexpr uint32_t kMagnitudeBits = 0x7fffffff;

inline Float4 FloatsOf(Bits4 bits) {
  Float4 v;
  std::memcpy(&v, &bits, sizeof(v));
  return v;
}

inline Float4 Magnitude(Float4 v) { return FloatsOf(BitsOf(v) & kMagnitudeBits); }

// +0 in the lanes where `mask` is all ones, v elsewhere.
inline Float4 ZeroLanes(Float4 v, Int4 mask) {
  Int4 bits;
  std::memcpy(&bits, &v, sizeof(bits));
  bits &= ~mask;
  std::memcpy(&v, &bits, sizeof(v));
  return v;
}
constexpr uint32_t kSmallestNormalBits = 0x00800000;  // FLT_MIN
// 2^-63: two operands at least this large (or zero) have an exact product of
// zero or at least FLT_MIN, which NEON does not flush.
constexpr uint32_t kSmallOperandBits = 0x20000000;

// All ones in the lanes with 0 < |v| < the float whose bits are `limit`
// (magnitudes order as their bit patterns do; NaN and zero are never below).
inline Int4 NonzeroBelow(Float4 v, uint32_t limit) {
  const Bits4 magnitude = BitsOf(v) & kMagnitudeBits;
  return (magnitude - 1u) < (limit - 1u);
}

// The lanes where a flush might change one multiply-accumulate step whose
// other operand has passed NonzeroBelow(x, kSmallOperandBits): an operand
// small enough to be subnormal or to make the exact product tiny, or a
// subnormal sum. A lane marked needlessly costs only the flushing path, which
// gives the same bits.
inline Int4 NeedsFlushing(Float4 y, Float4 sum) {
  return NonzeroBelow(y, kSmallOperandBits) | NonzeroBelow(sum, kSmallestNormalBits);
}

// 2^-51: see IsFlushProof.
constexpr uint32_t kFlushProofBits = 0x26000000;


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

bool IsFlushProof(const float* values, size_t n) {
  Int4 tiny = {0, 0, 0, 0};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) tiny |= NonzeroBelow(Load4(values + i), kFlushProofBits);
  int scalar_tiny = 0;
  for (; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, values + i, sizeof(bits));
    scalar_tiny |= ((bits & kMagnitudeBits) - 1u) < (kFlushProofBits - 1u);
  }
  return !(scalar_tiny | tiny[0] | tiny[1] | tiny[2] | tiny[3]);
}

float DotProduct(const CpuCapabilities& capabilities, const float* a, const float* b, size_t n) {
  return capabilities.use_neon ? DotProductNeon(a, b, n) : DotProductPlain(a, b, n);
}

// Without a subnormal anywhere (operand, product before rounding, lane sum)
// every flush is the identity, so plain float lanes in the same order give the
// same bits; the flushing path runs only for the rare vectors that need it.
// This keeps the device's arithmetic affordable where it is emulated. The
// lanes are compiler vectors (four floats, one multiply and one add per lane
// and step, as the scalar form), and the subnormal tests look at the bit
// patterns, so that the compiler's vector unit does the checks too. R rows
// against the same vector are summed side by side, each in its own lanes and
// order, so that the additions of different rows overlap in the pipeline.
namespace {

// kChecked false: without the subnormal tests, only for operands that
// IsFlushProof admits.
template <int R, bool kChecked = true>
void NeonPortableRows(const float* a, const float* rows, size_t n, float* out) {
  Float4 low[R], high[R];
  for (int r = 0; r < R; ++r) {
    low[r] = Float4{0, 0, 0, 0};
    high[r] = Float4{0, 0, 0, 0};
  }
  // One mark for all R rows: it is rarely set, and then each row is taken
  // again on its own.
  Int4 tiny = {0, 0, 0, 0};
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const Float4 a0 = Load4(a + i), a1 = Load4(a + i + 4);
    if (kChecked) {
      tiny |= NonzeroBelow(a0, kSmallOperandBits) | NonzeroBelow(a1, kSmallOperandBits);
    }
    for (int r = 0; r < R; ++r) {
      const Float4 b0 = Load4(rows + r * n + i), b1 = Load4(rows + r * n + i + 4);
      low[r] += a0 * b0;
      high[r] += a1 * b1;
      if (kChecked) tiny |= NeedsFlushing(b0, low[r]) | NeedsFlushing(b1, high[r]);
    }
  }
  float results[R];
  int scalar_tiny = 0;
  for (int r = 0; r < R; ++r) {
    const Float4 sum = low[r] + high[r];
    const float pair0 = sum[0] + sum[2];
    const float pair1 = sum[1] + sum[3];
    results[r] = pair0 + pair1;
    if (kChecked) {
      tiny |= NonzeroBelow(sum, kSmallestNormalBits);
      scalar_tiny |= IsSubnormal(pair0) | IsSubnormal(pair1) | IsSubnormal(results[r]);
    }
  }
  if (kChecked && (scalar_tiny | tiny[0] | tiny[1] | tiny[2] | tiny[3])) {
    for (int r = 0; r < R; ++r) {
      out[r] = R == 1 ? internal::DotProductNeonFlushed(a, rows + r * n, n)
                      : DotProductNeonPortable(a, rows + r * n, n);
    }
    return;
  }
  for (int r = 0; r < R; ++r) {
    const float* b = rows + r * n;
    for (size_t k = i; k < n; ++k) results[r] += a[k] * b[k];
    out[r] = results[r];
  }
}

// One vector of four lane sums per row; lane k holds the products of
// i = k mod 4.
template <int R>
void PlainRows(const float* a, const float* rows, size_t n, float* out) {
  Float4 lanes[R];
  for (int r = 0; r < R; ++r) lanes[r] = Float4{0, 0, 0, 0};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Float4 x = Load4(a + i);
    for (int r = 0; r < R; ++r) lanes[r] += x * Load4(rows + r * n + i);
  }
  for (int r = 0; r < R; ++r) {
    const float* b = rows + r * n;
    float result = lanes[r][0] + lanes[r][1] + lanes[r][2] + lanes[r][3];
    for (size_t k = i; k < n; ++k) result += a[k] * b[k];
    out[r] = result;
  }
}

// Rows taken R at a time, the rest one by one.
template <size_t R, void (*Many)(const float*, const float*, size_t, float*),
          void (*One)(const float*, const float*, size_t, float*)>
void AllRows(const float* a, const float* rows, size_t n, size_t count, float* out) {
  size_t r = 0;
  for (; r + R <= count; r += R) Many(a, rows + r * n, n, out + r);
  for (; r < count; ++r) One(a, rows + r * n, n, out + r);
}

}  // namespace

float DotProductNeonPortable(const float* a, const float* b, size_t n) {
  float result;
  NeonPortableRows<1>(a, b, n, &result);
  return result;
}

void DotProductRowsNeonPortable(const float* a, const float* rows, size_t n, size_t count,
                                float* out, bool rows_flush_proof) {
  if (rows_flush_proof && IsFlushProof(a, n)) {
    AllRows<4, NeonPortableRows<4, false>, NeonPortableRows<1, false>>(a, rows, n, count, out);
  } else {
    AllRows<4, NeonPortableRows<4>, NeonPortableRows<1>>(a, rows, n, count, out);
  }
}

float DotProductPlain(const float* a, const float* b, size_t n) {
  float result;
  PlainRows<1>(a, b, n, &result);
  return result;
}

void DotProductRowsPlain(const float* a, const float* rows, size_t n, size_t count, float* out) {
  AllRows<4, PlainRows<4>, PlainRows<1>>(a, rows, n, count, out);
}

void DotProductRows(const CpuCapabilities& capabilities, const float* a, const float* rows,
                    size_t n, size_t count, float* out, bool rows_flush_proof) {
  DotProductRowsBatch(capabilities, &a, 1, rows, n, count, &out, rows_flush_proof);
}

void DotProductRowsBatch(const CpuCapabilities& capabilities, const float* const* a,
                         size_t vectors, const float* rows, size_t n, size_t count,
                         float* const* out, bool rows_flush_proof, const float* paired_rows) {
#if defined(__x86_64__) || defined(__i386__)
  if (capabilities.use_avx && !capabilities.use_neon) {
    DotProductRowsPlainAvx(a, vectors, rows, n, count, out, paired_rows);
    return;
  }
  if (capabilities.use_avx && rows_flush_proof) {
    // The flush-proof vectors go together; any other takes the tested path.
    constexpr size_t kGroup = 4;
    for (size_t first = 0; first < vectors; first += kGroup) {
      const float* proof[kGroup];
      float* proof_out[kGroup];
      size_t m = 0;
      for (size_t w = first; w < vectors && w < first + kGroup; ++w) {
        if (IsFlushProofAvx(a[w], n)) {
          proof[m] = a[w];
          proof_out[m++] = out[w];
        } else {
          DotProductRowsNeonPortable(a[w], rows, n, count, out[w], true);
        }
      }
      DotProductRowsNeonFlushProofAvx(proof, m, rows, n, count, proof_out);
    }
    return;
  }
#endif
  for (size_t w = 0; w < vectors; ++w) {
    if (!capabilities.use_neon) {
      DotProductRowsPlain(a[w], rows, n, count, out[w]);
      continue;
    }
#if defined(__ARM_NEON)
    DotProductRowsNeon(a[w], rows, n, count, out[w]);
#else
    DotProductRowsNeonPortable(a[w], rows, n, count, out[w], rows_flush_proof);
#endif
  }
}

namespace {

// y = a * m, and whether no y is a NaN.
[[maybe_unused]] bool ScaleWithoutNan(const float* a, size_t n, float m, float* y) {
  int nan = 0;
  for (size_t i = 0; i < n; ++i) {
    y[i] = a[i] * m;
    nan |= y[i] != y[i];
  }
  return nan == 0;
}

[[maybe_unused]] bool HasNoNan(const float* y, size_t n) {
  int nan = 0;
  for (size_t i = 0; i < n; ++i) nan |= y[i] != y[i];
  return nan == 0;
}

}  // namespace

void DotProductSignRowsBatch(const CpuCapabilities& capabilities, const float* const* a,
                             size_t vectors, const SignRows& signs, const float* rows,
                             float* const* scaled, float* const* out, bool rows_flush_proof,
                             const float* paired_rows) {
  const size_t n = signs.n();
  const size_t count = signs.count();
  const float m = signs.magnitude();
  auto floats = [&](size_t w) {
    DotProductRowsBatch(capabilities, a + w, 1, rows, n, count, out + w, rows_flush_proof,
                        paired_rows);
  };
#if defined(__x86_64__) || defined(__i386__)
  const bool plain = capabilities.use_avx && !capabilities.use_neon;
  const bool neon_lanes = capabilities.use_avx && capabilities.use_neon && rows_flush_proof;
  if (plain || neon_lanes) {
    // The vectors the sign form serves, four at a time, as the kernels take them.
    constexpr size_t kGroup = 4;
    for (size_t first = 0; first < vectors; first += kGroup) {
      const float* served[kGroup];
      const float* served_scaled[kGroup];
      float* served_out[kGroup];
      size_t k = 0;
      for (size_t w = first; w < vectors && w < first + kGroup; ++w) {
        // The portable NEON lanes without their tests only for flush-proof
        // vectors: then no product, and so no scaled value, is subnormal.
        if ((neon_lanes && !IsFlushProofAvx(a[w], n)) || !ScaleWithoutNan(a[w], n, m, scaled[w])) {
          floats(w);
          continue;
        }
        served[k] = a[w];
        served_scaled[k] = scaled[w];
        served_out[k++] = out[w];
      }
      if (plain) {
        DotProductSignRowsPlainAvx(served, served_scaled, k, rows, signs.pair_signs(), n, count,
                                   served_out);
      } else {
        DotProductSignRowsNeonFlushProofAvx(served, served_scaled, k, rows, signs.row_signs(), n,
                                            count, served_out);
      }
    }
    return;
  }
#endif
#if defined(__ARM_NEON)
  if (capabilities.use_neon) {
    for (size_t w = 0; w < vectors; ++w) {
      ScaleNeon(a[w], n, m, scaled[w]);
      if (HasNoNan(scaled[w], n)) {
        DotProductSignRowsNeon(a[w], scaled[w], rows, signs.row_signs(), n, count, out[w]);
      } else {
        floats(w);
      }
    }
    return;
  }
#endif
  (void)scaled;
  (void)m;
  for (size_t w = 0; w < vectors; ++w) floats(w);
}

void CosineInPlace(const CpuCapabilities& capabilities, float* values, size_t n) {
#if defined(__x86_64__) || defined(__i386__)
  // Off ARM both variants are the same lanes, which AVX takes eight at a time.
  if (capabilities.use_avx) {
    CosineInPlaceAvx(values, n);
    return;
  }
#endif
  if (capabilities.use_neon) {
    CosineInPlaceNeon(values, n);
  } else {
    CosineInPlacePlain(values, n);
  }
}

// ApproximateCosine on four lanes at a time, operation for operation (IEEE
// single precision in each lane, so the same bits), the period count
// saturating as SaturatingTruncate does.
void CosineInPlacePlain(float* values, size_t n) {
  const Float4 lowest = {-2147483648.0f, -2147483648.0f, -2147483648.0f, -2147483648.0f};
  const Float4 highest = -lowest;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Float4 shifted = Magnitude(Load4(values + i)) + 1.5707964f;
    const Float4 count = shifted * 0.15915494f + 0.5f;
    const Int4 nan = count != count;
    const Int4 high = count >= highest;
    const Int4 low = count <= lowest;
    const Float4 in_range = ZeroLanes(count, nan | high | low);
    Int4 truncated = __builtin_convertvector(in_range, Int4);
    truncated = (truncated & ~(high | low)) | (high & INT32_MAX) | (low & INT32_MIN);
    const Float4 periods = __builtin_convertvector(truncated, Float4);
    const Float4 r = shifted - periods * 6.2831855f;
    const Float4 result = r * (1.2732395f - 0.40528473f * Magnitude(r));
    std::memcpy(values + i, &result, sizeof(result));
  }
  for (; i < n; ++i) values[i] = internal::ApproximateCosine(values[i]);
}

#if !defined(__ARM_NEON)
// Without NEON instructions the vector variants are the portable code (the
// cosine needs no flushing: no subnormal arises inside it, and a subnormal
// input gives the same value as zero).
float DotProductNeon(const float* a, const float* b, size_t n) {
  return DotProductNeonPortable(a, b, n);
}

void DotProductRowsNeon(const float* a, const float* rows, size_t n, size_t count, float* out) {
  DotProductRowsNeonPortable(a, rows, n, count, out);
}

void CosineInPlaceNeon(float* values, size_t n) { CosineInPlacePlain(values, n); }
#endif

}  // namespace research_vision
