// Test-only: pushes a still device's samples into libkestrine from a native
// thread that is not attached to the Java VM, as a thread outside Java
// would, so JVM tests can see what the estimator's callbacks do there.
#include <dlfcn.h>
#include <jni.h>

#include <cstdint>
#include <thread>

namespace {

using AddMeasurement = jboolean (*)(JNIEnv*, jobject, jlong, jint, jlong, jfloat, jfloat, jfloat);

constexpr char kAddMeasurement[] =
    "Java_com_trelka_location_saltmere_steadmark_NativeJniWrapper_add3AxisMeasurement";

}  // namespace

extern "C" {

// Level, still and facing north as StillDevice.java: 10 ms steps, a
// magnetometer sample every second step. Returns how many samples were
// refused, or -1 when libkestrine is not loaded.
JNIEXPORT jint JNICALL Java_com_trelka_location_saltmere_steadmark_UnattachedThread_pushStill(
    JNIEnv*, jclass, jlong handle, jint steps) {
  void* library = dlopen("libkestrine.so", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return -1;
  auto add = reinterpret_cast<AddMeasurement>(dlsym(library, kAddMeasurement));
  int refused = 0;
  if (add != nullptr) {
    std::thread pusher([&] {
      for (jint i = 0; i < steps; ++i) {
        const jlong t = 1000000000LL + static_cast<jlong>(i) * 10000000LL;
        if (!add(nullptr, nullptr, handle, 1, t, 0.0f, 0.0f, 9.81f)) ++refused;
        if (!add(nullptr, nullptr, handle, 2, t, 0.0f, 0.0f, 0.0f)) ++refused;
        if (i % 2 == 0 && !add(nullptr, nullptr, handle, 3, t, 0.0f, 21.3f, -41.9f)) ++refused;
      }
    });
    pusher.join();
  } else {
    refused = -1;
  }
  dlclose(library);
  return refused;
}

}  // extern "C"
