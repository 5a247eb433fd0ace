/*
 * Builds Java values so that a failed allocation comes back as null with no exception pending,
 * leaving the caller free to make further JNI calls.
 */
#include "ocr/jni/java_values.h"

namespace commerce_ocr_jni {

jstring NewJavaString(JNIEnv* env, const std::string& text) {
  std::string ascii = text;
  for (char& c : ascii) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') c = '?';
  }
  jstring s = env->NewStringUTF(ascii.c_str());
  if (s == nullptr) env->ExceptionClear();
  return s;
}

jintArray NewJavaIntArray(JNIEnv* env, const int32_t* values, int count) {
  if (count < 0) count = 0;
  jintArray array = env->NewIntArray(count);
  if (array == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  if (count > 0) env->SetIntArrayRegion(array, 0, count, reinterpret_cast<const jint*>(values));
  return array;
}

}  // namespace commerce_ocr_jni
