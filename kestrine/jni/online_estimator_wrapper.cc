/*
 * Joins one native estimator session to one Java callback object. Platform events enter through
 * DispatchPlatformEvents, which holds a lease on this wrapper while the session works on them; the
 * session's callbacks then store the pose, find the current thread's environment and call Java.
 * GetLatestPose works the other way, copying the stored pose into a Java object when asked.
 * SetupJniCallbacks has to succeed before Java hears anything, and ReleaseCallbackObject has to
 * run before destruction, as the destructor has no environment to release the reference with.
 */
#include "jni/online_estimator_wrapper.h"

#include <utility>

#include "jni/common/jni/method_util.h"
#include "jni/handle_registry.h"
#include "jni/thread_environment.h"
#include "motion/api/internal/ndk_sensor_data_provider.h"
#include "motion/common/logging.h"

namespace stead_mark_jni {

using motion::common::nominal_index::kPosition;
using motion::common::nominal_index::kQuaternion;
using motion::common::nominal_index::kVelocity;

namespace {

constexpr char kUnattachedThread[] =
    "Skipping a Java callback: the thread that delivered the sample is not attached to the "
    "Java VM.";

}  // namespace

// Delegates to the constructor below, so the dispatch scope is installed in one place for real and
// given providers alike.
AOnlineEstimatorWrapper::AOnlineEstimatorWrapper(
    motion::estimator::InertialEstimatorConfiguration configuration, JavaVM* vm)
    : AOnlineEstimatorWrapper(std::move(configuration), vm,
                              std::make_unique<motion::api::internal::NdkSensorDataProvider>()) {}

AOnlineEstimatorWrapper::AOnlineEstimatorWrapper(
    motion::estimator::InertialEstimatorConfiguration configuration, JavaVM* vm,
    std::unique_ptr<motion::api::internal::SensorDataProviderInterface> provider)
    : vm_(vm),
      session_(std::make_unique<motion::api::internal::VelmoraSessionImpl>(std::move(provider),
                                                                          configuration)) {
  // The lambda may hold a plain this because the wrapper owns the session. Until RegisterHandle
  // has run, the lease inside finds no entry and the events are dropped.
  session_->SetEventDispatchScope(
      [this](const std::function<void()>& dispatch) { DispatchPlatformEvents(dispatch); });
}

AOnlineEstimatorWrapper::~AOnlineEstimatorWrapper() = default;

bool AOnlineEstimatorWrapper::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  return session_->Start();
}

void AOnlineEstimatorWrapper::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  session_->Stop();
  // The default pose has timestamp 0, so GetLatestPose returns false again until the next pose
  // arrives.
  latest_pose_.SetToDefault();
}

// Runs from the last lease's destructor, just before the wrapper is deleted. The pointer is
// cleared on every path, so a second call does nothing.
void AOnlineEstimatorWrapper::ReleaseCallbackObject(JNIEnv* env) {
  std::lock_guard<std::mutex> hold(lock_);
  if (callback_object_ == nullptr) return;
  JNIEnv* release_env = env != nullptr ? env : CurrentThreadEnvironment(vm_);
  // A thread outside the VM cannot release it; the reference is then left.
  if (release_env != nullptr) release_env->DeleteGlobalRef(callback_object_);
  callback_object_ = nullptr;
}

void AOnlineEstimatorWrapper::DispatchPlatformEvents(const std::function<void()>& dispatch) {
  // Keeps this object alive through the dispatch. If a callback deletes the handle, the count goes
  // from 1 for this lease to 2 for the delete call and back to 1, and the wrapper is destroyed
  // only when this lease drops it to 0.
  HandleLease lease(this, CurrentThreadEnvironment(vm_));
  if (lease) dispatch();
  // The lease may have been the last one of a deleted handle: this object is
  // gone now.
}

bool AOnlineEstimatorWrapper::CallbackEnvironment(JNIEnv** env) {
  *env = nullptr;
  // Checked first, so a closing handle skips its callbacks without a log line even on an
  // unattached thread.
  if (closing_.load()) return false;
  // Returns true with a null environment on purpose: the caller goes on to CallVoidMethodChecked,
  // which refuses the null and logs the guard line.
  if (callback_thread_env_ == nullptr) return true;
  *env = CurrentThreadEnvironment(vm_);
  if (*env != nullptr) return true;
  SM_LOG(ERROR) << kUnattachedThread;
  return false;
}

bool AOnlineEstimatorWrapper::SetupJniCallbacks(JNIEnv* env, jobject callbacks,
                                                const char* reinit_name,
                                                const char* reinit_signature,
                                                const char* pose_name, const char* pose_signature,
                                                const char* rate_name,
                                                const char* rate_signature) {
  if (env == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  // The callbacks argument is a local reference that ends when the JNI call returns, while the
  // callbacks fire later and on other threads, hence the global one.
  jobject reference = callbacks != nullptr ? env->NewGlobalRef(callbacks) : nullptr;
  if (reference == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  // The earlier object is let go here, so that a second registration does
  // not leak it.
  if (callback_object_ != nullptr) env->DeleteGlobalRef(callback_object_);
  // The new reference was taken before the old one was dropped, so registering the same object
  // again works. If a lookup below fails, the new object stays held until the next registration or
  // the end of the handle.
  callback_object_ = reference;

  // Looked up again on each registration, since method IDs belong to a class and the new object
  // may be of another one.
  on_filter_reinit_ = jni::GetMethodIdFromObject(env, callback_object_, reinit_name,
                                                 reinit_signature);
  on_pose_rate_change_ = jni::GetMethodIdFromObject(env, callback_object_, rate_name,
                                                    rate_signature);
  on_pose_update_ = jni::GetMethodIdFromObject(env, callback_object_, pose_name, pose_signature);
  if (on_filter_reinit_ == nullptr || on_pose_rate_change_ == nullptr ||
      on_pose_update_ == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }

  session_->RegisterFilterReinitCallback([this](int64_t timestamp_ns) {
    OnFilterReinit(timestamp_ns);
  });
  session_->RegisterPoseRateChangeCallback([this](float rate_hz) { OnPoseRateChange(rate_hz); });
  session_->RegisterPoseCallback([this](Pose pose) { OnPose(pose); });
  session_->InitSession();
  return true;
}

void AOnlineEstimatorWrapper::OnFilterReinit(int64_t timestamp_ns) {
  JNIEnv* env = nullptr;
  if (!CallbackEnvironment(&env)) return;
  // The cast selects the jlong overload, which matches the (J)V signature.
  jni::CallVoidMethodChecked(env, callback_object_, on_filter_reinit_,
                             static_cast<jlong>(timestamp_ns));
}

void AOnlineEstimatorWrapper::OnPoseRateChange(float rate_hz) {
  JNIEnv* env = nullptr;
  if (!CallbackEnvironment(&env)) return;
  jni::CallVoidMethodChecked(env, callback_object_, on_pose_rate_change_,
                             static_cast<jfloat>(rate_hz));
}

void AOnlineEstimatorWrapper::OnPose(const Pose& pose) {
  // Stored before the environment check, so polling sees the new pose even when the Java callback
  // is skipped, and a getLatestPose made inside onPoseUpdate reads this very pose.
  latest_pose_ = pose;
  JNIEnv* env = nullptr;
  if (!CallbackEnvironment(&env)) return;
  jni::CallVoidMethodChecked(env, callback_object_, on_pose_update_);
}

bool AOnlineEstimatorWrapper::GetLatestPose(JNIEnv* env, jobject pose) {
  // Timestamp 0 means no pose. This comes before the argument checks, so a null pose object gives
  // a quiet false until one has arrived.
  if (latest_pose_.timestamp_ns() == 0) return false;
  if (env == nullptr || pose == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  // Once both IDs are cached the class is not looked at again, so later pose objects must be of
  // the same class as the first or derive from it.
  if (timestamp_nanos_field_ == nullptr || heading_error_rad_field_ == nullptr) {
    jclass cls = env->GetObjectClass(pose);
    if (cls == nullptr) {
      SM_LOG_FATAL_ERROR_GUARD();
      return false;
    }
    if (timestamp_nanos_field_ == nullptr) {
      timestamp_nanos_field_ = env->GetFieldID(cls, "timestampNanos", "J");
    }
    // Skipped when the first lookup failed: its exception is pending, and JNI does not allow
    // another GetFieldID until that is cleared.
    if (timestamp_nanos_field_ != nullptr && heading_error_rad_field_ == nullptr) {
      heading_error_rad_field_ = env->GetFieldID(cls, "headingErrorRad", "F");
    }
    env->DeleteLocalRef(cls);
    // A failed field lookup leaves its NoSuchFieldError pending for Java.
    if (timestamp_nanos_field_ == nullptr || heading_error_rad_field_ == nullptr) {
      SM_LOG_FATAL_ERROR_GUARD();
      return false;
    }
  }
  if (set_attitude_ == nullptr) {
    // Unlike the field lookups, a missing method leaves no exception pending, because
    // GetMethodIdFromObject clears it; Java just gets false. IDs already found stay cached for the
    // next call.
    set_attitude_ = jni::GetMethodIdFromObject(env, pose, "setAttitude", "(DDDD)V");
    if (set_attitude_ == nullptr) {
      SM_LOG_FATAL_ERROR_GUARD();
      return false;
    }
  }
  if (set_velocity_mps_ == nullptr) {
    set_velocity_mps_ = jni::GetMethodIdFromObject(env, pose, "setVelocityMps", "(DDD)V");
    if (set_velocity_mps_ == nullptr) {
      SM_LOG_FATAL_ERROR_GUARD();
      return false;
    }
  }
  if (set_position_m_ == nullptr) {
    set_position_m_ = jni::GetMethodIdFromObject(env, pose, "setPositionM", "(DDD)V");
    if (set_position_m_ == nullptr) {
      SM_LOG_FATAL_ERROR_GUARD();
      return false;
    }
  }

  // The state is one flat vector, and the index constants mark where each part starts: four
  // quaternion elements, then three each for velocity and position, handed to Java in stored
  // order.
  const Pose::NominalVector& state = latest_pose_.nominal_state();
  env->SetLongField(pose, timestamp_nanos_field_, static_cast<jlong>(latest_pose_.timestamp_ns()));
  env->SetFloatField(pose, heading_error_rad_field_, latest_pose_.heading_error_rad());
  jni::CallVoidMethodChecked(env, pose, set_attitude_, state[kQuaternion], state[kQuaternion + 1],
                             state[kQuaternion + 2], state[kQuaternion + 3]);
  jni::CallVoidMethodChecked(env, pose, set_velocity_mps_, state[kVelocity],
                             state[kVelocity + 1], state[kVelocity + 2]);
  jni::CallVoidMethodChecked(env, pose, set_position_m_, state[kPosition], state[kPosition + 1],
                             state[kPosition + 2]);
  // A setter that throws is logged and cleared inside its own call, so the setters after it still
  // run and the result is still true.
  return true;
}

}  // namespace stead_mark_jni
