// The exported JNI functions of com.trelka.location.saltmere.steadmark.NativeJniWrapper.
// The handle is the address of one AOnlineEstimatorWrapper. Handle 0 is
// refused by every function (guard line); a handle that was deleted must
// never be passed again.
#include <jni.h>

#include <cstdint>
#include <memory>

#include "jni/online_estimator_wrapper.h"
#include "jni/proto_parsing.h"
#include "jni/thread_environment.h"
#include "motion/api/internal/three_axis_sensor_event.h"
#include "motion/common/logging.h"
#include "motion/estimator/configuration.h"
#include "motion/estimator/default_config.h"

#define KESTRINE_JNI(name) Java_com_trelka_location_saltmere_steadmark_NativeJniWrapper_##name

namespace {

using stead_mark_jni::AOnlineEstimatorWrapper;
using motion::api::internal::ThreeAxisSensorEvent;
using motion::estimator::InertialEstimatorConfiguration;

AOnlineEstimatorWrapper* FromHandle(jlong handle) {
  if (handle == 0) {
    SM_LOG_FATAL_ERROR_GUARD();
    return nullptr;
  }
  return reinterpret_cast<AOnlineEstimatorWrapper*>(static_cast<intptr_t>(handle));
}

jlong ToHandle(std::unique_ptr<AOnlineEstimatorWrapper> wrapper) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(wrapper.release()));
}

// The configuration record is large; it lives on the heap while it is built.
jlong NewHandle(JNIEnv* env, const InertialEstimatorConfiguration& configuration) {
  return ToHandle(
      std::make_unique<AOnlineEstimatorWrapper>(configuration, stead_mark_jni::JavaVmOf(env)));
}

ThreeAxisSensorEvent MakeEvent(jint sensor_type, jlong timestamp_ns, bool without_bias) {
  ThreeAxisSensorEvent event;
  event.sensor_type = sensor_type;
  event.without_bias = without_bias;
  event.timestamp_ns = timestamp_ns;
  return event;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL KESTRINE_JNI(newDefaultOnlineEstimator)(JNIEnv* env, jobject) {
  auto configuration = std::make_unique<InertialEstimatorConfiguration>();
  *configuration = InertialEstimatorConfiguration{};
  configuration->has_filter_configuration = true;
  configuration->filter_configuration = motion::estimator::kDefaultConfigProto();
  return NewHandle(env, *configuration);
}

JNIEXPORT jlong JNICALL KESTRINE_JNI(newOnlineEstimatorWithConfig)(JNIEnv* env, jobject,
                                                                   jbyteArray bytes) {
  auto configuration = std::make_unique<InertialEstimatorConfiguration>();
  if (!stead_mark_jni::ParseInertialEstimatorConfiguration(env, bytes, configuration.get())) {
    return 0;
  }
  return NewHandle(env, *configuration);
}

JNIEXPORT void JNICALL KESTRINE_JNI(configureMetadata)(JNIEnv* env, jobject, jlong handle,
                                                       jbyteArray bytes) {
  AOnlineEstimatorWrapper* wrapper = FromHandle(handle);
  if (wrapper == nullptr) return;
  auto metadata = std::make_unique<motion::estimator::InertialTraceMetadata>();
  if (!stead_mark_jni::ParseInertialTraceMetadata(env, bytes, metadata.get())) return;
  wrapper->session()->ConfigureMetadata(*metadata);
}

JNIEXPORT void JNICALL KESTRINE_JNI(deleteOnlineEstimator)(JNIEnv* env, jobject, jlong handle) {
  if (handle == 0) return;
  std::unique_ptr<AOnlineEstimatorWrapper> wrapper(FromHandle(handle));
  wrapper->ReleaseCallbackObject(env);
  // The wrapper's destruction stops a started session.
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(add3AxisMeasurement)(JNIEnv*, jobject, jlong handle,
                                                             jint sensor_type,
                                                             jlong timestamp_ns, jfloat x,
                                                             jfloat y, jfloat z) {
  AOnlineEstimatorWrapper* wrapper = FromHandle(handle);
  if (wrapper == nullptr) return JNI_FALSE;
  ThreeAxisSensorEvent event = MakeEvent(sensor_type, timestamp_ns, true);
  event.value[0] = x;
  event.value[1] = y;
  event.value[2] = z;
  return wrapper->session()->Add3AxisMeasurement(event) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(add3AxisBias)(JNIEnv*, jobject, jlong handle,
                                                      jint sensor_type, jlong timestamp_ns,
                                                      jfloat x, jfloat y, jfloat z) {
  AOnlineEstimatorWrapper* wrapper = FromHandle(handle);
  if (wrapper == nullptr) return JNI_FALSE;
  ThreeAxisSensorEvent event = MakeEvent(sensor_type, timestamp_ns, false);
  event.bias[0] = x;
  event.bias[1] = y;
  event.bias[2] = z;
  return wrapper->session()->Add3AxisBias(event) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(getLatestPose)(JNIEnv* env, jobject, jlong handle,
                                                       jobject pose) {
  AOnlineEstimatorWrapper* wrapper = FromHandle(handle);
  if (wrapper == nullptr) return JNI_FALSE;
  return wrapper->GetLatestPose(env, pose) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(isSupported)(JNIEnv*, jobject, jlong handle) {
  AOnlineEstimatorWrapper* wrapper = FromHandle(handle);
  if (wrapper == nullptr) return JNI_FALSE;
  return wrapper->session()->IsSupported() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(startOnlineEstimator)(JNIEnv*, jobject, jlong handle) {
  AOnlineEstimatorWrapper* wrapper = FromHandle(handle);
  if (wrapper == nullptr) return JNI_FALSE;
  return wrapper->Start() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL KESTRINE_JNI(stopOnlineEstimator)(JNIEnv*, jobject, jlong handle) {
  AOnlineEstimatorWrapper* wrapper = FromHandle(handle);
  if (wrapper == nullptr) return;
  wrapper->Stop();
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(registerCallbacks)(JNIEnv* env, jobject, jlong handle,
                                                           jobject callbacks) {
  AOnlineEstimatorWrapper* wrapper = FromHandle(handle);
  if (wrapper == nullptr) return JNI_FALSE;
  return wrapper->SetupJniCallbacks(env, callbacks, "onFilterReInit", "(J)V", "onPoseUpdate",
                                    "()V", "onPoseRateChange", "(F)V")
             ? JNI_TRUE
             : JNI_FALSE;
}

JNIEXPORT void JNICALL KESTRINE_JNI(setMainThreadJniEnv)(JNIEnv* env, jobject, jlong handle) {
  AOnlineEstimatorWrapper* wrapper = FromHandle(handle);
  if (wrapper != nullptr) wrapper->set_main_thread_env(env);
}

JNIEXPORT void JNICALL KESTRINE_JNI(setCallbackThreadJniEnv)(JNIEnv* env, jobject,
                                                             jlong handle) {
  AOnlineEstimatorWrapper* wrapper = FromHandle(handle);
  if (wrapper != nullptr) wrapper->set_callback_thread_env(env);
}

}  // extern "C"
