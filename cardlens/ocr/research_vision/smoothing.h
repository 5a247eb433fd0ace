// Separable Gaussian smoothing of planar, column-major images and confidence
// matrices, in place. Taps that fall outside the plane are skipped without
// renormalisation.
#ifndef CARDLENS_OCR_RESEARCH_VISION_SMOOTHING_H_
#define CARDLENS_OCR_RESEARCH_VISION_SMOOTHING_H_

#include <cstdint>
#include <vector>

#include "ocr/research_vision/plane_dims.h"

namespace research_vision {

// Normalised taps of the kernel for sigma: radius = trunc(3 sigma + 0.5),
// 2 radius + 1 taps. Empty when sigma is not a positive finite number (no
// smoothing then). The radius is capped at kMaxSmoothingRadius.
constexpr int32_t kMaxSmoothingRadius = 4096;
std::vector<float> GaussianTaps(float sigma);

// `scratch` holds rows * cols floats.
void SmoothImage(uint8_t* image, const PlaneDims& dims, float sigma, float* scratch);
void SmoothConfidenceMatrix(float* matrix, const PlaneDims& dims, float sigma, float* scratch);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_SMOOTHING_H_
