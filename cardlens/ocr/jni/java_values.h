// Small Java values made for results: strings and int arrays.
#ifndef CARDLENS_OCR_JNI_JAVA_VALUES_H_
#define CARDLENS_OCR_JNI_JAVA_VALUES_H_

#include <jni.h>

#include <cstdint>
#include <string>

namespace commerce_ocr_jni {

// A Java string of `text`; bytes outside ASCII become '?', so that the VM
// never sees malformed modified UTF-8. Null (exception cleared) when out of
// memory.
jstring NewJavaString(JNIEnv* env, const std::string& text);

// An int[count] copy of `values` (count <= 0: an empty array), or null.
jintArray NewJavaIntArray(JNIEnv* env, const int32_t* values, int count);

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_JAVA_VALUES_H_
