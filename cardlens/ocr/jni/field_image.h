// The field crops handed back from Java (raw image blobs) as the planar,
// column-major images the recognizers read.
#ifndef CARDLENS_OCR_JNI_FIELD_IMAGE_H_
#define CARDLENS_OCR_JNI_FIELD_IMAGE_H_

#include <cstdint>
#include <memory>

#include "ocr/jni/mat.h"
#include "ocr/research_vision/plane_dims.h"

namespace commerce_ocr_jni {

// Field dimensions {rows, cols, channels} of the three crops.
constexpr research_vision::PlaneDims kNumberField{59, 480, 3};
constexpr research_vision::PlaneDims kDateField{41, 325, 3};
constexpr research_vision::PlaneDims kNameField{63, 375, 3};

// Planes B, G, R of R x W bytes each; within a plane column after column:
// channel p of pixel (r, k) at p R W + k R + r. Empty when the Mat has no
// rows or less than one pixel per row.
std::unique_ptr<uint8_t[]> ToPlanar(const ByteMat& bgr);

// The planar image of a raw image blob whose size is exactly `field`; null
// for a malformed blob or a crop of another size.
std::unique_ptr<uint8_t[]> PlanarFieldFromBlob(const unsigned char* blob, int length,
                                               const research_vision::PlaneDims& field);

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_FIELD_IMAGE_H_
