// The row kernels in 256-bit AVX registers, for x86 CPUs that have AVX (the
// CPU probe decides per call). Each lane does exactly the multiply and the
// add of the lane it stands for in the 128-bit kernels, in the same order,
// so the results are the same bits; only more lanes work side by side, and
// several vectors share each pass over the rows (the weight matrices do not
// fit the first-level cache, so one read of a row serves them all).
//
// No fused multiply-add: the functions are compiled for "avx" alone (not
// "fma"), and the project compiles with -ffp-contract=off, since a fused
// a * b + c rounds once where the reference rounds twice.
#include "ocr/research_vision/numeric_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include <type_traits>

#define CARDLENS_AVX __attribute__((target("avx")))
#define CARDLENS_AVX_INLINE inline __attribute__((always_inline, target("avx")))

namespace research_vision {
namespace {

// Four values in both halves of a register. (Not _mm256_broadcast_ps: its
// load through a __m128 pointer, which may alias anything, made the
// compiler keep the accumulators in memory and store them at every step.)
CARDLENS_AVX_INLINE __m256 Broadcast4(const float* p) {
  const __m128 four = _mm_loadu_ps(p);
  return _mm256_insertf128_ps(_mm256_castps128_ps256(four), four, 1);
}

// Lane k of four registers side by side, in each 128-bit half on its own:
// out[k] = {r[0][k], r[1][k], r[2][k], r[3][k]} in both halves.
CARDLENS_AVX_INLINE void TransposeHalves(const __m256* r, __m256* out) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
  const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
  const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
  out[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  out[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  out[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  out[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

// The ends of 2G products whose four lane sums are the halves of halves[g]
// (product 2g in the low half, 2g + 1 in the high one): sums[q] = product q.
// Four registers at a time are turned so that each lane position of eight
// products sits in one register, and the products' final additions run side
// by side, each in its own product's order. neon: the NEON kernel's
// {lane 0 + lane 2, lane 1 + lane 3}, then the two; otherwise the plain
// kernel's lanes in order. A missing fourth register is zeros: `sums` has
// room for SumRoom(G) values.
constexpr size_t SumRoom(size_t g) { return (g + 3) / 4 * 8; }

template <bool kNeon, size_t G>
CARDLENS_AVX_INLINE void SumHalves(const __m256* halves, float* sums) {
  for (size_t g = 0; g < G; g += 4) {
    __m256 r[4];
    for (size_t k = 0; k < 4; ++k) r[k] = g + k < G ? halves[g + k] : _mm256_setzero_ps();
    __m256 l[4];
    TransposeHalves(r, l);
    // Products 2g, 2g + 2, 2g + 4, 2g + 6 in the low half, the odd ones in
    // the high half.
    const __m256 total =
        kNeon ? _mm256_add_ps(_mm256_add_ps(l[0], l[2]), _mm256_add_ps(l[1], l[3]))
              : _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(l[0], l[1]), l[2]), l[3]);
    const __m128 even = _mm256_castps256_ps128(total);
    const __m128 odd = _mm256_extractf128_ps(total, 1);
    _mm_storeu_ps(sums + 2 * g, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(sums + 2 * g + 4, _mm_unpackhi_ps(even, odd));
  }
}

// out[w][first + r] = the product of vector a[w] and row r (rows `n` values
// apart) whose lane sums ended in sums[w x R + r], with the tail from value
// `i` on in plain float arithmetic, as the device's scalar unit does it.
template <size_t W, size_t R>
CARDLENS_AVX_INLINE void FinishRows(const float* sums, const float* const* a, const float* rows,
                                    size_t i, size_t n, float* const* out, size_t first) {
  if (i == n) {
    // No tail: each vector's R results are already side by side.
    for (size_t w = 0; w < W; ++w) std::memcpy(out[w] + first, sums + w * R, R * sizeof(float));
    return;
  }
  for (size_t w = 0; w < W; ++w) {
    float* results = out[w] + first;
    for (size_t r = 0; r < R; ++r) {
      float value = sums[w * R + r];
      for (size_t k = i; k < n; ++k) value += a[w][k] * rows[r * n + k];
      results[r] = value;
    }
  }
}

// The ends of NeonLaneBlock's W x R products (acc[w x R + r]: eight lanes of
// vector w against row r, values below `i` taken): out[w][first + r].
template <size_t W, size_t R>
CARDLENS_AVX_INLINE void FinishNeonLanes(const __m256* products, const float* const* a,
                                         const float* rows, size_t i, size_t n,
                                         float* const* out, size_t first) {
  // Each product's `low` + `high`, two products to a register (product q in
  // the low half of register q / 2), then the ends eight products at a time.
  constexpr size_t kProducts = W * R;
  constexpr size_t kHalves = (kProducts + 1) / 2;
  __m256 halves[kHalves];
  for (size_t h = 0; h < kHalves; ++h) {
    const __m256 p0 = products[2 * h];
    const __m256 p1 = 2 * h + 1 < kProducts ? products[2 * h + 1] : _mm256_setzero_ps();
    halves[h] = _mm256_add_ps(_mm256_permute2f128_ps(p0, p1, 0x20),
                              _mm256_permute2f128_ps(p0, p1, 0x31));
  }
  float sums[SumRoom(kHalves)];
  SumHalves<true, kHalves>(halves, sums);
  FinishRows<W, R>(sums, a, rows, i, n, out, first);
}

// The eight sign flips of a sign byte (SignFlipMasks) in one register.
CARDLENS_AVX_INLINE __m256 Flips(uint8_t byte) {
  return _mm256_load_ps(reinterpret_cast<const float*>(SignFlipMasks(byte)));
}

// Where a block's row registers and vector values come from, and how a lane
// product is formed: from the float rows and the vectors (a multiply), or
// from the rows' signs and the vectors scaled by the rows' magnitude (the
// scaled value with the row's sign set by XOR, the same bits). At(r): the
// same for the block from row r on.
//
// The portable NEON lanes: Row(r, i) holds values i .. i + 7 of row r.
struct FloatNeonRows {
  const float* const* a;
  const float* rows;
  size_t n;
  FloatNeonRows At(size_t r) const { return {a, rows + r * n, n}; }
  CARDLENS_AVX_INLINE __m256 Row(size_t r, size_t i) const {
    return _mm256_loadu_ps(rows + r * n + i);
  }
  CARDLENS_AVX_INLINE __m256 Vector(size_t w, size_t i) const { return _mm256_loadu_ps(a[w] + i); }
  static CARDLENS_AVX_INLINE __m256 Product(__m256 x, __m256 b) { return _mm256_mul_ps(x, b); }
};

struct SignNeonRows {
  const float* const* scaled;
  const uint8_t* signs;  // SignRows::row_signs from row 0 of the block on
  size_t row_bytes;
  SignNeonRows At(size_t r) const { return {scaled, signs + r * row_bytes, row_bytes}; }
  CARDLENS_AVX_INLINE __m256 Row(size_t r, size_t i) const {
    return Flips(signs[r * row_bytes + i / 8]);
  }
  CARDLENS_AVX_INLINE __m256 Vector(size_t w, size_t i) const {
    return _mm256_loadu_ps(scaled[w] + i);
  }
  static CARDLENS_AVX_INLINE __m256 Product(__m256 x, __m256 b) { return _mm256_xor_ps(x, b); }
};

// The plain lanes: Pair(p, i) holds values i .. i + 3 of row 2p in the low
// half and of row 2p + 1 in the high one, Vector(w, i) values i .. i + 3 of
// vector w in both halves.
struct FloatPairs {
  const float* const* a;
  const float* rows;
  const float* pairs;  // the PairRowsForAvx layout, or null to fill from the rows
  size_t n;
  FloatPairs At(size_t r) const {
    return {a, rows + r * n, pairs == nullptr ? nullptr : pairs + r / 2 * (n / 4 * 8), n};
  }
  CARDLENS_AVX_INLINE __m256 Pair(size_t p, size_t i) const {
    if (pairs != nullptr) return _mm256_loadu_ps(pairs + p * (n / 4 * 8) + 2 * i);
    const float* low = rows + 2 * p * n + i;
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(low + n),
                                1);
  }
  CARDLENS_AVX_INLINE __m256 Vector(size_t w, size_t i) const { return Broadcast4(a[w] + i); }
  static CARDLENS_AVX_INLINE __m256 Product(__m256 x, __m256 b) { return _mm256_mul_ps(x, b); }
};

struct SignPairs {
  const float* const* scaled;
  const uint8_t* signs;  // SignRows::pair_signs from row pair 0 of the block on
  size_t blocks;         // n / 4
  SignPairs At(size_t r) const { return {scaled, signs + r / 2 * blocks, blocks}; }
  CARDLENS_AVX_INLINE __m256 Pair(size_t p, size_t i) const {
    return Flips(signs[p * blocks + i / 4]);
  }
  CARDLENS_AVX_INLINE __m256 Vector(size_t w, size_t i) const {
    return Broadcast4(scaled[w] + i);
  }
  static CARDLENS_AVX_INLINE __m256 Product(__m256 x, __m256 b) { return _mm256_xor_ps(x, b); }
};

// W vectors against R rows in the portable NEON lanes: lanes 0-3 of a row's
// register are its `low` register (values i = k mod 8 for k < 4), lanes 4-7
// its `high` one. out[w][first + r]; the tails from a and the float rows
// (`rows` from row 0 of the block on).
template <size_t W, size_t R, typename Source>
CARDLENS_AVX void NeonLaneBlock(const Source& source, const float* const* a, const float* rows,
                                size_t n, float* const* out, size_t first) {
  __m256 acc[W][R];
  for (size_t w = 0; w < W; ++w) {
    for (size_t r = 0; r < R; ++r) acc[w][r] = _mm256_setzero_ps();
  }
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 b[R];
    for (size_t r = 0; r < R; ++r) b[r] = source.Row(r, i);
    for (size_t w = 0; w < W; ++w) {
      const __m256 x = source.Vector(w, i);
      for (size_t r = 0; r < R; ++r) {
        acc[w][r] = _mm256_add_ps(acc[w][r], Source::Product(x, b[r]));
      }
    }
  }
  FinishNeonLanes<W, R>(&acc[0][0], a, rows, i, n, out, first);
}

// W vectors against 2P rows in the plain lanes (lane k: values i = k mod 4),
// two rows to a register: row 2p in the low half, row 2p + 1 in the high one,
// against the same four values of the vector in both halves.
template <size_t W, size_t P, typename Source>
CARDLENS_AVX void PlainLaneBlock(const Source& source, const float* const* a, const float* rows,
                                 size_t n, float* const* out, size_t first) {
  __m256 acc[W][P];
  for (size_t w = 0; w < W; ++w) {
    for (size_t p = 0; p < P; ++p) acc[w][p] = _mm256_setzero_ps();
  }
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256 b[P];
    for (size_t p = 0; p < P; ++p) b[p] = source.Pair(p, i);
    for (size_t w = 0; w < W; ++w) {
      const __m256 x = source.Vector(w, i);
      for (size_t p = 0; p < P; ++p) {
        acc[w][p] = _mm256_add_ps(acc[w][p], Source::Product(x, b[p]));
      }
    }
  }
  // Register acc[w][p] holds products 2p and 2p + 1 of vector w, so the
  // ends come out in row order.
  float sums[SumRoom(W * P)];
  SumHalves<false, W * P>(&acc[0][0], sums);
  FinishRows<W, 2 * P>(sums, a, rows, i, n, out, first);
}

// The one row left over by the row pairs against W vectors, two vectors to a
// register (vector 2q in the low half, 2q + 1 in the high one), the row's
// four values in both halves; an odd last vector on its own.
template <size_t W>
CARDLENS_AVX void PlainLaneLastRow(const float* const* a, const float* row, size_t n,
                                   float* const* out, size_t index) {
  constexpr size_t Q = W / 2;
  if constexpr (Q > 0) {
    __m256 acc[Q];
    for (size_t q = 0; q < Q; ++q) acc[q] = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      const __m256 b = Broadcast4(row + i);
      for (size_t q = 0; q < Q; ++q) {
        const __m256 x = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a[2 * q] + i)),
                                              _mm_loadu_ps(a[2 * q + 1] + i), 1);
        acc[q] = _mm256_add_ps(acc[q], _mm256_mul_ps(x, b));
      }
    }
    // Register q holds the products of vectors 2q and 2q + 1.
    float sums[SumRoom(Q)];
    SumHalves<false, Q>(acc, sums);
    for (size_t v = 0; v < 2 * Q; ++v) FinishRows<1, 1>(sums + v, a + v, row, i, n, out + v, index);
  }
  if (W % 2 == 1) DotProductRowsPlain(a[W - 1], row, n, 1, out[W - 1] + index);
}

// Eight to twelve accumulators in flight whatever the number of vectors (at
// most four), so that the additions overlap in the pipeline and the rows are
// read as few times as the sixteen registers allow.
template <size_t W, typename Source>
void NeonLaneRows(const Source& source, const float* const* a, const float* rows, size_t n,
                  size_t count, float* const* out) {
  constexpr size_t R = W == 1 ? 8 : W == 2 ? 4 : 3;
  size_t r = 0;
  for (; r + R <= count; r += R) NeonLaneBlock<W, R>(source.At(r), a, rows + r * n, n, out, r);
  for (; r < count; ++r) NeonLaneBlock<W, 1>(source.At(r), a, rows + r * n, n, out, r);
}

template <size_t W, typename Source>
void PlainLaneRows(const Source& source, const float* const* a, const float* rows, size_t n,
                   size_t count, float* const* out) {
  constexpr size_t P = W == 1 ? 4 : W == 2 ? 4 : 2;
  size_t r = 0;
  for (; r + 2 * P <= count; r += 2 * P) {
    PlainLaneBlock<W, P>(source.At(r), a, rows + r * n, n, out, r);
  }
  for (; r + 2 <= count; r += 2) PlainLaneBlock<W, 1>(source.At(r), a, rows + r * n, n, out, r);
  if (r < count) PlainLaneLastRow<W>(a, rows + r * n, n, out, r);
}

// The vectors four at a time, then the rest together; f(k, first vector)
// runs kernel k (4, 3, 2 or 1 vectors).
template <typename F>
void AllVectors(size_t vectors, F f) {
  size_t w = 0;
  for (; w + 4 <= vectors; w += 4) f(std::integral_constant<size_t, 4>(), w);
  switch (vectors - w) {
    case 3: f(std::integral_constant<size_t, 3>(), w); break;
    case 2: f(std::integral_constant<size_t, 2>(), w); break;
    case 1: f(std::integral_constant<size_t, 1>(), w); break;
    default: break;
  }
}

}  // namespace

void DotProductRowsPlainAvx(const float* const* a, size_t vectors, const float* rows, size_t n,
                            size_t count, float* const* out, const float* paired_rows) {
  AllVectors(vectors, [&](auto k, size_t w) {
    const FloatPairs source{a + w, rows, paired_rows, n};
    PlainLaneRows<decltype(k)::value>(source, a + w, rows, n, count, out + w);
  });
}

void DotProductRowsNeonFlushProofAvx(const float* const* a, size_t vectors, const float* rows,
                                     size_t n, size_t count, float* const* out) {
  AllVectors(vectors, [&](auto k, size_t w) {
    const FloatNeonRows source{a + w, rows, n};
    NeonLaneRows<decltype(k)::value>(source, a + w, rows, n, count, out + w);
  });
}

void DotProductSignRowsPlainAvx(const float* const* a, const float* const* y, size_t vectors,
                                const float* rows, const uint8_t* pair_signs, size_t n,
                                size_t count, float* const* out) {
  AllVectors(vectors, [&](auto k, size_t w) {
    const SignPairs source{y + w, pair_signs, n / 4};
    PlainLaneRows<decltype(k)::value>(source, a + w, rows, n, count, out + w);
  });
}

void DotProductSignRowsNeonFlushProofAvx(const float* const* a, const float* const* y,
                                         size_t vectors, const float* rows,
                                         const uint8_t* row_signs, size_t n, size_t count,
                                         float* const* out) {
  AllVectors(vectors, [&](auto k, size_t w) {
    const SignNeonRows source{y + w, row_signs, n / 8};
    NeonLaneRows<decltype(k)::value>(source, a + w, rows, n, count, out + w);
  });
}

CARDLENS_AVX bool IsFlushProofAvx(const float* values, size_t n) {
  const __m256 magnitude_bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 limit = _mm256_set1_ps(0x1p-51f);
  const __m256 zero = _mm256_setzero_ps();
  __m256 tiny = zero;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // 0 < |v| < 2^-51; a NaN is neither (ordered compares).
    const __m256 magnitude = _mm256_and_ps(_mm256_loadu_ps(values + i), magnitude_bits);
    tiny = _mm256_or_ps(tiny, _mm256_and_ps(_mm256_cmp_ps(magnitude, limit, _CMP_LT_OQ),
                                            _mm256_cmp_ps(magnitude, zero, _CMP_GT_OQ)));
  }
  return _mm256_movemask_ps(tiny) == 0 && IsFlushProof(values + i, n - i);
}

size_t PairedRowsLength(size_t n, size_t count) { return count / 2 * (n / 4 * 8); }

void PairRowsForAvx(const float* rows, size_t n, size_t count, float* paired_rows) {
  const size_t blocks = n / 4;
  for (size_t p = 0; p < count / 2; ++p) {
    const float* low = rows + 2 * p * n;
    for (size_t k = 0; k < blocks; ++k) {
      float* block = paired_rows + (p * blocks + k) * 8;
      for (size_t q = 0; q < 4; ++q) {
        block[q] = low[4 * k + q];
        block[4 + q] = low[n + 4 * k + q];
      }
    }
  }
}

// CosineInPlacePlain's lane operations on eight lanes: the same IEEE single
// precision steps, and the period count saturating as SaturatingTruncate
// does (the selects are masks on the bit patterns, in the float unit, as AVX
// has no 256-bit integer operations).
CARDLENS_AVX void CosineInPlaceAvx(float* values, size_t n) {
  const __m256 magnitude_bits = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 lowest = _mm256_set1_ps(-2147483648.0f);
  const __m256 highest = _mm256_set1_ps(2147483648.0f);
  const __m256 int_max = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 int_min = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(0x80000000u)));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 shifted = _mm256_add_ps(_mm256_and_ps(_mm256_loadu_ps(values + i), magnitude_bits),
                                         _mm256_set1_ps(1.5707964f));
    const __m256 count = _mm256_add_ps(_mm256_mul_ps(shifted, _mm256_set1_ps(0.15915494f)),
                                       _mm256_set1_ps(0.5f));
    const __m256 nan = _mm256_cmp_ps(count, count, _CMP_UNORD_Q);
    const __m256 high = _mm256_cmp_ps(count, highest, _CMP_GE_OQ);
    const __m256 low = _mm256_cmp_ps(count, lowest, _CMP_LE_OQ);
    const __m256 in_range = _mm256_andnot_ps(_mm256_or_ps(nan, _mm256_or_ps(high, low)), count);
    // (high and low exclude each other.)
    const __m256 truncated = _mm256_or_ps(
        _mm256_andnot_ps(_mm256_or_ps(high, low),
                         _mm256_castsi256_ps(_mm256_cvttps_epi32(in_range))),
        _mm256_or_ps(_mm256_and_ps(high, int_max), _mm256_and_ps(low, int_min)));
    const __m256 periods = _mm256_cvtepi32_ps(_mm256_castps_si256(truncated));
    const __m256 r = _mm256_sub_ps(shifted, _mm256_mul_ps(periods, _mm256_set1_ps(6.2831855f)));
    const __m256 slope =
        _mm256_sub_ps(_mm256_set1_ps(1.2732395f),
                      _mm256_mul_ps(_mm256_set1_ps(0.40528473f), _mm256_and_ps(r, magnitude_bits)));
    _mm256_storeu_ps(values + i, _mm256_mul_ps(r, slope));
  }
  CosineInPlacePlain(values + i, n - i);
}

}  // namespace research_vision
#endif
