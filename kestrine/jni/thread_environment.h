// The JNI environment of the calling thread, asked of the Java VM. An
// environment belongs to one thread: a call that arrives on another thread
// than the one an environment was recorded on must use its own.
#ifndef JNI_THREAD_ENVIRONMENT_H_
#define JNI_THREAD_ENVIRONMENT_H_

#include <jni.h>

namespace stead_mark_jni {

// The calling thread's environment; null when vm is null or the thread is
// not attached to it.
JNIEnv* CurrentThreadEnvironment(JavaVM* vm);

// The VM that env belongs to; null for a null env.
JavaVM* JavaVmOf(JNIEnv* env);

}  // namespace stead_mark_jni

#endif  // JNI_THREAD_ENVIRONMENT_H_
