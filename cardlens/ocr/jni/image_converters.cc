/*
 * Turns camera frames into Mats: the size and format are read from the Java image, the bytes are
 * converted to gray or to B, G, R, and a non-zero rotation then swaps the Mat's data for a turned
 * copy. Gray starts as a view of the caller's bytes and colour as a buffer of its own, which
 * decides what is freed after turning. A failed read or conversion returns -1 before *out is
 * assigned.
 */
#include "ocr/jni/image_converters.h"

#include <cstring>

#include "ocr/jni/image_formats.h"

namespace commerce_ocr_jni {

unsigned char* RotatePixels(const ByteMat& in, int pixel_bytes, int rotation, int* rows,
                            int* cols) {
  const int h = in.rows, w = in.cols / pixel_bytes;
  const bool half_turn = rotation == 180;
  const int out_rows = half_turn ? h : w, out_width = half_turn ? w : h;
  unsigned char* out = new unsigned char[static_cast<size_t>(h) * w * pixel_bytes];
  const size_t out_stride = static_cast<size_t>(out_width) * pixel_bytes;
  const size_t in_stride = static_cast<size_t>(in.cols);
  for (int r = 0; r < out_rows; ++r) {
    for (int k = 0; k < out_width; ++k) {
      int src_row, src_col;
      // Each output pixel looks up its source. For a 2 x 3 input, output (0, 0) reads input (1, 0)
      // when turned by 90, (1, 2) when turned by 180 and (0, 2) otherwise.
      if (rotation == 90) {
        src_row = h - 1 - k;
        src_col = r;
      } else if (half_turn) {
        src_row = h - 1 - r;
        src_col = w - 1 - k;
      } else {
        src_row = k;
        src_col = w - 1 - r;
      }
      std::memcpy(out + r * out_stride + static_cast<size_t>(k) * pixel_bytes,
                  in.data + src_row * in_stride + static_cast<size_t>(src_col) * pixel_bytes,
                  pixel_bytes);
    }
  }
  *rows = out_rows;
  *cols = out_width * pixel_bytes;
  return out;
}

bool ReadImageGeometry(JNIEnv* env, const JniCache* cache, jobject image, int* width,
                       int* height, int* format) {
  *width = env->CallIntMethod(image, cache->ocr_image_get_width);
  // A pending exception must be cleared before the next call into Java, so each getter is checked
  // on its own.
  if (env->ExceptionCheck()) return env->ExceptionClear(), false;
  *height = env->CallIntMethod(image, cache->ocr_image_get_height);
  if (env->ExceptionCheck()) return env->ExceptionClear(), false;
  *format = env->CallIntMethod(image, cache->ocr_image_get_format);
  if (env->ExceptionCheck()) return env->ExceptionClear(), false;
  return true;
}

int VelmoraImageConverter::ConvertData(jobject image, Mat<unsigned char>** out,
                                       const unsigned char* bytes, int length) {
  int width, height, format;
  if (!ReadImageGeometry(env_, cache_, image, &width, &height, &format)) return -1;
  ByteMat* gray = nullptr;
  if (GetGrayMat(width, height, format, bytes, length, &gray) != 0) return -1;
  if (rotation_ != 0) {
    // The size outputs are fields of the input Mat itself. This works because RotatePixels takes
    // the old sizes into locals and writes the new ones last.
    unsigned char* rotated = RotatePixels(*gray, 1, rotation_, &gray->rows, &gray->cols);
    gray->data = rotated;  // the caller's bytes stay untouched
  }
  *out = gray;
  return 0;
}

int VelmoraColorImageConverter::ConvertData(jobject image, Mat<unsigned char>** out,
                                            const unsigned char* bytes, int length) {
  int width, height, format;
  if (!ReadImageGeometry(env_, cache_, image, &width, &height, &format)) return -1;
  ByteMat* color = nullptr;
  const PixelRegion whole{0, 0, width, height};
  // A turn copies every pixel, and those outside a region hold no defined values, so a rotated
  // frame is converted whole.
  const PixelRegion& region = limited_ && rotation_ == 0 ? region_ : whole;
  if (GetColorMatRegion(width, height, format, bytes, length, region, &color) != 0) return -1;
  if (rotation_ != 0) {
    unsigned char* rotated = RotatePixels(*color, 3, rotation_, &color->rows, &color->cols);
    delete[] color->data;
    color->data = rotated;
  }
  *out = color;
  return 0;
}

}  // namespace commerce_ocr_jni
