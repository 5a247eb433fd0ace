// Geometry of the rectified card and its fields, and the pieces of the
// rectification entry point that need no Java.
#ifndef CARDLENS_OCR_JNI_CARD_FIELDS_H_
#define CARDLENS_OCR_JNI_CARD_FIELDS_H_

#include "ocr/card_rectifier/card_rectifier.h"
#include "ocr/card_rectifier/geometry.h"
#include "ocr/jni/image_formats.h"
#include "ocr/jni/mat.h"

namespace commerce_ocr_jni {

constexpr int kCardWidth = 500, kCardHeight = 315;              // pixels, normal resolution
constexpr int kHighResCardWidth = 1000, kHighResCardHeight = 630;  // pixels
// Field rectangles in the normal-resolution card.
constexpr card_rectifier::Rect kNumberCrop{31, 158, 480, 59};
constexpr card_rectifier::Rect kDateCrop{24, 220, 325, 41};
constexpr card_rectifier::Rect kNameCrop{15, 246, 375, 63};
// The rows of the normal card that hold the three fields: all that is
// warped at normal resolution, since only the crops leave it. Whole rows:
// the number crop runs 11 pixels past the card's right side, so its rows
// end with the first pixels of the next card row.
constexpr card_rectifier::Rect kFieldsPart{0, 158, kCardWidth, 152};

// A new colour Mat holding `crop` of the colour `card` (which must contain it).
ByteMat* CopyCrop(const ByteMat& card, const card_rectifier::Rect& crop);

// The frame pixels that rectifying the found card of `result` onto the
// normal (or high-resolution) card reads from a colour frame of width x
// height pixels; false when that may be any pixel.
bool CardWarpRegion(const card_rectifier::Result& result, bool high_res, int width, int height,
                    PixelRegion* region);

// Rectifies the found card of `result` out of the colour frame `color`:
// the high-resolution card alone, or the three field crops of the normal
// card, none when the number crop is blurry (tested for min_zero >= 0).
void RectifyAndCut(const ByteMat& color, bool high_res, float min_zero, float edge_threshold,
                   card_rectifier::Result* result);

// Upright-frame point back to the sensor frame of an image whose OcrImage
// reports w x h at orientation o. False (point unchanged) for an orientation
// that is no multiple of 90.
bool UprightToSensor(int w, int h, int orientation, float* x, float* y);

// Blur test of a colour number crop: gray by (29 B + 150 G + 76 R) / 255,
// the region of whole 8 x 8 blocks, the Haar test with these thresholds.
bool IsNumberCropBlurry(const ByteMat& crop, float min_zero, float edge_threshold, float* blur,
                        float* extent);

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_CARD_FIELDS_H_
