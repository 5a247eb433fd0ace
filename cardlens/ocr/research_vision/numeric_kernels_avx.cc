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

#define CARDLENS_AVX __attribute__((target("avx")))

namespace research_vision {
namespace {

// The portable NEON kernel's end of one row: its `low` and `high` registers
// (lanes 0-3 and 4-7 of `acc`) added, then {lane 0 + lane 2, lane 1 + lane 3},
// then the two, then the plain tail from value `i` on.
CARDLENS_AVX float FinishNeonLanes(__m256 acc, const float* a, const float* b, size_t i,
                                   size_t n) {
  const __m128 sum = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  float lanes[4];
  _mm_storeu_ps(lanes, sum);
  const float pair0 = lanes[0] + lanes[2];
  const float pair1 = lanes[1] + lanes[3];
  float result = pair0 + pair1;
  for (size_t k = i; k < n; ++k) result += a[k] * b[k];
  return result;
}

// The plain kernel's end of one row: its four lane sums in order, then the tail.
inline float FinishPlainLanes(const float* lanes, const float* a, const float* b, size_t i,
                              size_t n) {
  float result = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  for (size_t k = i; k < n; ++k) result += a[k] * b[k];
  return result;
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
  for (size_t w = 0; w < W; ++w) {
    for (size_t r = 0; r < R; ++r) {
      out[w][first + r] = FinishNeonLanes(acc[w][r], a[w], rows + r * n, i, n);
    }
  }
}

// W vectors against 2P rows in the plain lanes (lane k: values i = k mod 4),
// two rows to a register: row 2p in the low half, row 2p + 1 in the high one,
// against the same four values of the vector in both halves.
template <size_t W, size_t P>
CARDLENS_AVX void PlainLaneBlock(const float* const* a, const float* rows, size_t n,
                                 float* const* out, size_t first) {
  __m256 acc[W][P];
  for (size_t w = 0; w < W; ++w) {
    for (size_t p = 0; p < P; ++p) acc[w][p] = _mm256_setzero_ps();
  }
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256 b[P];
    for (size_t p = 0; p < P; ++p) {
      const float* low = rows + 2 * p * n + i;
      b[p] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)),
                                  _mm_loadu_ps(low + n), 1);
    }
    for (size_t w = 0; w < W; ++w) {
      const __m256 x = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(a[w] + i));
      for (size_t p = 0; p < P; ++p) acc[w][p] = _mm256_add_ps(acc[w][p], _mm256_mul_ps(x, b[p]));
    }
  }
  for (size_t w = 0; w < W; ++w) {
    for (size_t p = 0; p < P; ++p) {
      float lanes[8];
      _mm256_storeu_ps(lanes, acc[w][p]);
      for (size_t half = 0; half < 2; ++half) {
        const size_t r = 2 * p + half;
        out[w][first + r] = FinishPlainLanes(lanes + 4 * half, a[w], rows + r * n, i, n);
      }
    }
  }
}

// Eight row registers in flight whatever the number of vectors (at most
// four), so that the additions overlap in the pipeline.
template <size_t W>
void NeonLaneRows(const float* const* a, const float* rows, size_t n, size_t count,
                  float* const* out) {
  constexpr size_t R = W == 1 ? 8 : W == 2 ? 4 : 2;
  size_t r = 0;
  for (; r + R <= count; r += R) NeonLaneBlock<W, R>(a, rows + r * n, n, out, r);
  for (; r < count; ++r) NeonLaneBlock<W, 1>(a, rows + r * n, n, out, r);
}

template <size_t W>
void PlainLaneRows(const float* const* a, const float* rows, size_t n, size_t count,
                   float* const* out) {
  constexpr size_t P = W == 1 ? 4 : W == 2 ? 4 : 2;
  size_t r = 0;
  for (; r + 2 * P <= count; r += 2 * P) PlainLaneBlock<W, P>(a, rows + r * n, n, out, r);
  for (; r + 2 <= count; r += 2) PlainLaneBlock<W, 1>(a, rows + r * n, n, out, r);
  if (r < count) {
    for (size_t w = 0; w < W; ++w) DotProductRowsPlain(a[w], rows + r * n, n, count - r, out[w] + r);
  }
}

// The vectors four at a time, then the rest together.
template <void (*Four)(const float* const*, const float*, size_t, size_t, float* const*),
          void (*Three)(const float* const*, const float*, size_t, size_t, float* const*),
          void (*Two)(const float* const*, const float*, size_t, size_t, float* const*),
          void (*One)(const float* const*, const float*, size_t, size_t, float* const*)>
void AllVectors(const float* const* a, size_t vectors, const float* rows, size_t n, size_t count,
                float* const* out) {
  size_t w = 0;
  for (; w + 4 <= vectors; w += 4) Four(a + w, rows, n, count, out + w);
  switch (vectors - w) {
    case 3: Three(a + w, rows, n, count, out + w); break;
    case 2: Two(a + w, rows, n, count, out + w); break;
    case 1: One(a + w, rows, n, count, out + w); break;
    default: break;
  }
}

}  // namespace

void DotProductRowsPlainAvx(const float* const* a, size_t vectors, const float* rows, size_t n,
                            size_t count, float* const* out) {
  AllVectors<PlainLaneRows<4>, PlainLaneRows<3>, PlainLaneRows<2>, PlainLaneRows<1>>(
      a, vectors, rows, n, count, out);
}

void DotProductRowsNeonFlushProofAvx(const float* const* a, size_t vectors, const float* rows,
                                     size_t n, size_t count, float* const* out) {
  AllVectors<NeonLaneRows<4>, NeonLaneRows<3>, NeonLaneRows<2>, NeonLaneRows<1>>(
      a, vectors, rows, n, count, out);
}

}  // namespace research_vision
#endif
