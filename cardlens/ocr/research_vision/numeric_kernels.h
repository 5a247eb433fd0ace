// Dot product and cosine kernels of the classifiers. Each has a plain and a
// vector variant; the vector variants keep the lane layout and summation
// order of the four-lane NEON code of the devices and are chosen per call.
#ifndef CARDLENS_OCR_RESEARCH_VISION_NUMERIC_KERNELS_H_
#define CARDLENS_OCR_RESEARCH_VISION_NUMERIC_KERNELS_H_

#include <cstddef>

#include "ocr/research_vision/cpu_capabilities.h"

namespace research_vision {

// Sum of a[i] * b[i] over n values.
float DotProduct(const CpuCapabilities& capabilities, const float* a, const float* b, size_t n);
// Two four-lane accumulators over blocks of 8 values, lanes added pairwise at
// the end; a length that is not a multiple of 8 gets a plain tail.
float DotProductNeon(const float* a, const float* b, size_t n);
// Four lane sums over blocks of 4 values, then the tail.
float DotProductPlain(const float* a, const float* b, size_t n);

// Replaces every value by a parabolic approximation of its cosine.
void CosineInPlace(const CpuCapabilities& capabilities, float* values, size_t n);
void CosineInPlaceNeon(float* values, size_t n);
void CosineInPlacePlain(float* values, size_t n);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_NUMERIC_KERNELS_H_
