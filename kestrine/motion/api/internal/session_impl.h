// The session core: owns the online estimator and, when configured, the
// delay buffer in front of it; turns sensor events into estimator samples and
// bias calibrations and hands each new pose to the pose callback. Used on one
// thread at a time: the one that delivers the sample.
#ifndef MOTION_API_INTERNAL_SESSION_IMPL_H_
#define MOTION_API_INTERNAL_SESSION_IMPL_H_

#include <functional>
#include <memory>

#include "motion/api/internal/three_axis_sensor_event.h"
#include "motion/common/calibration_data.h"
#include "motion/common/measurement_data.h"
#include "motion/common/sensor_pose_state.h"
#include "motion/estimator/configuration.h"
#include "motion/estimator/online_estimator.h"
#include "motion/measurements/measurement_delay_buffer/measurement_delay_buffer.h"

namespace motion {
namespace api {
namespace internal {

class SessionImpl {
 public:
  using Pose = common::SensorPoseState<double, float>;
  using PoseCallback = std::function<void(Pose)>;

  // Biases closer than this (absolute, per axis) to the last one sent are not
  // sent again.
  static constexpr float kBiasChangeThreshold = 1e-5f;

  // Builds the default estimator from configuration.
  explicit SessionImpl(const estimator::InertialEstimatorConfiguration& configuration);
  // Over the given estimator (never null); the delay buffer still follows
  // configuration.
  SessionImpl(const estimator::InertialEstimatorConfiguration& configuration,
              std::unique_ptr<estimator::OnlineEstimatorInterface> estimator);

  SessionImpl(const SessionImpl&) = delete;
  SessionImpl& operator=(const SessionImpl&) = delete;

  bool ConfigureMetadata(const estimator::InertialTraceMetadata& metadata);
  void SetFilterReinitCallback(std::function<void(int64_t)> callback);
  void SetPoseRateChangeCallback(std::function<void(float)> callback);
  void AddCalibrationSubscriber(
      std::function<void(const common::ThreeAxisCalibrationData&)> callback);
  void SetPoseCallback(PoseCallback callback);

  // Types 1-3 only. True once the sample is taken (by the estimator or the
  // delay buffer), whether or not a pose resulted.
  bool Add3AxisMeasurement(const ThreeAxisSensorEvent& event);
  // Magnetometer and gyroscope biases; a bias within kBiasChangeThreshold of
  // the last one sent for its type is not sent again.
  bool Add3AxisBias(const ThreeAxisSensorEvent& event);

  // Into the estimator; a resulting pose goes to the pose callback (dropped
  // when none is set).
  void ProcessMeasurement(const common::Sensor3Axis& sample);

  bool has_delay_buffer() const { return delay_buffer_ != nullptr; }

 private:
  void CreateDelayBufferIfConfigured(const estimator::InertialEstimatorConfiguration& configuration);

  std::unique_ptr<estimator::OnlineEstimatorInterface> estimator_;  // never null
  float last_mag_bias_[3] = {0.0f, 0.0f, 0.0f};
  float last_gyro_bias_[3] = {0.0f, 0.0f, 0.0f};
  std::function<void(const Pose&)> pose_callback_;
  std::unique_ptr<MeasurementDelayBuffer> delay_buffer_;
};

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_SESSION_IMPL_H_
