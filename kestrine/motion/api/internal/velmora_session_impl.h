// The session behind one estimator handle: owns the sensor data provider,
// the configuration, the callbacks that lead back to Java, the platform
// calibration state and the session core. Start binds the platform sensors to
// the calling thread's looper; from then on their events, the estimator work
// and every callback run on that thread. Samples and biases pushed from Java
// run on the pushing thread. Takes no lock: the handle serialises Start, Stop
// and destruction.
#ifndef MOTION_API_INTERNAL_VELMORA_SESSION_IMPL_H_
#define MOTION_API_INTERNAL_VELMORA_SESSION_IMPL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "motion/api/internal/platform_calibration_state.h"
#include "motion/api/internal/sensor_data_provider_interface.h"
#include "motion/api/internal/session_impl.h"
#include "motion/api/internal/three_axis_sensor_event.h"
#include "motion/estimator/configuration.h"

namespace motion {
namespace api {
namespace internal {

class VelmoraSessionImpl {
 public:
  using ReinitCallback = std::function<void(int64_t)>;        // state time, ns
  using RateCallback = std::function<void(float)>;            // pose rate, Hz
  using PoseCallback = std::function<void(SessionImpl::Pose)>;
  // Runs dispatch (the work for the platform events pending now) and may end
  // this session once it has returned.
  using DispatchScope = std::function<void(const std::function<void()>& dispatch)>;

  // provider may be null (the session then refuses to start).
  VelmoraSessionImpl(std::unique_ptr<SensorDataProviderInterface> provider,
                     const estimator::InertialEstimatorConfiguration& configuration);
  ~VelmoraSessionImpl();

  VelmoraSessionImpl(const VelmoraSessionImpl&) = delete;
  VelmoraSessionImpl& operator=(const VelmoraSessionImpl&) = delete;

  // Refused (error line, false) while started; a stored callback reaches the
  // estimator when the next session core is created.
  bool RegisterFilterReinitCallback(ReinitCallback callback);
  bool RegisterPoseRateChangeCallback(RateCallback callback);
  bool RegisterPoseCallback(PoseCallback callback);

  // A new session core from the stored configuration.
  void InitSession();
  // Replaces the session core by the given one and wires it.
  void InitSessionWithSessionImpl(std::unique_ptr<SessionImpl> session);

  bool Start();
  bool Stop();
  bool IsSupported();
  bool ConfigureMetadata(const estimator::InertialTraceMetadata& metadata);
  bool Add3AxisMeasurement(const ThreeAxisSensorEvent& event);
  bool Add3AxisBias(const ThreeAxisSensorEvent& event);

  // Every batch of platform events is processed inside scope (none: directly).
  void SetEventDispatchScope(DispatchScope scope) { dispatch_scope_ = std::move(scope); }

  bool started() const { return started_; }
  bool has_session() const { return session_ != nullptr; }
  const PlatformCalibrationState& platform_calibration_state() const {
    return platform_calibration_state_;
  }

 private:
  // The provider's callback: PumpEvents inside the dispatch scope.
  void OnEventsPending();
  // Drains the provider's pending events into the session core.
  void PumpEvents();
  // Makes session the session core. A core replaced while one of its calls
  // is still on the stack (a Java callback that stops the session or
  // registers callbacks again) is kept until that call has returned.
  void ReplaceSession(std::unique_ptr<SessionImpl> session);
  bool DispatchMeasurement(const ThreeAxisSensorEvent& event);
  bool DispatchBias(const ThreeAxisSensorEvent& event);
  void EndDispatch();

  // Invariant: the three lists have equal lengths (one entry per sensor in
  // the order accelerometer, magnetometer, gyroscope).
  const std::vector<int32_t> requested_sensor_types_ = {1, 14, 16};
  const std::vector<int32_t> fallback_sensor_types_ = {1, 2, 4};
  const std::vector<int32_t> sampling_periods_us_ = {10000, 20000, 10000};
  std::unique_ptr<SessionImpl> session_;
  std::unique_ptr<SensorDataProviderInterface> provider_;
  estimator::InertialEstimatorConfiguration configuration_;
  ReinitCallback reinit_callback_;
  RateCallback rate_callback_;
  PoseCallback pose_callback_;
  DispatchScope dispatch_scope_;
  PlatformCalibrationState platform_calibration_state_;
  bool started_ = false;
  std::vector<ThreeAxisSensorEvent> events_;
  int dispatch_depth_ = 0;  // session core calls on the stack
  std::vector<std::unique_ptr<SessionImpl>> retired_sessions_;  // empty when depth is 0
};

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_VELMORA_SESSION_IMPL_H_
