/*
 * Stands in for the JVM's side of JNI by filling a function table with static functions that work
 * on plain C++ records. The JNIEnv pointer leads back to the owning fake, and each handle is the
 * address of a record. Arrays made by a test go to one list and those made through the table to
 * another, so answers can be dropped while inputs stay usable. Failed lookups and injected
 * allocation failures return null and set one shared pending flag, which stays set until
 * ExceptionClear. Callbacks copy the bytes they receive into the Receiver, where they outlive the
 * arrays.
 */
#include "placesense/jni/fake_jni_env.h"

#include <cstring>
#include <utility>

namespace placesense_jni {
namespace {

constexpr char kReceiverClass[] = "com/trelka/velmora/pvx/placesense/homework/HomeWorkInference";

// Field and method IDs are the addresses of these names.
constexpr const char* kFields[] = {"flagEnableHomeWorkCommuteStats", "currentTimeZoneOffsetMillis",
                                   "flagComputeHomeWorkV2Features", "flagUseHomeWorkClassifier",
                                   "flagUseHomeWorkV2Heuristics"};
// Parallel to kFields: Member compares name and signature at the same index.
constexpr const char* kFieldSignatures[] = {"Z", "I", "Z", "Z", "Z"};
// The order matters: CallVoidMethodV takes index 0 as the homework callback and anything else as
// the commute one.
constexpr const char* kMethods[] = {"onHomeWorkInternalOnly", "onCommuteInternalOnly"};
constexpr const char* kMethodSignatures[] = {"([B[B[B)V", "([BI[[B)V"};

}  // namespace

// One record serves all kinds: byte arrays use `bytes`, object arrays use `elements`, and the
// classes and the receiver leave both empty. The elements are handles that own nothing.
struct FakeJniEnv::Object {
  enum Kind { kClass, kByteArrayClass, kByteArray, kObjectArray, kReceiver } kind;
  std::vector<int8_t> bytes;
  std::vector<jobject> elements;
};

FakeJniEnv::Object* FakeJniEnv::ObjectOf(jobject object) {
  return reinterpret_cast<Object*>(object);
}

FakeJniEnv::FakeJniEnv() {
  // Has to come before the assignments, which it would otherwise wipe.
  std::memset(&functions_, 0, sizeof(functions_));
  functions_.FindClass = &FindClass;
  functions_.ExceptionCheck = &ExceptionCheck;
  functions_.ExceptionClear = &ExceptionClear;
  functions_.NewGlobalRef = &NewGlobalRef;
  functions_.DeleteGlobalRef = &DeleteGlobalRef;
  functions_.DeleteLocalRef = &DeleteLocalRef;
  functions_.IsInstanceOf = &IsInstanceOf;
  functions_.GetFieldID = &GetFieldID;
  functions_.GetBooleanField = &GetBooleanField;
  functions_.GetIntField = &GetIntField;
  functions_.GetMethodID = &GetMethodID;
  // The C++ wrapper CallVoidMethod packs its variable arguments into a va_list and calls this
  // entry, so this one is enough.
  functions_.CallVoidMethodV = &CallVoidMethodV;
  functions_.GetArrayLength = &GetArrayLength;
  functions_.NewByteArray = &NewByteArray;
  functions_.NewObjectArray = &NewObjectArray;
  functions_.GetObjectArrayElement = &GetObjectArrayElement;
  functions_.SetObjectArrayElement = &SetObjectArrayElement;
  functions_.GetPrimitiveArrayCritical = &GetPrimitiveArrayCritical;
  functions_.ReleasePrimitiveArrayCritical = &ReleasePrimitiveArrayCritical;
  // The holder now points into this object and back at it, so a fake must stay at its address.
  holder_.env.functions = &functions_;
  holder_.self = this;
  class_.reset(new Object{Object::kClass, {}, {}});
  byte_array_class_.reset(new Object{Object::kByteArrayClass, {}, {}});
  receiver_object_.reset(new Object{Object::kReceiver, {}, {}});
}

FakeJniEnv::~FakeJniEnv() = default;

// The ID of the named member of the receiver class: the address of its name
// in `names`; null, with NoSuchFieldError or NoSuchMethodError pending, for
// one the class does not have.
template <size_t N>
char* FakeJniEnv::Member(JNIEnv* env, const char* const (&names)[N],
                         const char* const (&signatures)[N], const char* name, const char* sig) {
  // Both strings must match: currentTimeZoneOffsetMillis asked for with "Z" meets "I" at index 1,
  // so the loop runs out and the lookup fails.
  for (size_t i = 0; i < N; ++i) {
    if (std::strcmp(name, names[i]) == 0 && std::strcmp(sig, signatures[i]) == 0) {
      // Returns the table's own pointer, not the caller's string, because later calls recognize an
      // ID by comparing addresses.
      return const_cast<char*>(names[i]);
    }
  }
  Self(env)->exception_pending_ = true;
  return nullptr;
}

// Works because `env` is the first member of Holder, so both share one address; a member placed
// before it would break the cast.
FakeJniEnv* FakeJniEnv::Self(JNIEnv* env) { return reinterpret_cast<Holder*>(env)->self; }

jobject FakeJniEnv::Keep(std::unique_ptr<Object> object,
                         std::vector<std::unique_ptr<Object>>* objects) {
  // Growth of the vector moves the owning pointers, not the objects, so handles given out earlier
  // stay valid.
  objects->push_back(std::move(object));
  return reinterpret_cast<jobject>(objects->back().get());
}

jobject FakeJniEnv::receiver_object() { return reinterpret_cast<jobject>(receiver_object_.get()); }

jbyteArray FakeJniEnv::NewBytes(const std::string& bytes) {
  return NewBytes(std::vector<int8_t>(bytes.begin(), bytes.end()));
}

jbyteArray FakeJniEnv::NewBytes(const std::vector<int8_t>& bytes) {
  return static_cast<jbyteArray>(
      Keep(std::unique_ptr<Object>(new Object{Object::kByteArray, bytes, {}}), &inputs_));
}

jobjectArray FakeJniEnv::NewArrayOf(const std::vector<jbyteArray>& elements) {
  auto array = std::unique_ptr<Object>(new Object{Object::kObjectArray, {}, {}});
  // Copies handles, not bytes: the array and the caller refer to the same elements.
  array->elements.assign(elements.begin(), elements.end());
  return static_cast<jobjectArray>(Keep(std::move(array), &inputs_));
}

std::vector<int8_t> FakeJniEnv::BytesOf(jbyteArray array) const { return ObjectOf(array)->bytes; }

// Ends the life of every handle from NewByteArray and NewObjectArray; the copies in last_arrays
// are unaffected.
void FakeJniEnv::DropCreatedArrays() { created_.clear(); }

jclass FakeJniEnv::FindClass(JNIEnv* env, const char* name) {
  FakeJniEnv* self = Self(env);
  if (std::strcmp(name, kReceiverClass) == 0) return reinterpret_cast<jclass>(self->class_.get());
  if (std::strcmp(name, "[B") == 0) return reinterpret_cast<jclass>(self->byte_array_class_.get());
  self->exception_pending_ = true;  // NoClassDefFoundError
  return nullptr;
}

jboolean FakeJniEnv::ExceptionCheck(JNIEnv* env) {
  return Self(env)->exception_pending_ ? JNI_TRUE : JNI_FALSE;
}

void FakeJniEnv::ExceptionClear(JNIEnv* env) { Self(env)->exception_pending_ = false; }

// References are the objects themselves: the fake owns them all.
jobject FakeJniEnv::NewGlobalRef(JNIEnv* /*env*/, jobject object) { return object; }
void FakeJniEnv::DeleteGlobalRef(JNIEnv* /*env*/, jobject /*object*/) {}
void FakeJniEnv::DeleteLocalRef(JNIEnv* /*env*/, jobject /*object*/) {}

jboolean FakeJniEnv::IsInstanceOf(JNIEnv* /*env*/, jobject object, jclass cls) {
  // JNI counts null as an instance of any class, which is why ConvertSegment tests for null
  // itself.
  if (object == nullptr) return JNI_TRUE;
  return ObjectOf(cls)->kind == Object::kByteArrayClass && ObjectOf(object)->kind == Object::kByteArray
             ? JNI_TRUE
             : JNI_FALSE;
}

jfieldID FakeJniEnv::GetFieldID(JNIEnv* env, jclass /*cls*/, const char* name, const char* sig) {
  return reinterpret_cast<jfieldID>(Member(env, kFields, kFieldSignatures, name, sig));
}

// Index 1 is skipped because it is the int field; an ID that matches none of the others reads as
// false.
jboolean FakeJniEnv::GetBooleanField(JNIEnv* env, jobject /*object*/, jfieldID field) {
  const Receiver& r = Self(env)->receiver_;
  const char* name = reinterpret_cast<const char*>(field);
  bool value = false;
  if (name == kFields[0]) value = r.commute_stats;
  if (name == kFields[2]) value = r.v2_features;
  if (name == kFields[3]) value = r.classifier;
  if (name == kFields[4]) value = r.v2_heuristics;
  return value ? JNI_TRUE : JNI_FALSE;
}

jint FakeJniEnv::GetIntField(JNIEnv* env, jobject /*object*/, jfieldID /*field*/) {
  return Self(env)->receiver_.zone_offset_millis;
}

jmethodID FakeJniEnv::GetMethodID(JNIEnv* env, jclass /*cls*/, const char* name, const char* sig) {
  return reinterpret_cast<jmethodID>(Member(env, kMethods, kMethodSignatures, name, sig));
}

void FakeJniEnv::CallVoidMethodV(JNIEnv* env, jobject /*object*/, jmethodID method, va_list args) {
  Receiver& r = Self(env)->receiver_;
  // The out-of-memory test reads its allocation counter in this hook, so the copies made below
  // stay out of its count.
  if (r.on_callback) r.on_callback();
  r.last_arrays.clear();
  if (reinterpret_cast<const char*>(method) == kMethods[0]) {
    ++r.homework_callbacks;
    // Each va_arg takes the next argument, so the order of the three arrays is kept.
    for (int i = 0; i < 3; ++i) r.last_arrays.push_back(ObjectOf(va_arg(args, jobject))->bytes);
    return;
  }
  ++r.commute_callbacks;
  r.last_arrays.push_back(ObjectOf(va_arg(args, jobject))->bytes);
  const jint count = va_arg(args, jint);
  const Object* transitions = ObjectOf(va_arg(args, jobject));
  // With a count of 2, last_arrays ends up with three entries: the counters, then transitions 0
  // and 1. A count of 0 leaves the counters alone.
  for (jint i = 0; i < count; ++i) r.last_arrays.push_back(ObjectOf(transitions->elements[i])->bytes);
}

jsize FakeJniEnv::GetArrayLength(JNIEnv* /*env*/, jarray array) {
  const Object* object = ObjectOf(array);
  return static_cast<jsize>(object->kind == Object::kByteArray ? object->bytes.size()
                                                                : object->elements.size());
}

jbyteArray FakeJniEnv::NewByteArray(JNIEnv* env, jsize length) {
  FakeJniEnv* self = Self(env);
  // Each failure uses up one injected count: after FailNewByteArray(2), two calls return null and
  // the third succeeds.
  if (self->new_byte_array_failures_ > 0) {
    --self->new_byte_array_failures_;
    self->exception_pending_ = true;  // OutOfMemoryError
    return nullptr;
  }
  return static_cast<jbyteArray>(Keep(
      std::unique_ptr<Object>(new Object{
          Object::kByteArray, std::vector<int8_t>(static_cast<size_t>(length)), {}}),
      &self->created_));
}

jobjectArray FakeJniEnv::NewObjectArray(JNIEnv* env, jsize length, jclass /*cls*/,
                                        jobject initial) {
  auto array = std::unique_ptr<Object>(new Object{Object::kObjectArray, {}, {}});
  array->elements.assign(static_cast<size_t>(length), initial);
  return static_cast<jobjectArray>(Keep(std::move(array), &Self(env)->created_));
}

jobject FakeJniEnv::GetObjectArrayElement(JNIEnv* /*env*/, jobjectArray array, jsize index) {
  // Hands back the stored handle itself, null included. The index must be in range;
  // ConvertSegments checks its count against GetArrayLength first.
  return ObjectOf(array)->elements[static_cast<size_t>(index)];
}

void FakeJniEnv::SetObjectArrayElement(JNIEnv* /*env*/, jobjectArray array, jsize index,
                                       jobject value) {
  // The element stays owned by its list, so the layer may delete its local reference right after
  // storing it.
  ObjectOf(array)->elements[static_cast<size_t>(index)] = value;
}

void* FakeJniEnv::GetPrimitiveArrayCritical(JNIEnv* env, jarray array, jboolean* is_copy) {
  FakeJniEnv* self = Self(env);
  // A failed call returns before the pin is counted, so it needs no matching release.
  if (self->critical_failures_ > 0) {
    --self->critical_failures_;
    self->exception_pending_ = true;  // OutOfMemoryError
    return nullptr;
  }
  if (is_copy != nullptr) *is_copy = JNI_FALSE;
  ++self->pinned_;
  // Points at the array's own storage, so writes land in it directly.
  return ObjectOf(array)->bytes.data();
}

void FakeJniEnv::ReleasePrimitiveArrayCritical(JNIEnv* env, jarray /*array*/, void* /*data*/,
                                               jint /*mode*/) {
  // With no copy to write back, data and mode do not matter; the count returns to zero once each
  // successful pin is released.
  --Self(env)->pinned_;
}

}  // namespace placesense_jni
