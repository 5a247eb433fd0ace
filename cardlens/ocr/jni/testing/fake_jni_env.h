// A JNIEnv without a JVM, for fuzzing the Java object converters: classes,
// members, objects, arrays and strings are records of its own, lookups and
// allocations fail (with a pending exception, as the JVM's do) when the
// failure plan says so, and it traps on the misuse a JVM punishes or
// forgives only by chance: a call other than an exception query, clear or
// reference delete while an exception is pending, a deleted or foreign
// reference handed in, a reference deleted twice, an array region out of
// bounds. Only the functions the converters and the class cache use are
// provided; any other is null and crashes at once.
#ifndef CARDLENS_OCR_JNI_TESTING_FAKE_JNI_ENV_H_
#define CARDLENS_OCR_JNI_TESTING_FAKE_JNI_ENV_H_

#include <jni.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace commerce_ocr_jni_testing {

class FakeJniEnv {
 public:
  struct Object {
    enum Kind { kClass, kInstance, kByteArray, kIntArray, kString } kind = kInstance;
    std::string name;       // class name, or the class's name for an instance
    const Object* type = nullptr;  // an instance's class
    std::vector<uint8_t> bytes;
    std::vector<int32_t> ints;
    bool live = true;
    bool global = false;
  };
  struct Member {
    std::string name;
    std::string signature;
    const Object* owner;
  };

  FakeJniEnv();
  FakeJniEnv(const FakeJniEnv&) = delete;
  FakeJniEnv& operator=(const FakeJniEnv&) = delete;

  JNIEnv* env() { return &env_; }

  // Bit k set: the k-th failing-capable call from now on fails (lookups,
  // allocations, and int method calls, which then throw).
  void SetFailurePlan(uint64_t plan) {
    plan_ = plan;
    calls_ = 0;
  }
  // Values the int methods and int fields answer, in turn (0 once used up).
  void SetIntAnswers(std::vector<int32_t> answers) {
    answers_ = std::move(answers);
    next_answer_ = 0;
  }

  bool exception_pending() const { return pending_; }
  int live_globals() const;
  // The record behind a reference this environment handed out (traps on any other).
  const Object& Deref(jobject ref) const;
  bool IsLive(jobject ref) const;
  jobject NewInstance(const std::string& class_name);

 private:
  static FakeJniEnv* Self(JNIEnv* env);
  bool Fails();
  int32_t NextAnswer();
  void Throw() { pending_ = true; }
  void RequireNoPendingException() const;
  Object* Checked(jobject ref) const;
  // An array of that kind holding [start, start + length).
  Object* CheckedRegion(jobject array, Object::Kind kind, jsize start, jsize length) const;
  jobject Add(Object object);

  static jclass FindClass(JNIEnv* env, const char* name);
  static jobject NewGlobalRef(JNIEnv* env, jobject ref);
  static void DeleteGlobalRef(JNIEnv* env, jobject ref);
  static void DeleteLocalRef(JNIEnv* env, jobject ref);
  static jboolean ExceptionCheck(JNIEnv* env);
  static jthrowable ExceptionOccurred(JNIEnv* env);
  static void ExceptionClear(JNIEnv* env);
  static jmethodID GetMethodID(JNIEnv* env, jclass clazz, const char* name, const char* sig);
  static jfieldID GetFieldID(JNIEnv* env, jclass clazz, const char* name, const char* sig);
  static jobject NewObjectV(JNIEnv* env, jclass clazz, jmethodID method, va_list args);
  static jint CallIntMethodV(JNIEnv* env, jobject object, jmethodID method, va_list args);
  static jint GetIntField(JNIEnv* env, jobject object, jfieldID field);
  static jbyteArray NewByteArray(JNIEnv* env, jsize length);
  static void SetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                 const jbyte* bytes);
  static jintArray NewIntArray(JNIEnv* env, jsize length);
  static void SetIntArrayRegion(JNIEnv* env, jintArray array, jsize start, jsize length,
                                const jint* ints);
  static jstring NewStringUTF(JNIEnv* env, const char* text);

  JNINativeInterface_ functions_{};
  JNIEnv env_;  // first member of interest: its functions point at functions_
  std::deque<Object> objects_;
  std::deque<Member> members_;
  uint64_t plan_ = 0;
  int calls_ = 0;
  std::vector<int32_t> answers_;
  size_t next_answer_ = 0;
  bool pending_ = false;
};

}  // namespace commerce_ocr_jni_testing

#endif  // CARDLENS_OCR_JNI_TESTING_FAKE_JNI_ENV_H_
