// The object behind one Java estimator handle (its address, as a jlong,
// checked against the live handles of jni/handle_registry.h). It owns the
// platform session, keeps the latest pose for polling, and holds the Java
// callback object (one global reference) with the IDs of its methods.
// Callbacks run on whichever thread delivers the sample, each through that
// thread's own environment.
#ifndef JNI_ONLINE_ESTIMATOR_WRAPPER_H_
#define JNI_ONLINE_ESTIMATOR_WRAPPER_H_

#include <jni.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "motion/api/internal/sensor_data_provider_interface.h"
#include "motion/api/internal/velmora_session_impl.h"
#include "motion/common/sensor_pose_state.h"
#include "motion/estimator/configuration.h"

namespace stead_mark_jni {

class AOnlineEstimatorWrapper {
 public:
  using Pose = motion::common::SensorPoseState<double, float>;

  // Over the platform's sensors. vm (may be null) gives each thread that
  // delivers samples its own environment for the callbacks. Platform events
  // are processed under a lease on the handle, so only once the wrapper is
  // registered (RegisterHandle).
  AOnlineEstimatorWrapper(motion::estimator::InertialEstimatorConfiguration configuration,
                          JavaVM* vm);
  // Over the given provider (tests).
  AOnlineEstimatorWrapper(motion::estimator::InertialEstimatorConfiguration configuration,
                          JavaVM* vm,
                          std::unique_ptr<motion::api::internal::SensorDataProviderInterface> provider);
  ~AOnlineEstimatorWrapper();

  AOnlineEstimatorWrapper(const AOnlineEstimatorWrapper&) = delete;
  AOnlineEstimatorWrapper& operator=(const AOnlineEstimatorWrapper&) = delete;

  // Under the lock.
  bool Start();
  // Under the lock; the latest pose goes back to the default pose.
  void Stop();
  // Deletes the callback object's reference through env, the environment of
  // the thread that ends the handle (asked of the VM when null), before the
  // session goes.
  void ReleaseCallbackObject(JNIEnv* env);

  // Takes a global reference to callbacks, looks up the three methods and
  // hands the session three callbacks that call them, then rebuilds the
  // session core. False on a null environment or object or a missing method.
  bool SetupJniCallbacks(JNIEnv* env, jobject callbacks, const char* reinit_name,
                         const char* reinit_signature, const char* pose_name,
                         const char* pose_signature, const char* rate_name,
                         const char* rate_signature);

  // Copies the latest pose into the Java pose object; false before any pose
  // or when a lookup fails.
  bool GetLatestPose(JNIEnv* env, jobject pose);

  // Java deleted the handle while a call or dispatch still runs on it: no
  // callback reaches Java any more, the rest of the work finishes silently.
  void BeginClosing() { closing_.store(true); }

  // Recorded as Java asks; releasing the callback object uses the deleting
  // thread's own environment instead, as an environment is valid on its own
  // thread only.
  void set_main_thread_env(JNIEnv* env) { main_thread_env_ = env; }
  void set_callback_thread_env(JNIEnv* env) { callback_thread_env_ = env; }

  motion::api::internal::VelmoraSessionImpl* session() { return session_.get(); }
  const Pose& latest_pose() const { return latest_pose_; }

 private:
  // The environment for a callback on the calling thread: null when Java
  // never recorded a callback-thread environment (the call then gives the
  // guard line). False, with one ERROR line, when the thread is not attached
  // to the VM, and silently once the handle is closing: the callback is
  // skipped.
  bool CallbackEnvironment(JNIEnv** env);
  // Runs the session's platform events under a lease on this handle, so a
  // delete asked for by a callback waits until they are done.
  void DispatchPlatformEvents(const std::function<void()>& dispatch);
  void OnFilterReinit(int64_t timestamp_ns);
  void OnPoseRateChange(float rate_hz);
  void OnPose(const Pose& pose);

  JavaVM* vm_;
  std::atomic<bool> closing_{false};
  std::unique_ptr<motion::api::internal::VelmoraSessionImpl> session_;
  std::mutex lock_;
  Pose latest_pose_;  // timestamp 0 until a pose arrives
  JNIEnv* main_thread_env_ = nullptr;
  JNIEnv* callback_thread_env_ = nullptr;
  jobject callback_object_ = nullptr;  // global reference
  jmethodID on_pose_update_ = nullptr;
  jmethodID on_pose_rate_change_ = nullptr;
  jmethodID on_filter_reinit_ = nullptr;
  // Pose-object cache, filled entry by entry on first successful lookup. The
  // class is looked up per call and never kept.
  jfieldID timestamp_nanos_field_ = nullptr;
  jfieldID heading_error_rad_field_ = nullptr;
  jmethodID set_attitude_ = nullptr;
  jmethodID set_velocity_mps_ = nullptr;
  jmethodID set_position_m_ = nullptr;
};

}  // namespace stead_mark_jni

#endif  // JNI_ONLINE_ESTIMATOR_WRAPPER_H_
