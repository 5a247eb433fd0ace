// Dimensions of planar, column-major images and matrices: element (row r,
// column q, plane k) lies at k * rows * cols + q * rows + r.
#ifndef CARDLENS_OCR_RESEARCH_VISION_PLANE_DIMS_H_
#define CARDLENS_OCR_RESEARCH_VISION_PLANE_DIMS_H_

#include <cstdint>

namespace research_vision {

struct PlaneDims {
  int32_t rows = 0;
  int32_t cols = 0;
  int32_t planes = 0;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_PLANE_DIMS_H_
