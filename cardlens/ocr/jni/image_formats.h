// Camera frames (NV21) and the raw image blob, and the conversions between
// them and Mat.
#ifndef CARDLENS_OCR_JNI_IMAGE_FORMATS_H_
#define CARDLENS_OCR_JNI_IMAGE_FORMATS_H_

#include <cstddef>

#include "ocr/jni/mat.h"

namespace commerce_ocr_jni {

constexpr int kImageFormatNv21 = 17;
constexpr int kImageFormatJpeg = 256;
// Header of the raw image blob: row bytes, rows, channels (int32 LE each).
constexpr int kRawImageHeaderBytes = 12;

// Gray view of an NV21 frame's luma plane: *out = {height, width, bytes}.
// The view does not own `bytes`, which must outlive it. Returns 0, or -1 for
// an unsupported format or a buffer (`length` bytes) too small for the frame;
// *out is then unchanged.
int GetGrayMat(int width, int height, int format, const unsigned char* bytes, int length,
               ByteMat** out);

// Colour (B, G, R) copy of an NV21 frame: *out = {height, 3 * width} with its
// own data. Same refusals as GetGrayMat.
int GetColorMat(int width, int height, int format, const unsigned char* bytes, int length,
                ByteMat** out);

// Pixels [x0, x1) x [y0, y1) of a frame.
struct PixelRegion {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
};

// GetColorMat that converts only the pixels of `region` (clipped to the
// frame): the others hold no defined values, so only a reader that keeps
// inside the region may use the Mat.
int GetColorMatRegion(int width, int height, int format, const unsigned char* bytes, int length,
                      const PixelRegion& region, ByteMat** out);

// NV21 to B, G, R. `nv21` gives the luma size (rows = H, cols = W) and points
// at the whole frame. A destination without data is sized and allocated here.
void CvtColor(const ByteMat* nv21, ByteMat* destination);
// CvtColor of the pixels of `region` (clipped to the frame) into a
// destination of the frame's size that has its data; others stay untouched.
void CvtColorRegion(const ByteMat* nv21, const PixelRegion& region, ByteMat* destination);

// Writes a blob {cols, rows, 3} + pixel bytes. Returns 0 with a new[] buffer
// that the caller delete[]s, or -1 for an empty or invalid Mat.
int MatToRawImage(const ByteMat* mat, unsigned char** blob, int* row_bytes, int* rows,
                  int* length);

// Reads a blob into a new colour Mat. Always returns 0; a blob that is not a
// well-formed 3-channel image yields no Mat (*out unchanged).
int RawImageToMat(const unsigned char* blob, int length, ByteMat** out);

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_IMAGE_FORMATS_H_
