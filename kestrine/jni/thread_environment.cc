/*
 * Wraps the JNI lookups between a VM and a thread's environment, turning every failure status into
 * null and attaching no thread.
 */
#include "jni/thread_environment.h"

namespace stead_mark_jni {

JNIEnv* CurrentThreadEnvironment(JavaVM* vm) {
  if (vm == nullptr) return nullptr;
  void* env = nullptr;
  if (vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

JavaVM* JavaVmOf(JNIEnv* env) {
  if (env == nullptr) return nullptr;
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK) return nullptr;
  return vm;
}

}  // namespace stead_mark_jni
