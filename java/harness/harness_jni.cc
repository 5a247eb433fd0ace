// A JNI library used only to prove the Java test harness: it reads a byte
// array and a direct byte buffer and fills the fields of a Java object.
#include <jni.h>

#include <cstdint>

// Every lookup comes before the first write to out, so a bad argument or an unknown member leaves
// the Java object as it was.
extern "C" JNIEXPORT jboolean JNICALL Java_com_trelka_harness_HarnessNative_summarize(
    JNIEnv* env, jclass, jbyteArray bytes, jobject direct, jobject out) {
  if (bytes == nullptr || direct == nullptr || out == nullptr) return JNI_FALSE;
  void* address = env->GetDirectBufferAddress(direct);
  jlong capacity = env->GetDirectBufferCapacity(direct);
  // For a buffer that is not direct, JNI gives a null address and a capacity of -1.
  if (address == nullptr || capacity < 0) return JNI_FALSE;

  jsize length = env->GetArrayLength(bytes);
  jbyte* elements = env->GetByteArrayElements(bytes, nullptr);
  if (elements == nullptr) return JNI_FALSE;
  jlong array_sum = 0;
  // jbyte is signed, so the cast makes the byte 0xFF add 255 rather than -1.
  for (jsize i = 0; i < length; ++i) array_sum += static_cast<uint8_t>(elements[i]);
  // JNI_ABORT frees the elements without copying them back, as they were only read.
  env->ReleaseByteArrayElements(bytes, elements, JNI_ABORT);

  const auto* buffer = static_cast<const uint8_t*>(address);
  jlong buffer_sum = 0;
  for (jlong i = 0; i < capacity; ++i) buffer_sum += buffer[i];

  jclass cls = env->GetObjectClass(out);
  jfieldID array_length = env->GetFieldID(cls, "arrayLength", "I");
  jfieldID array_sum_id = env->GetFieldID(cls, "arraySum", "J");
  jfieldID buffer_sum_id = env->GetFieldID(cls, "bufferSum", "J");
  jmethodID set_label = env->GetMethodID(cls, "setLabel", "(Ljava/lang/String;)V");
  if (array_length == nullptr || array_sum_id == nullptr || buffer_sum_id == nullptr ||
      set_label == nullptr) {
    // Left pending, the lookup error would be thrown in Java in place of the false result.
    env->ExceptionClear();
    return JNI_FALSE;
  }
  env->SetIntField(out, array_length, length);
  env->SetLongField(out, array_sum_id, array_sum);
  env->SetLongField(out, buffer_sum_id, buffer_sum);
  jstring label = env->NewStringUTF("filled by native code");
  env->CallVoidMethod(out, set_label, label);
  env->DeleteLocalRef(label);
  env->DeleteLocalRef(cls);
  // An exception from setLabel stays pending for Java, with the three fields already written.
  return env->ExceptionCheck() ? JNI_FALSE : JNI_TRUE;
}
