#ifndef PLACESENSE_JNI_FAKE_JNI_ENV_H_
#define PLACESENSE_JNI_FAKE_JNI_ENV_H_

#include <jni.h>

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace placesense_jni {

// A JNIEnv without a VM, for tests and benchmarks of the JNI layer. Its
// function table starts all null and fills in only the calls the layer
// makes, so a call it does not expect crashes at once instead of passing
// unnoticed. It knows one class, HomeWorkInference, whose receiver fields
// and callbacks live in `receiver()`; arrays are owned by the fake.
class FakeJniEnv {
 public:
  // What the receiver of the native calls holds and what its callbacks got.
  struct Receiver {
    bool commute_stats = false;
    int32_t zone_offset_millis = 0;
    bool v2_features = false;
    bool classifier = false;
    bool v2_heuristics = false;
    int homework_callbacks = 0;
    int commute_callbacks = 0;
    // The byte arrays of the last callback: result, state and counters for
    // homework; counters and then each transition for commute.
    std::vector<std::vector<int8_t>> last_arrays;
    // Runs first in each callback, before the fake copies anything.
    std::function<void()> on_callback;
  };

  FakeJniEnv();
  FakeJniEnv(const FakeJniEnv&) = delete;
  FakeJniEnv& operator=(const FakeJniEnv&) = delete;
  ~FakeJniEnv();

  JNIEnv* env() { return &holder_.env; }
  Receiver& receiver() { return receiver_; }
  jobject receiver_object();

  jbyteArray NewBytes(const std::string& bytes);
  jbyteArray NewBytes(const std::vector<int8_t>& bytes);
  jobjectArray NewArrayOf(const std::vector<jbyteArray>& elements);
  std::vector<int8_t> BytesOf(jbyteArray array) const;

  // Drops the arrays the layer created (its answers), keeping those made
  // here with NewBytes and NewArrayOf.
  void DropCreatedArrays();

  // Failure injection: the next `n` calls of NewByteArray / of
  // GetPrimitiveArrayCritical fail as an out-of-memory VM would (null and a
  // pending exception); after them the calls succeed again.
  void FailNewByteArray(int n) { new_byte_array_failures_ = n; }
  void FailCriticalArray(int n) { critical_failures_ = n; }

  // Pins that are still held, and whether an exception is pending.
  int pinned() const { return pinned_; }
  bool exception_pending() const { return exception_pending_; }

 private:
  struct Object;
  static FakeJniEnv* Self(JNIEnv* env);
  static Object* ObjectOf(jobject object);
  template <size_t N>
  static char* Member(JNIEnv* env, const char* const (&names)[N],
                      const char* const (&signatures)[N], const char* name, const char* sig);
  static jobject Keep(std::unique_ptr<Object> object,
                      std::vector<std::unique_ptr<Object>>* objects);

  static jclass FindClass(JNIEnv* env, const char* name);
  static jboolean ExceptionCheck(JNIEnv* env);
  static void ExceptionClear(JNIEnv* env);
  static jobject NewGlobalRef(JNIEnv* env, jobject object);
  static void DeleteGlobalRef(JNIEnv* env, jobject object);
  static void DeleteLocalRef(JNIEnv* env, jobject object);
  static jboolean IsInstanceOf(JNIEnv* env, jobject object, jclass cls);
  static jfieldID GetFieldID(JNIEnv* env, jclass cls, const char* name, const char* sig);
  static jboolean GetBooleanField(JNIEnv* env, jobject object, jfieldID field);
  static jint GetIntField(JNIEnv* env, jobject object, jfieldID field);
  static jmethodID GetMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig);
  static void CallVoidMethodV(JNIEnv* env, jobject object, jmethodID method, va_list args);
  static jsize GetArrayLength(JNIEnv* env, jarray array);
  static jbyteArray NewByteArray(JNIEnv* env, jsize length);
  static jobjectArray NewObjectArray(JNIEnv* env, jsize length, jclass cls, jobject initial);
  static jobject GetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index);
  static void SetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value);
  static void* GetPrimitiveArrayCritical(JNIEnv* env, jarray array, jboolean* is_copy);
  static void ReleasePrimitiveArrayCritical(JNIEnv* env, jarray array, void* data, jint mode);

  // The JNIEnv the layer is handed, with the way back to its fake.
  struct Holder {
    JNIEnv env;
    FakeJniEnv* self;
  };
  Holder holder_;
  JNINativeInterface_ functions_;
  Receiver receiver_;
  std::vector<std::unique_ptr<Object>> inputs_;
  std::vector<std::unique_ptr<Object>> created_;
  std::unique_ptr<Object> class_;
  std::unique_ptr<Object> byte_array_class_;
  std::unique_ptr<Object> receiver_object_;
  int new_byte_array_failures_ = 0;
  int critical_failures_ = 0;
  int pinned_ = 0;
  bool exception_pending_ = false;
};

}  // namespace placesense_jni

#endif  // PLACESENSE_JNI_FAKE_JNI_ENV_H_
