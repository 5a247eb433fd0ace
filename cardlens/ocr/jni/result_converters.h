// card_rectifier::Result to the Java results of the strict detector and the
// rectifier.
#ifndef CARDLENS_OCR_JNI_RESULT_CONVERTERS_H_
#define CARDLENS_OCR_JNI_RESULT_CONVERTERS_H_

#include <jni.h>

#include "ocr/card_rectifier/card_rectifier.h"
#include "ocr/jni/converter.h"

namespace commerce_ocr_jni {

class StrictCardDetectorResultConverter
    : public Converter<const card_rectifier::Result*, _jobject**> {
 public:
  StrictCardDetectorResultConverter(JNIEnv* env, const JniCache* cache)
      : Converter(env, cache) {}
  // A StrictCardDetector$Result of the edges (absent ones null) and, when
  // found, the corners. -1 with nothing stored when a Java object cannot be
  // created.
  int Convert(const card_rectifier::Result* result, jobject* out) override;

 private:
  jobject NewPoint(float x, float y);
  // Edge of a present line; *failed set when an object cannot be created.
  jobject NewEdge(const card_rectifier::Line* line, bool* failed);
};

class CardRectifierResultConverter
    : public Converter<const card_rectifier::Result*, _jobject**> {
 public:
  CardRectifierResultConverter(JNIEnv* env, const JniCache* cache) : Converter(env, cache) {}
  // A CardRectifier$Result of the number, date, name and rectified images
  // (missing ones null) and the blurry flag. -1 when it cannot be created.
  int Convert(const card_rectifier::Result* result, jobject* out) override;

  // A new OcrImage(raw image blob, 0, row bytes, rows, 0); null for a Mat
  // without data or when Java objects cannot be created.
  jobject ToOcrImage(const ByteMat* mat);
};

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_RESULT_CONVERTERS_H_
