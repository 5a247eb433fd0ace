// Converters between Java objects and native records. Each is a short-lived
// object that an entry point creates on its stack for one call; none keeps a
// Java reference beyond it.
#ifndef CARDLENS_OCR_JNI_CONVERTER_H_
#define CARDLENS_OCR_JNI_CONVERTER_H_

#include <jni.h>

#include "ocr/jni/jni_cache.h"

namespace commerce_ocr_jni {

template <typename From, typename To>
class Converter {
 public:
  Converter(JNIEnv* env, const JniCache* cache) : env_(env), cache_(cache) {}
  // 0 on success, -1 on failure.
  virtual int Convert(From from, To to) = 0;
  virtual ~Converter() {}

 protected:
  JNIEnv* env_;
  const JniCache* cache_;
};

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_CONVERTER_H_
