// Camera frames (Java OcrImage holding NV21 bytes) to gray or colour Mats,
// turned upright by a rotation in degrees.
#ifndef CARDLENS_OCR_JNI_IMAGE_CONVERTERS_H_
#define CARDLENS_OCR_JNI_IMAGE_CONVERTERS_H_

#include <jni.h>

#include "ocr/jni/converter.h"
#include "ocr/jni/image_formats.h"
#include "ocr/jni/mat.h"

namespace commerce_ocr_jni {

// Turns an image of `pixel_bytes`-byte pixels by 90 (clockwise quarter), 180,
// or any other non-zero value as 270 (counter-clockwise quarter), into a new
// buffer. Returns the new Mat data (new[]) and sets *rows and *cols (bytes).
unsigned char* RotatePixels(const ByteMat& in, int pixel_bytes, int rotation, int* rows,
                            int* cols);

class VelmoraImageConverter : public Converter<_jobject*, Mat<unsigned char>**> {
 public:
  VelmoraImageConverter(JNIEnv* env, const JniCache* cache, int rotation)
      : Converter(env, cache), rotation_(rotation) {}
  // Not supported: always -1.
  int Convert(_jobject* /*image*/, Mat<unsigned char>** /*out*/) override { return -1; }
  // Gray image from the NV21 luma plane in `bytes` (the pinned contents of
  // the image's data array, `length` bytes), then rotated. Unrotated, the Mat
  // shares `bytes`; rotated, it owns a buffer. -1 (and *out untouched) for an
  // unsupported format or bytes too short for the frame.
  virtual int ConvertData(jobject image, Mat<unsigned char>** out, const unsigned char* bytes,
                          int length);

 private:
  int rotation_;
};

class VelmoraColorImageConverter : public Converter<_jobject*, Mat<unsigned char>**> {
 public:
  VelmoraColorImageConverter(JNIEnv* env, const JniCache* cache, int rotation)
      : Converter(env, cache), rotation_(rotation) {}
  int Convert(_jobject* /*image*/, Mat<unsigned char>** /*out*/) override { return -1; }
  // B, G, R image of its own from NV21, then rotated by whole pixels.
  virtual int ConvertData(jobject image, Mat<unsigned char>** out, const unsigned char* bytes,
                          int length);
  // Unrotated, converts only `region` of the frame (GetColorMatRegion): for
  // a reader known to keep inside it.
  void LimitTo(const PixelRegion& region) {
    region_ = region;
    limited_ = true;
  }

 private:
  int rotation_;
  bool limited_ = false;
  PixelRegion region_;
};

// Width, height and format of an OcrImage; false when a call threw (the
// exception is cleared).
bool ReadImageGeometry(JNIEnv* env, const JniCache* cache, jobject image, int* width,
                       int* height, int* format);

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_IMAGE_CONVERTERS_H_
