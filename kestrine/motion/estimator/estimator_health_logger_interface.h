// Optional sink for estimator health events. The library ships no
// implementation; users hold a shared pointer and test it for null before
// each report.
#ifndef MOTION_ESTIMATOR_ESTIMATOR_HEALTH_LOGGER_INTERFACE_H_
#define MOTION_ESTIMATOR_ESTIMATOR_HEALTH_LOGGER_INTERFACE_H_

#include <cstdint>

#include "motion/common/measurement_data.h"
#include "motion/common/sensor_pose_state.h"

namespace motion {
namespace common {
struct ThreeAxisCalibrationData;
}  // namespace common

namespace estimator {
namespace health {

class EstimatorHealthLoggerInterface {
 public:
  virtual ~EstimatorHealthLoggerInterface() = default;

  virtual void OnAttitudeInitialized(float inclination_rad, float heading_error_rad) = 0;
  // Time of the first IMU pair the filter ever receives.
  virtual void OnFirstImuTimestamp(int64_t timestamp_ns) = 0;
  virtual void OnCalibratedSample(const common::Sensor3Axis& sample) = 0;
  virtual void OnRawSample(const common::Sensor3Axis& sample) = 0;
  virtual void OnAccelerometerUpdate(const common::SensorPoseState<double, float>& state) = 0;
  // Never reported by this library; kept for sinks built against the full set.
  virtual void OnReservedEvent() {}
  virtual void OnFilterConverged(float invalid_mag_ratio) = 0;
  // verdict: result of the calibration-change check.
  virtual void OnCalibrationUpdate(const common::ThreeAxisCalibrationData& calibration,
                                   int32_t verdict) = 0;
  virtual void OnReinitializationTriggered() = 0;
  virtual void OnGyroscopeTimeGap(float gap_s) = 0;
  virtual void OnGyroscopeRateChange(float rate_hz) = 0;
  // Never reported by this library; kept for sinks built against the full set.
  virtual void OnSecondReservedEvent() {}
  virtual void OnGyroscopeSaturation() = 0;
  virtual void OnFilterDestroyed() = 0;
};

}  // namespace health
}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_ESTIMATOR_HEALTH_LOGGER_INTERFACE_H_
