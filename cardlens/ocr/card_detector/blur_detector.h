// Haar-wavelet blur test of a gray image region: edges whose strength falls
// from the finest to the coarsest level are sharp (Dirac, A-step); a region
// with too small a share of them is blurry. All work happens in two
// caller-owned int32 buffers.
#ifndef CARDLENS_OCR_CARD_DETECTOR_BLUR_DETECTOR_H_
#define CARDLENS_OCR_CARD_DETECTOR_BLUR_DETECTOR_H_

#include <cstdint>

// Region [left, right) x [top, bottom) of `gray` (rows of `stride` bytes).
// `matrix` holds (right - left) x (bottom - top) values, `row` at least the
// larger side. `height` is not read; the caller guarantees the region lies
// inside the image. *blur is the share of sharp edge points, *extent the share
// of blurred ones among Roof and G-step edges (NaN when there are none).
// Returns whether *blur < min_zero; false without buffers (outputs untouched).
bool IsBlurry(const uint8_t* gray, int stride, int height, int left, int top, int right,
              int bottom, float min_zero, float edge_threshold, float* blur, float* extent,
              int32_t* matrix, int32_t* row);

// First Haar level from the bytes of the w x h region at (left, top).
void HaarTransform(const uint8_t* gray, int stride, int left, int w, int top, int h,
                   int32_t* matrix, int32_t* row);

// One further level in place on the top-left width x height block of a
// matrix whose rows are `row_length` values long.
void HaarTransformLevel(int32_t* matrix, int32_t* row, int row_length, int width, int height);

// Edge classification over the three levels of a transformed w x h matrix.
bool ComputeBlurMetrics(const int32_t* matrix, int w, int h, float min_zero,
                        float edge_threshold, float* blur, float* extent);

#endif  // CARDLENS_OCR_CARD_DETECTOR_BLUR_DETECTOR_H_
