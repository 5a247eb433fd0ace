// Dot product and cosine kernels of the classifiers. Each has a plain and a
// NEON variant, chosen per call from the CPU probe. Built for ARM with NEON,
// the NEON variants are intrinsics; elsewhere they are portable code with the
// same lanes, summation order and flush-to-zero arithmetic, which is also the
// reference the intrinsics are tested against bit for bit.
#ifndef CARDLENS_OCR_RESEARCH_VISION_NUMERIC_KERNELS_H_
#define CARDLENS_OCR_RESEARCH_VISION_NUMERIC_KERNELS_H_

#include <cstddef>

#include "ocr/research_vision/cpu_capabilities.h"
#include "ocr/research_vision/sign_rows.h"

namespace research_vision {

// Sum of a[i] * b[i] over n values.
float DotProduct(const CpuCapabilities& capabilities, const float* a, const float* b, size_t n);
// Two four-lane accumulators over blocks of 8 values, lanes added pairwise at
// the end; a length that is not a multiple of 8 gets a plain tail. The lane
// arithmetic flushes subnormal operands and results to zero, as NEON does;
// the tail is plain float arithmetic, as the device's scalar unit does it.
float DotProductNeon(const float* a, const float* b, size_t n);
// DotProductNeon's result computed without NEON instructions.
float DotProductNeonPortable(const float* a, const float* b, size_t n);
namespace internal {
// DotProductNeonPortable flushing at every step; what the portable kernel
// falls back to when a subnormal appears.
float DotProductNeonFlushed(const float* a, const float* b, size_t n);
}  // namespace internal
// Four lane sums over blocks of 4 values, then the tail.
float DotProductPlain(const float* a, const float* b, size_t n);

// Whether every value is zero, not finite, or at least 2^-51 in magnitude.
// The product of two such values is zero, not finite or at least 2^-102, so
// every float sum of such products is a multiple of 2^-125: no operand,
// product or sum of a dot product between two such vectors is subnormal,
// and NEON's flushing changes no bit of it.
bool IsFlushProof(const float* values, size_t n);

// out[r] = DotProduct(a, rows + r * n, n) for r = 0 .. count-1, each with the
// very bits of the single product (the rows only share the pass over a).
// rows_flush_proof: the caller knows IsFlushProof(rows, n * count) (model
// weights are checked once when loaded); the portable NEON variant then
// skips its subnormal tests whenever `a` passes too.
void DotProductRows(const CpuCapabilities& capabilities, const float* a, const float* rows,
                    size_t n, size_t count, float* out, bool rows_flush_proof = false);
void DotProductRowsNeon(const float* a, const float* rows, size_t n, size_t count, float* out);
void DotProductRowsNeonPortable(const float* a, const float* rows, size_t n, size_t count,
                                float* out, bool rows_flush_proof = false);
void DotProductRowsPlain(const float* a, const float* rows, size_t n, size_t count, float* out);

// out[w][r] = the r-th result of DotProductRows(capabilities, a[w], rows, n,
// count, ...) for each of `vectors` vectors, with the same bits; the rows are
// read once for several vectors where the CPU has the registers for it.
// paired_rows: null, or (x86 with AVX and the plain kernels only; ignored
// elsewhere) the rows in PairRowsForAvx's layout.
void DotProductRowsBatch(const CpuCapabilities& capabilities, const float* const* a,
                         size_t vectors, const float* rows, size_t n, size_t count,
                         float* const* out, bool rows_flush_proof = false,
                         const float* paired_rows = nullptr);

// DotProductRowsBatch for rows of one magnitude (`rows`, the floats, and
// `signs`, the same matrix as signs; n and count are the signs'), with the
// same bits: each vector is multiplied by the magnitude once (into
// scaled[w], n values of scratch per vector) and the rows' signs are applied
// to those products, in the summation order of the kernel that
// DotProductRowsBatch runs. Vectors and CPUs that kernel does not have a
// sign form for (no AVX on x86, the plain kernels on ARM, vectors that are
// not flush-proof for the portable NEON lanes, and vectors whose scaled
// values hold a NaN, whose sign and payload would not be the product's) go
// through DotProductRowsBatch on the floats.
void DotProductSignRowsBatch(const CpuCapabilities& capabilities, const float* const* a,
                             size_t vectors, const SignRows& signs, const float* rows,
                             float* const* scaled, float* const* out, bool rows_flush_proof = false,
                             const float* paired_rows = nullptr);

#if defined(__ARM_NEON)
// y = a * m in NEON lanes (flushing as DotProductNeon's products do) for the
// values DotProductNeon takes in lanes; the rest in plain arithmetic.
void ScaleNeon(const float* a, size_t n, float m, float* y);
// DotProductRowsNeon from scaled values y = ScaleNeon(a, n, m) and the
// rows' sign bytes (SignRows::row_signs); the tails from a and the floats.
void DotProductSignRowsNeon(const float* a, const float* y, const float* rows,
                            const uint8_t* row_signs, size_t n, size_t count, float* out);
#endif

#if defined(__x86_64__) || defined(__i386__)
// DotProductRowsPlainAvx from scaled values y[w] = a[w] * m and the rows'
// SignRows::pair_signs; tails and an odd last row from a and the floats.
void DotProductSignRowsPlainAvx(const float* const* a, const float* const* y, size_t vectors,
                                const float* rows, const uint8_t* pair_signs, size_t n,
                                size_t count, float* const* out);
// DotProductRowsNeonFlushProofAvx likewise from SignRows::row_signs.
void DotProductSignRowsNeonFlushProofAvx(const float* const* a, const float* const* y,
                                         size_t vectors, const float* rows,
                                         const uint8_t* row_signs, size_t n, size_t count,
                                         float* const* out);
#endif

#if defined(__x86_64__) || defined(__i386__)
// DotProductRowsPlain for each vector (out[w] its results), two rows to a
// 256-bit register. Only on CPUs with AVX (CpuCapabilities::use_avx).
// paired_rows: null, or the rows in PairRowsForAvx's layout, which fills a
// register with one load.
void DotProductRowsPlainAvx(const float* const* a, size_t vectors, const float* rows, size_t n,
                            size_t count, float* const* out, const float* paired_rows = nullptr);
// Rows 2p and 2p + 1 of a count x n matrix side by side in blocks of four
// values: block k of pair p (8 values at (p x n / 4 + k) x 8) holds values
// 4k .. 4k + 3 of row 2p, then the same of row 2p + 1. An odd last row and
// the last n mod 4 values of each row are not copied (the kernel reads them
// from the rows). PairedRowsLength values.
size_t PairedRowsLength(size_t n, size_t count);
void PairRowsForAvx(const float* rows, size_t n, size_t count, float* paired_rows);
// DotProductRowsNeonPortable for each vector, one row to a 256-bit register;
// only for flush-proof vectors and rows (IsFlushProof of each), and with AVX.
void DotProductRowsNeonFlushProofAvx(const float* const* a, size_t vectors, const float* rows,
                                     size_t n, size_t count, float* const* out);
// IsFlushProof eight values at a time; only with AVX.
bool IsFlushProofAvx(const float* values, size_t n);
// CosineInPlacePlain (and so CosineInPlaceNeon) eight lanes at a time; only
// with AVX.
void CosineInPlaceAvx(float* values, size_t n);
#endif

// Replaces every value by a parabolic approximation of its cosine. Both
// variants give the same bits for every input but NaN (which stays NaN).
void CosineInPlace(const CpuCapabilities& capabilities, float* values, size_t n);
void CosineInPlaceNeon(float* values, size_t n);
void CosineInPlacePlain(float* values, size_t n);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_NUMERIC_KERNELS_H_
