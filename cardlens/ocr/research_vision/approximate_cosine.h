// The cosine approximation shared by the plain and the NEON kernels, one
// value at a time (the NEON kernel's tail, and every value of the others).
#ifndef CARDLENS_OCR_RESEARCH_VISION_APPROXIMATE_COSINE_H_
#define CARDLENS_OCR_RESEARCH_VISION_APPROXIMATE_COSINE_H_

#include <cmath>
#include <cstdint>

namespace research_vision {
namespace internal {

// Float to int32 as the device's vector conversion does it: truncation
// towards zero, saturating at the int32 range, NaN to 0. Every path takes
// the period count this way, so they agree on every input, huge ones and
// infinities included (the value is meaningless there anyway, but the same).
inline int32_t SaturatingTruncate(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// cos x = sin(x + pi/2); the sine is a parabola over one period.
inline float ApproximateCosine(float x) {
  const float shifted = std::fabs(x) + 1.5707964f;
  const float periods = static_cast<float>(SaturatingTruncate(shifted * 0.15915494f + 0.5f));
  const float r = shifted - periods * 6.2831855f;
  return r * (1.2732395f - 0.40528473f * std::fabs(r));
}

}  // namespace internal
}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_APPROXIMATE_COSINE_H_
