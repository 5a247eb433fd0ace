// The exported JNI functions of com.trelka.location.saltmere.steadmark.NativeJniWrapper.
// The handle is the address of one AOnlineEstimatorWrapper, checked against
// the live handles: handle 0, a deleted handle and one never made are all
// refused by every function (guard line), and delete of such a handle does
// nothing. Each call holds a lease on its handle, so a delete from inside a
// callback takes effect when the call that reached the callback returns.
#include <jni.h>

#include <cstdint>
#include <memory>

#include "jni/handle_registry.h"
#include "jni/online_estimator_wrapper.h"
#include "jni/proto_parsing.h"
#include "jni/thread_environment.h"
#include "motion/api/internal/three_axis_sensor_event.h"
#include "motion/common/logging.h"
#include "motion/estimator/configuration.h"
#include "motion/estimator/default_config.h"

// The JVM finds these functions by symbol name, so the package, class and method parts must match
// the Java declaration exactly. KESTRINE_JNI(isSupported), for example, becomes the prefix
// followed by isSupported.
#define KESTRINE_JNI(name) Java_com_trelka_location_saltmere_steadmark_NativeJniWrapper_##name

namespace {

using stead_mark_jni::AOnlineEstimatorWrapper;
using stead_mark_jni::HandleLease;
using motion::api::internal::ThreeAxisSensorEvent;
using motion::estimator::InertialEstimatorConfiguration;

// The configuration record is large; it lives on the heap while it is built.
jlong NewHandle(JNIEnv* env, const InertialEstimatorConfiguration& configuration) {
  // The wrapper takes its configuration by value, so the caller's heap copy may go as soon as this
  // returns. The registry owns the wrapper from here on, and it lives until the last lease on a
  // deleted handle ends.
  return stead_mark_jni::RegisterHandle(
      std::make_unique<AOnlineEstimatorWrapper>(configuration, stead_mark_jni::JavaVmOf(env)));
}

// Fills only what measurements and biases share. The caller adds the three axes, to value when
// without_bias is true and to bias when it is false.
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
  // The presence flag is set by hand here, together with the record it stands for, because no
  // parser runs on this path.
  configuration->has_filter_configuration = true;
  configuration->filter_configuration = motion::estimator::kDefaultConfigProto();
  return NewHandle(env, *configuration);
}

// Bytes that do not parse give handle 0 and no wrapper is made. Java can still pass that 0 to the
// other functions, which refuse it.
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
  HandleLease wrapper(handle, env);
  if (!wrapper) return;
  auto metadata = std::make_unique<motion::estimator::InertialTraceMetadata>();
  // The metadata is parsed into a separate record first, so bytes that fail to parse leave the
  // session untouched.
  if (!stead_mark_jni::ParseInertialTraceMetadata(env, bytes, metadata.get())) return;
  wrapper->session()->ConfigureMetadata(*metadata);
}

JNIEXPORT void JNICALL KESTRINE_JNI(deleteOnlineEstimator)(JNIEnv* env, jobject, jlong handle) {
  // Handle 0 returns before a lease is tried, so deleting it is silent. Any other dead handle logs
  // the guard line from HandleLease, and RequestDelete then returns at once on the empty lease.
  if (handle == 0) return;
  // Deletion itself needs a lease. With no other call running the count goes from 0 to 1 here, and
  // the drop back to 0 at the closing brace destroys the wrapper on this thread, using this env to
  // release the callback object.
  HandleLease wrapper(handle, env);
  // The last lease to end destroys the wrapper, which stops a started session.
  wrapper.RequestDelete();
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(add3AxisMeasurement)(JNIEnv* env, jobject, jlong handle,
                                                             jint sensor_type,
                                                             jlong timestamp_ns, jfloat x,
                                                             jfloat y, jfloat z) {
  HandleLease wrapper(handle, env);
  if (!wrapper) return JNI_FALSE;
  // True marks the event as a measurement, whose axes go to value; add3AxisBias passes false and
  // fills bias instead.
  ThreeAxisSensorEvent event = MakeEvent(sensor_type, timestamp_ns, true);
  event.value[0] = x;
  event.value[1] = y;
  event.value[2] = z;
  // False can mean a refused handle or the session's own answer; only the refused handle is sure
  // to log the guard line here.
  return wrapper->session()->Add3AxisMeasurement(event) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(add3AxisBias)(JNIEnv* env, jobject, jlong handle,
                                                      jint sensor_type, jlong timestamp_ns,
                                                      jfloat x, jfloat y, jfloat z) {
  HandleLease wrapper(handle, env);
  if (!wrapper) return JNI_FALSE;
  ThreeAxisSensorEvent event = MakeEvent(sensor_type, timestamp_ns, false);
  event.bias[0] = x;
  event.bias[1] = y;
  event.bias[2] = z;
  return wrapper->session()->Add3AxisBias(event) ? JNI_TRUE : JNI_FALSE;
}

// False covers a refused handle, no pose yet and a failed lookup alike. After a failed field
// lookup an exception is pending as well.
JNIEXPORT jboolean JNICALL KESTRINE_JNI(getLatestPose)(JNIEnv* env, jobject, jlong handle,
                                                       jobject pose) {
  HandleLease wrapper(handle, env);
  if (!wrapper) return JNI_FALSE;
  return wrapper->GetLatestPose(env, pose) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(isSupported)(JNIEnv* env, jobject, jlong handle) {
  HandleLease wrapper(handle, env);
  if (!wrapper) return JNI_FALSE;
  return wrapper->session()->IsSupported() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(startOnlineEstimator)(JNIEnv* env, jobject, jlong handle) {
  HandleLease wrapper(handle, env);
  if (!wrapper) return JNI_FALSE;
  return wrapper->Start() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL KESTRINE_JNI(stopOnlineEstimator)(JNIEnv* env, jobject, jlong handle) {
  HandleLease wrapper(handle, env);
  if (!wrapper) return;
  wrapper->Stop();
}

JNIEXPORT jboolean JNICALL KESTRINE_JNI(registerCallbacks)(JNIEnv* env, jobject, jlong handle,
                                                           jobject callbacks) {
  HandleLease wrapper(handle, env);
  if (!wrapper) return JNI_FALSE;
  // The names and signatures go in as reinit, pose, rate, and must match the Java callback class.
  // onPoseUpdate carries no data: Java fetches the pose with getLatestPose, which already returns
  // the new one from inside that callback.
  return wrapper->SetupJniCallbacks(env, callbacks, "onFilterReInit", "(J)V", "onPoseUpdate",
                                    "()V", "onPoseRateChange", "(F)V")
             ? JNI_TRUE
             : JNI_FALSE;
}

JNIEXPORT void JNICALL KESTRINE_JNI(setMainThreadJniEnv)(JNIEnv* env, jobject, jlong handle) {
  HandleLease wrapper(handle, env);
  if (wrapper) wrapper->set_main_thread_env(env);
}

// Needed before any callback can reach Java. Only whether the recorded environment is null matters
// later, since each callback asks the VM for the environment of the thread it runs on.
JNIEXPORT void JNICALL KESTRINE_JNI(setCallbackThreadJniEnv)(JNIEnv* env, jobject,
                                                             jlong handle) {
  HandleLease wrapper(handle, env);
  if (wrapper) wrapper->set_callback_thread_env(env);
}

}  // extern "C"
