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

// The lane sums of four dot products, one product to a register, turned so
// that register k holds lane k of each: the final additions of the four then
// run side by side, each lane in its own product's order.
CARDLENS_AVX_INLINE void Transpose(const __m128* sums, __m128* lanes) {
  __m128 t0 = sums[0], t1 = sums[1], t2 = sums[2], t3 = sums[3];
  _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
  lanes[0] = t0;
  lanes[1] = t1;
  lanes[2] = t2;
  lanes[3] = t3;
}

// Up to four products' ends: results[q] = the product of a[q] and b[q] whose
// lane sums are sums[q], with the tail from value `i` on in plain float
// arithmetic, as the device's scalar unit does it. neon: the NEON kernel's
// {lane 0 + lane 2, lane 1 + lane 3}, then the two; otherwise the plain
// kernel's lanes in order.
template <bool kNeon, size_t kProducts>
CARDLENS_AVX_INLINE void FinishFour(const __m128* sums, const float* const* a,
                                    const float* const* b, size_t i, size_t n,
                                    float* const* results) {
  static_assert(kProducts >= 1 && kProducts <= 4, "one to four products");
  __m128 padded[4];
  for (size_t q = 0; q < 4; ++q) padded[q] = q < kProducts ? sums[q] : _mm_setzero_ps();
  __m128 l[4];
  Transpose(padded, l);
  const __m128 total = kNeon ? _mm_add_ps(_mm_add_ps(l[0], l[2]), _mm_add_ps(l[1], l[3]))
                             : _mm_add_ps(_mm_add_ps(_mm_add_ps(l[0], l[1]), l[2]), l[3]);
  float values[4];
  _mm_storeu_ps(values, total);
  if (i < n) {
    for (size_t q = 0; q < kProducts; ++q) {
      for (size_t k = i; k < n; ++k) values[q] += a[q][k] * b[q][k];
    }
  }
  for (size_t q = 0; q < kProducts; ++q) *results[q] = values[q];
}

// FinishFour over any number of products.
template <bool kNeon, size_t kProducts>
CARDLENS_AVX_INLINE void FinishAll(const __m128* sums, const float* const* a,
                                   const float* const* b, size_t i, size_t n,
                                   float* const* results) {
  constexpr size_t kFull = kProducts / 4 * 4;
  for (size_t q = 0; q < kFull; q += 4) {
    FinishFour<kNeon, 4>(sums + q, a + q, b + q, i, n, results + q);
  }
  if constexpr (kProducts % 4 != 0) {
    FinishFour<kNeon, kProducts % 4 == 0 ? 4 : kProducts % 4>(sums + kFull, a + kFull, b + kFull,
                                                              i, n, results + kFull);
  }
}

// W vectors against R rows in the portable NEON lanes: lanes 0-3 of a row's
// register are its `low` register (values i = k mod 8 for k < 4), lanes 4-7
// its `high` one, so one contiguous load fills both. out[w][first + r].
template <size_t W, size_t R>
CARDLENS_AVX void NeonLaneBlock(const float* const* a, const float* rows, size_t n,
                                float* const* out, size_t first) {
  __m256 acc[W][R];
  for (size_t w = 0; w < W; ++w) {
    for (size_t r = 0; r < R; ++r) acc[w][r] = _mm256_setzero_ps();
  }
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 b[R];
    for (size_t r = 0; r < R; ++r) b[r] = _mm256_loadu_ps(rows + r * n + i);
    for (size_t w = 0; w < W; ++w) {
      const __m256 x = _mm256_loadu_ps(a[w] + i);
      for (size_t r = 0; r < R; ++r) acc[w][r] = _mm256_add_ps(acc[w][r], _mm256_mul_ps(x, b[r]));
    }
  }
  // Each product's `low` + `high`, then the ends four products at a time.
  constexpr size_t kProducts = W * R;
  __m128 sums[kProducts];
  const float* as[kProducts];
  const float* bs[kProducts];
  float* results[kProducts];
  for (size_t w = 0; w < W; ++w) {
    for (size_t r = 0; r < R; ++r) {
      const size_t q = w * R + r;
      sums[q] = _mm_add_ps(_mm256_castps256_ps128(acc[w][r]), _mm256_extractf128_ps(acc[w][r], 1));
      as[q] = a[w];
      bs[q] = rows + r * n;
      results[q] = out[w] + first + r;
    }
  }
  FinishAll<true, kProducts>(sums, as, bs, i, n, results);
}

// W vectors against 2P rows in the plain lanes (lane k: values i = k mod 4),
// two rows to a register: row 2p in the low half, row 2p + 1 in the high one,
// against the same four values of the vector in both halves. `pairs`: the
// rows' PairRowsForAvx layout from row pair 0 of this block on (one load
// fills a register), or null to fill it from the two rows.
template <size_t W, size_t P>
CARDLENS_AVX void PlainLaneBlock(const float* const* a, const float* rows, const float* pairs,
                                 size_t n, float* const* out, size_t first) {
  __m256 acc[W][P];
  for (size_t w = 0; w < W; ++w) {
    for (size_t p = 0; p < P; ++p) acc[w][p] = _mm256_setzero_ps();
  }
  const size_t pair_stride = n / 4 * 8;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256 b[P];
    for (size_t p = 0; p < P; ++p) {
      if (pairs != nullptr) {
        b[p] = _mm256_loadu_ps(pairs + p * pair_stride + 2 * i);
      } else {
        const float* low = rows + 2 * p * n + i;
        b[p] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)),
                                    _mm_loadu_ps(low + n), 1);
      }
    }
    for (size_t w = 0; w < W; ++w) {
      const __m256 x = Broadcast4(a[w] + i);
      for (size_t p = 0; p < P; ++p) acc[w][p] = _mm256_add_ps(acc[w][p], _mm256_mul_ps(x, b[p]));
    }
  }
  constexpr size_t kProducts = 2 * W * P;
  __m128 sums[kProducts];
  const float* as[kProducts];
  const float* bs[kProducts];
  float* results[kProducts];
  for (size_t w = 0; w < W; ++w) {
    for (size_t p = 0; p < P; ++p) {
      const size_t q = w * 2 * P + 2 * p;
      sums[q] = _mm256_castps256_ps128(acc[w][p]);
      sums[q + 1] = _mm256_extractf128_ps(acc[w][p], 1);
      for (size_t half = 0; half < 2; ++half) {
        as[q + half] = a[w];
        bs[q + half] = rows + (2 * p + half) * n;
        results[q + half] = out[w] + first + 2 * p + half;
      }
    }
  }
  FinishAll<false, kProducts>(sums, as, bs, i, n, results);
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
    __m128 sums[2 * Q];
    const float* bs[2 * Q];
    float* results[2 * Q];
    for (size_t q = 0; q < Q; ++q) {
      sums[2 * q] = _mm256_castps256_ps128(acc[q]);
      sums[2 * q + 1] = _mm256_extractf128_ps(acc[q], 1);
      bs[2 * q] = bs[2 * q + 1] = row;
      results[2 * q] = out[2 * q] + index;
      results[2 * q + 1] = out[2 * q + 1] + index;
    }
    FinishAll<false, 2 * Q>(sums, a, bs, i, n, results);
  }
  if (W % 2 == 1) DotProductRowsPlain(a[W - 1], row, n, 1, out[W - 1] + index);
}

// Eight to twelve accumulators in flight whatever the number of vectors (at
// most four), so that the additions overlap in the pipeline and the rows are
// read as few times as the sixteen registers allow.
template <size_t W>
void NeonLaneRows(const float* const* a, const float* rows, size_t n, size_t count,
                  float* const* out) {
  constexpr size_t R = W == 1 ? 8 : W == 2 ? 4 : 3;
  size_t r = 0;
  for (; r + R <= count; r += R) NeonLaneBlock<W, R>(a, rows + r * n, n, out, r);
  for (; r < count; ++r) NeonLaneBlock<W, 1>(a, rows + r * n, n, out, r);
}

template <size_t W>
void PlainLaneRows(const float* const* a, const float* rows, const float* pairs, size_t n,
                   size_t count, float* const* out) {
  constexpr size_t P = W == 1 ? 4 : W == 2 ? 4 : 2;
  const size_t pair_stride = n / 4 * 8;
  auto pairs_at = [&](size_t r) { return pairs == nullptr ? nullptr : pairs + r / 2 * pair_stride; };
  size_t r = 0;
  for (; r + 2 * P <= count; r += 2 * P) {
    PlainLaneBlock<W, P>(a, rows + r * n, pairs_at(r), n, out, r);
  }
  for (; r + 2 <= count; r += 2) PlainLaneBlock<W, 1>(a, rows + r * n, pairs_at(r), n, out, r);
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
    PlainLaneRows<decltype(k)::value>(a + w, rows, paired_rows, n, count, out + w);
  });
}

void DotProductRowsNeonFlushProofAvx(const float* const* a, size_t vectors, const float* rows,
                                     size_t n, size_t count, float* const* out) {
  AllVectors(vectors, [&](auto k, size_t w) {
    NeonLaneRows<decltype(k)::value>(a + w, rows, n, count, out + w);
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
