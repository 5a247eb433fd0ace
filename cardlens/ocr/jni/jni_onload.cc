// The load hook: builds the class cache that every entry point reads.
#include <jni.h>

#include "ocr/jni/jni_cache.h"
#include "ocr/jni/log_sink.h"

extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  ocr_log::Log("Loading native methods, field and method IDs.");
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return -1;
  // Every entry point needs all 17 classes: without them the load fails.
  if (!commerce_ocr_jni::InstallJniCache(env)) return -1;
  return JNI_VERSION_1_6;
}
