// Checked JNI method lookups and void calls. Java exceptions raised inside a
// call are described, cleared and logged here, so they never travel back into
// the estimator.
#ifndef JNI_COMMON_JNI_METHOD_UTIL_H_
#define JNI_COMMON_JNI_METHOD_UTIL_H_

#include <jni.h>

#include <cstdarg>

namespace jni {

// GetObjectClass then GetMethodID. Null on any null argument (guard line) or
// when the method does not exist (its exception is described and cleared).
jmethodID GetMethodIdFromObject(JNIEnv* env, jobject object, const char* name,
                                const char* signature);

// Forwards to the environment's CallVoidMethodV.
void CallVoidMethodV(JNIEnv* env, jobject object, jmethodID method, va_list arguments);

// No call on a null environment, object or method (guard line). A Java
// exception thrown by the method is described, cleared and logged.
void CallVoidMethodChecked(JNIEnv* env, jobject object, jmethodID method);
void CallVoidMethodChecked(JNIEnv* env, jobject object, jmethodID method, jlong a);
// The float travels promoted to double, as through any variadic call.
void CallVoidMethodChecked(JNIEnv* env, jobject object, jmethodID method, jfloat a);
void CallVoidMethodChecked(JNIEnv* env, jobject object, jmethodID method, jdouble a, jdouble b,
                           jdouble c);
void CallVoidMethodChecked(JNIEnv* env, jobject object, jmethodID method, jdouble a, jdouble b,
                           jdouble c, jdouble d);

}  // namespace jni

#endif  // JNI_COMMON_JNI_METHOD_UTIL_H_
