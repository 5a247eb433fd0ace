// Java primitive arrays pinned for the length of one call. Read-only arrays
// are released with JNI_ABORT (nothing copied back); arrays filled for Java
// are released with mode 0 through Commit.
#ifndef CARDLENS_OCR_JNI_PINNED_ARRAY_H_
#define CARDLENS_OCR_JNI_PINNED_ARRAY_H_

#include <jni.h>

namespace commerce_ocr_jni {

template <typename ArrayType, typename Element>
struct ArrayAccess;

template <>
struct ArrayAccess<jbyteArray, jbyte> {
  static jbyte* Get(JNIEnv* env, jbyteArray a, jboolean* copy) {
    return env->GetByteArrayElements(a, copy);
  }
  static void Release(JNIEnv* env, jbyteArray a, jbyte* e, jint mode) {
    env->ReleaseByteArrayElements(a, e, mode);
  }
};
template <>
struct ArrayAccess<jfloatArray, jfloat> {
  static jfloat* Get(JNIEnv* env, jfloatArray a, jboolean* copy) {
    return env->GetFloatArrayElements(a, copy);
  }
  static void Release(JNIEnv* env, jfloatArray a, jfloat* e, jint mode) {
    env->ReleaseFloatArrayElements(a, e, mode);
  }
};
template <>
struct ArrayAccess<jintArray, jint> {
  static jint* Get(JNIEnv* env, jintArray a, jboolean* copy) {
    return env->GetIntArrayElements(a, copy);
  }
  static void Release(JNIEnv* env, jintArray a, jint* e, jint mode) {
    env->ReleaseIntArrayElements(a, e, mode);
  }
};
template <>
struct ArrayAccess<jbooleanArray, jboolean> {
  static jboolean* Get(JNIEnv* env, jbooleanArray a, jboolean* copy) {
    return env->GetBooleanArrayElements(a, copy);
  }
  static void Release(JNIEnv* env, jbooleanArray a, jboolean* e, jint mode) {
    env->ReleaseBooleanArrayElements(a, e, mode);
  }
};

// Invariant: data() is null exactly when the array was null or could not be
// pinned; size() is then 0.
template <typename ArrayType, typename Element>
class PinnedArray {
 public:
  PinnedArray(JNIEnv* env, ArrayType array) : env_(env), array_(array) {
    if (array_ == nullptr) return;
    elements_ = ArrayAccess<ArrayType, Element>::Get(env_, array_, &copied_);
    if (elements_ == nullptr) {
      env_->ExceptionClear();  // out of memory: treated like a missing array
      return;
    }
    size_ = env_->GetArrayLength(array_);
  }
  ~PinnedArray() { Release(JNI_ABORT); }
  PinnedArray(const PinnedArray&) = delete;
  PinnedArray& operator=(const PinnedArray&) = delete;

  Element* data() const { return elements_; }
  jsize size() const { return size_; }
  bool copied() const { return copied_ == JNI_TRUE; }

  // Copies the elements back to Java and unpins.
  void Commit() { Release(0); }
  // Unpins without copying back.
  void Abort() { Release(JNI_ABORT); }

 private:
  void Release(jint mode) {
    if (elements_ == nullptr) return;
    ArrayAccess<ArrayType, Element>::Release(env_, array_, elements_, mode);
    elements_ = nullptr;
    size_ = 0;
  }

  JNIEnv* env_;
  ArrayType array_;
  Element* elements_ = nullptr;
  jsize size_ = 0;
  jboolean copied_ = JNI_FALSE;
};

using PinnedBytes = PinnedArray<jbyteArray, jbyte>;
using PinnedFloats = PinnedArray<jfloatArray, jfloat>;
using PinnedInts = PinnedArray<jintArray, jint>;
using PinnedBooleans = PinnedArray<jbooleanArray, jboolean>;

inline const unsigned char* AsBytes(const PinnedBytes& pinned) {
  return reinterpret_cast<const unsigned char*>(pinned.data());
}

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_PINNED_ARRAY_H_
