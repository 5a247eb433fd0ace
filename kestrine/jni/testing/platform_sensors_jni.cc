// Test-only JNI entry points over the platform stand-in, for JVM tests of
// libkestrine's platform sensor road: choose the sensors the device has,
// inject events from any thread, and run the calling thread's looper (which
// is the only way its sensor events are delivered).
#include <jni.h>

#include <cstdint>
#include <vector>

#include "velmora/looper.h"
#include "velmora/sensor.h"
#include "velmora/testing/sensor_control.h"

#define PLATFORM_SENSORS_JNI(name) \
  Java_com_trelka_location_saltmere_steadmark_PlatformSensors_##name

extern "C" {

JNIEXPORT void JNICALL PLATFORM_SENSORS_JNI(reset)(JNIEnv*, jclass) { VSensorTesting_reset(); }

JNIEXPORT void JNICALL PLATFORM_SENSORS_JNI(setAvailableTypes)(JNIEnv* env, jclass,
                                                               jintArray types) {
  if (types == nullptr) return;
  const jsize count = env->GetArrayLength(types);
  std::vector<jint> values(static_cast<size_t>(count));
  env->GetIntArrayRegion(types, 0, count, values.data());
  if (env->ExceptionCheck()) return;
  std::vector<int> platform_types(values.begin(), values.end());
  VSensorTesting_setAvailableTypes(platform_types.data(), count);
}

// data holds up to six values (reading, then bias for uncalibrated types).
JNIEXPORT jint JNICALL PLATFORM_SENSORS_JNI(injectEvent)(JNIEnv* env, jclass, jint type,
                                                         jlong timestamp_ns, jfloatArray data) {
  VSensorEvent event{};
  event.type = type;
  event.timestamp = timestamp_ns;
  if (data != nullptr) {
    jsize count = env->GetArrayLength(data);
    if (count > 6) count = 6;
    env->GetFloatArrayRegion(data, 0, count, event.data);
    if (env->ExceptionCheck()) return 0;
  }
  return VSensorTesting_injectEvent(&event);
}

// One poll of the calling thread's looper; the platform's poll result.
JNIEXPORT jint JNICALL PLATFORM_SENSORS_JNI(pollLooper)(JNIEnv*, jclass, jint timeout_ms) {
  return VLooper_pollOnce(timeout_ms, nullptr, nullptr, nullptr);
}

JNIEXPORT jboolean JNICALL PLATFORM_SENSORS_JNI(isEnabled)(JNIEnv*, jclass, jint type) {
  return VSensorTesting_isEnabled(type) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL PLATFORM_SENSORS_JNI(requestedPeriodUs)(JNIEnv*, jclass, jint type) {
  return VSensorTesting_requestedPeriodUs(type);
}

}  // extern "C"
