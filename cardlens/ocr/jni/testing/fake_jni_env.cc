/*
 * Implements a JNI function table over plain records. A reference is the address of an Object in
 * objects_, and a method or field ID is the address of a Member in members_; deleting a reference
 * only marks its record dead, so later use of it can be recognised. Each table function recovers
 * its environment from the JNIEnv, and most then insist that no exception is pending, check their
 * references, and ask the failure plan whether to fail. A failure usually sets pending_, which
 * stays set until ExceptionClear.
 */
#include "ocr/jni/testing/fake_jni_env.h"

#include <cstdarg>
#include <cstring>

namespace commerce_ocr_jni_testing {
namespace {

// The types of a method signature's parameters, one letter each ('L' for
// any reference).
std::string ParameterKinds(const std::string& signature) {
  // NewObjectV uses these letters to read its variadic arguments with the right types. An array
  // counts as one reference whatever its element type: "([BIJ)V" gives "LIJ", since the '[' is
  // skipped and the 'B' is recorded as 'L'. For a class type, i jumps to the ';' so that the
  // letters of the class name are not taken for parameters.
  std::string kinds;
  size_t i = 1;  // after '('
  while (i < signature.size() && signature[i] != ')') {
    size_t dims = 0;
    while (signature[i] == '[') ++dims, ++i;
    const char kind = signature[i];
    if (kind == 'L') i = signature.find(';', i);
    kinds.push_back(dims > 0 ? 'L' : kind);
    ++i;
  }
  return kinds;
}

}  // namespace

FakeJniEnv::FakeJniEnv() {
  // The table functions are static and receive just a JNIEnv, so this otherwise unused slot
  // carries the way back to the object; Self reads it.
  functions_.reserved0 = this;
  functions_.FindClass = &FindClass;
  functions_.NewGlobalRef = &NewGlobalRef;
  functions_.DeleteGlobalRef = &DeleteGlobalRef;
  functions_.DeleteLocalRef = &DeleteLocalRef;
  functions_.ExceptionCheck = &ExceptionCheck;
  functions_.ExceptionOccurred = &ExceptionOccurred;
  functions_.ExceptionClear = &ExceptionClear;
  functions_.GetMethodID = &GetMethodID;
  functions_.GetFieldID = &GetFieldID;
  // The variadic C++ wrappers NewObject and CallIntMethod forward to these va_list forms, so the
  // plain variants need no entry.
  functions_.NewObjectV = &NewObjectV;
  functions_.CallIntMethodV = &CallIntMethodV;
  functions_.GetIntField = &GetIntField;
  functions_.NewByteArray = &NewByteArray;
  functions_.SetByteArrayRegion = &SetByteArrayRegion;
  functions_.NewIntArray = &NewIntArray;
  functions_.SetIntArrayRegion = &SetIntArrayRegion;
  functions_.NewStringUTF = &NewStringUTF;
  env_.functions = &functions_;
}

FakeJniEnv* FakeJniEnv::Self(JNIEnv* env) {
  return static_cast<FakeJniEnv*>(env->functions->reserved0);
}

// Consumes one bit of the plan per call: with plan 5 (binary 101) the first and third calls fail
// and the rest succeed. Calls past the 64th always succeed, and the k < 64 test also keeps the
// shift within the width of plan_.
bool FakeJniEnv::Fails() {
  const int k = calls_++;
  return k < 64 && ((plan_ >> k) & 1) != 0;
}

int32_t FakeJniEnv::NextAnswer() {
  return next_answer_ < answers_.size() ? answers_[next_answer_++] : 0;
}

void FakeJniEnv::RequireNoPendingException() const {
  if (pending_) __builtin_trap();  // a JNI call with an exception pending
}

// Compares addresses before reading anything, so an unknown pointer is never dereferenced. Dead
// records stay in objects_, which is how a deleted reference is told from a foreign one.
FakeJniEnv::Object* FakeJniEnv::Checked(jobject ref) const {
  for (const Object& object : objects_) {
    if (reinterpret_cast<jobject>(const_cast<Object*>(&object)) == ref) {
      if (!object.live) __builtin_trap();  // a deleted reference
      return const_cast<Object*>(&object);
    }
  }
  __builtin_trap();  // a reference this environment never handed out
}

FakeJniEnv::Object* FakeJniEnv::CheckedRegion(jobject array, Object::Kind kind, jsize start,
                                              jsize length) const {
  RequireNoPendingException();
  Object* object = Checked(array);
  const size_t size = kind == Object::kByteArray ? object->bytes.size() : object->ints.size();
  // Negative values are rejected first, so the casts to size_t cannot wrap and the sum is compared
  // exactly.
  if (object->kind != kind || start < 0 || length < 0 ||
      static_cast<size_t>(start) + static_cast<size_t>(length) > size) {
    __builtin_trap();  // the JVM would throw, unseen by the caller
  }
  return object;
}

const FakeJniEnv::Object& FakeJniEnv::Deref(jobject ref) const { return *Checked(ref); }

// Unlike Checked, this answers false for a dead or unknown reference instead of trapping.
bool FakeJniEnv::IsLive(jobject ref) const {
  for (const Object& object : objects_) {
    if (reinterpret_cast<jobject>(const_cast<Object*>(&object)) == ref) return object.live;
  }
  return false;
}

int FakeJniEnv::live_globals() const {
  int count = 0;
  for (const Object& object : objects_) count += object.live && object.global ? 1 : 0;
  return count;
}

// objects_ must stay a container whose push_back does not move existing elements, as a deque's
// does not, because the returned reference is the element's own address.
jobject FakeJniEnv::Add(Object object) {
  objects_.push_back(std::move(object));
  return reinterpret_cast<jobject>(&objects_.back());
}

// Skips both the failure plan and the pending check, which lets ExceptionOccurred create its
// throwable while an exception is pending.
jobject FakeJniEnv::NewInstance(const std::string& class_name) {
  Object object;
  object.name = class_name;
  return Add(std::move(object));
}

jclass FakeJniEnv::FindClass(JNIEnv* env, const char* name) {
  FakeJniEnv* self = Self(env);
  self->RequireNoPendingException();
  if (self->Fails()) return self->Throw(), nullptr;
  Object object;
  object.kind = Object::kClass;
  object.name = name;
  return static_cast<jclass>(self->Add(std::move(object)));
}

jobject FakeJniEnv::NewGlobalRef(JNIEnv* env, jobject ref) {
  FakeJniEnv* self = Self(env);
  self->RequireNoPendingException();
  // A null reference returns before Fails runs and so uses up no bit of the plan.
  if (ref == nullptr || self->Fails()) return nullptr;  // no exception: out of memory
  // The global reference is a separate record with its own live flag, so deleting the local one
  // leaves it usable. Copying first also keeps the source record unchanged.
  Object copy = *self->Checked(ref);
  copy.global = true;
  return self->Add(std::move(copy));
}

void FakeJniEnv::DeleteGlobalRef(JNIEnv* env, jobject ref) {
  if (ref == nullptr) return;
  Object* object = Self(env)->Checked(ref);
  if (!object->global) __builtin_trap();  // a local reference deleted as global
  object->live = false;
}

void FakeJniEnv::DeleteLocalRef(JNIEnv* env, jobject ref) {
  if (ref == nullptr) return;
  Object* object = Self(env)->Checked(ref);
  if (object->global) __builtin_trap();  // a global reference deleted as local
  object->live = false;
}

jboolean FakeJniEnv::ExceptionCheck(JNIEnv* env) { return Self(env)->pending_ ? JNI_TRUE : JNI_FALSE; }

jthrowable FakeJniEnv::ExceptionOccurred(JNIEnv* env) {
  FakeJniEnv* self = Self(env);
  return self->pending_ ? static_cast<jthrowable>(self->NewInstance("java/lang/Throwable"))
                        : nullptr;
}

void FakeJniEnv::ExceptionClear(JNIEnv* env) { Self(env)->pending_ = false; }

jmethodID FakeJniEnv::GetMethodID(JNIEnv* env, jclass clazz, const char* name, const char* sig) {
  FakeJniEnv* self = Self(env);
  self->RequireNoPendingException();
  const Object* owner = self->Checked(clazz);
  if (owner->kind != Object::kClass) __builtin_trap();
  if (self->Fails()) return self->Throw(), nullptr;
  // The owner pointer stays valid after the class reference is deleted, since records are never
  // erased.
  self->members_.push_back({name, sig, owner});
  return reinterpret_cast<jmethodID>(&self->members_.back());
}

jfieldID FakeJniEnv::GetFieldID(JNIEnv* env, jclass clazz, const char* name, const char* sig) {
  return reinterpret_cast<jfieldID>(GetMethodID(env, clazz, name, sig));
}

jobject FakeJniEnv::NewObjectV(JNIEnv* env, jclass clazz, jmethodID method, va_list args) {
  FakeJniEnv* self = Self(env);
  self->RequireNoPendingException();
  const Object* type = self->Checked(clazz);
  const Member* constructor = reinterpret_cast<const Member*>(method);
  if (constructor == nullptr || constructor->name != "<init>") __builtin_trap();
  // Compares names rather than addresses, because a global class reference is a copy of the record
  // the constructor was looked up on.
  if (constructor->owner->name != type->name) __builtin_trap();  // another class's constructor
  // Every argument has to be read, even unused ones, since va_arg only steps forward and a wrong
  // type would misread the references that follow.
  for (const char kind : ParameterKinds(constructor->signature)) {
    switch (kind) {
      case 'L': {
        const jobject ref = va_arg(args, jobject);
        if (ref != nullptr) self->Checked(ref);  // live and known
        break;
      }
      case 'J': va_arg(args, jlong); break;
      case 'F':
      // A float passed through variadic arguments is promoted to double.
      case 'D': va_arg(args, double); break;
      // Covers int and the smaller types, boolean included, which are promoted to int.
      default: va_arg(args, int); break;
    }
  }
  if (self->Fails()) return self->Throw(), nullptr;
  Object object;
  object.name = type->name;
  object.type = type;
  return self->Add(std::move(object));
}

jint FakeJniEnv::CallIntMethodV(JNIEnv* env, jobject object, jmethodID method, va_list) {
  FakeJniEnv* self = Self(env);
  self->RequireNoPendingException();
  self->Checked(object);
  if (method == nullptr) __builtin_trap();
  // A planned failure returns before NextAnswer, so the answer is kept for the next call.
  if (self->Fails()) return self->Throw(), 0;
  return self->NextAnswer();
}

jint FakeJniEnv::GetIntField(JNIEnv* env, jobject object, jfieldID field) {
  FakeJniEnv* self = Self(env);
  self->RequireNoPendingException();
  self->Checked(object);
  if (field == nullptr) __builtin_trap();
  // Field reads cannot throw, so they use up an answer but no bit of the plan.
  return self->NextAnswer();
}

jbyteArray FakeJniEnv::NewByteArray(JNIEnv* env, jsize length) {
  FakeJniEnv* self = Self(env);
  self->RequireNoPendingException();
  if (length < 0 || self->Fails()) return self->Throw(), nullptr;
  Object object;
  object.kind = Object::kByteArray;
  object.bytes.resize(static_cast<size_t>(length));
  return static_cast<jbyteArray>(self->Add(std::move(object)));
}

void FakeJniEnv::SetByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                    const jbyte* bytes) {
  FakeJniEnv* self = Self(env);
  Object* object = self->CheckedRegion(array, Object::kByteArray, start, length);
  // The guard avoids calling memcpy with a null pointer, which an empty vector or a caller with no
  // data may supply.
  if (length > 0) std::memcpy(object->bytes.data() + start, bytes, static_cast<size_t>(length));
}

jintArray FakeJniEnv::NewIntArray(JNIEnv* env, jsize length) {
  FakeJniEnv* self = Self(env);
  self->RequireNoPendingException();
  if (length < 0 || self->Fails()) return self->Throw(), nullptr;
  Object object;
  object.kind = Object::kIntArray;
  object.ints.resize(static_cast<size_t>(length));
  return static_cast<jintArray>(self->Add(std::move(object)));
}

void FakeJniEnv::SetIntArrayRegion(JNIEnv* env, jintArray array, jsize start, jsize length,
                                   const jint* ints) {
  FakeJniEnv* self = Self(env);
  Object* object = self->CheckedRegion(array, Object::kIntArray, start, length);
  if (length > 0) {
    std::memcpy(object->ints.data() + start, ints, sizeof(jint) * static_cast<size_t>(length));
  }
}

jstring FakeJniEnv::NewStringUTF(JNIEnv* env, const char* text) {
  FakeJniEnv* self = Self(env);
  self->RequireNoPendingException();
  if (text == nullptr) __builtin_trap();
  if (self->Fails()) return self->Throw(), nullptr;
  Object object;
  object.kind = Object::kString;
  // The terminating zero is not stored, so bytes.size() is the length of the text.
  object.bytes.assign(text, text + std::strlen(text));
  for (const uint8_t byte : object.bytes) {
    if (byte >= 0x80) __builtin_trap();  // only plain ASCII is valid modified UTF-8 here
  }
  return static_cast<jstring>(self->Add(std::move(object)));
}

}  // namespace commerce_ocr_jni_testing
