// velmora.graphics.Rect to card_rectifier::Rect.
#ifndef CARDLENS_OCR_JNI_RECT_CONVERTER_H_
#define CARDLENS_OCR_JNI_RECT_CONVERTER_H_

#include <jni.h>

#include "ocr/card_rectifier/geometry.h"
#include "ocr/jni/converter.h"

namespace commerce_ocr_jni {

class RectConverter : public Converter<_jobject*, card_rectifier::Rect*> {
 public:
  RectConverter(JNIEnv* env, const JniCache* cache) : Converter(env, cache) {}
  // {x = left, y = top, width = right - left, height = bottom - top}, with
  // no clamping or ordering. Always 0; a null rect reads as all zeros.
  int Convert(jobject rect, card_rectifier::Rect* out) override;
};

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_RECT_CONVERTER_H_
