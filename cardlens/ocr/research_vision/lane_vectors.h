// Four-lane vectors in the compiler's vector types, for code that must keep
// the scalar code's bits: SSE on x86, NEON registers' integer side on ARM;
// float vector arithmetic stays IEEE single precision on both, as
// -ffast-math is off and contractions are disabled.

#ifndef CARDLENS_OCR_RESEARCH_VISION_LANE_VECTORS_H_
#define CARDLENS_OCR_RESEARCH_VISION_LANE_VECTORS_H_

#include <cstdint>

namespace research_vision {

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_LANE_VECTORS_H_
