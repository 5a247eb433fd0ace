/*
 * Finds Java methods by name and calls void ones, turning Java exceptions into log output. The
 * typed overloads all go through one variadic helper, which refuses null arguments, packs the rest
 * into a va_list and checks for an exception once the call returns. A caller looks the method ID
 * up first; a failed lookup yields null, which the helper then refuses.
 */
#include "jni/common/jni/method_util.h"

#include "motion/common/logging.h"

namespace jni {
namespace {

// Describes and clears a pending Java exception; true when there was one.
bool ClearPendingException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

// The variadic list carries no types, so the overload chosen must match the Java signature: jlong
// for J, jdouble for each D.
void CallChecked(JNIEnv* env, jobject object, jmethodID method, ...) {
  if (env == nullptr || object == nullptr || method == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return;
  }
  va_list arguments;
  va_start(arguments, method);
  CallVoidMethodV(env, object, method, arguments);
  va_end(arguments);
  if (ClearPendingException(env)) SM_LOG_FATAL_ERROR_GUARD();
}

}  // namespace

jmethodID GetMethodIdFromObject(JNIEnv* env, jobject object, const char* name,
                                const char* signature) {
  if (env == nullptr || object == nullptr || name == nullptr || signature == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return nullptr;
  }
  jclass cls = env->GetObjectClass(object);
  if (cls == nullptr) {
    ClearPendingException(env);
    return nullptr;
  }
  jmethodID method = env->GetMethodID(cls, name, signature);
  // JNI allows DeleteLocalRef while an exception is pending, so one line serves both the found and
  // the missing method.
  env->DeleteLocalRef(cls);
  if (ClearPendingException(env)) return nullptr;
  return method;
}

void CallVoidMethodV(JNIEnv* env, jobject object, jmethodID method, va_list arguments) {
  env->CallVoidMethodV(object, method, arguments);
}

void CallVoidMethodChecked(JNIEnv* env, jobject object, jmethodID method) {
  CallChecked(env, object, method);
}

void CallVoidMethodChecked(JNIEnv* env, jobject object, jmethodID method, jlong a) {
  CallChecked(env, object, method, a);
}

void CallVoidMethodChecked(JNIEnv* env, jobject object, jmethodID method, jfloat a) {
  CallChecked(env, object, method, static_cast<jdouble>(a));
}

void CallVoidMethodChecked(JNIEnv* env, jobject object, jmethodID method, jdouble a, jdouble b,
                           jdouble c) {
  CallChecked(env, object, method, a, b, c);
}

void CallVoidMethodChecked(JNIEnv* env, jobject object, jmethodID method, jdouble a, jdouble b,
                           jdouble c, jdouble d) {
  CallChecked(env, object, method, a, b, c, d);
}

}  // namespace jni
