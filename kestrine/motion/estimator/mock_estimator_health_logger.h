// gmock sink for tests of code that reports estimator health events.
#ifndef MOTION_ESTIMATOR_MOCK_ESTIMATOR_HEALTH_LOGGER_H_
#define MOTION_ESTIMATOR_MOCK_ESTIMATOR_HEALTH_LOGGER_H_

#include <gmock/gmock.h>

#include "motion/estimator/estimator_health_logger_interface.h"

namespace motion {
namespace estimator {
namespace health {

// Every method returns void, so a test needs no default actions and sets expectations just on the
// events it cares about; gmock reports other calls as uninteresting without failing. The override
// specifier makes a changed interface signature a compile error here.
class MockEstimatorHealthLogger : public EstimatorHealthLoggerInterface {
 public:
  MOCK_METHOD(void, OnAttitudeInitialized, (float inclination_rad, float heading_error_rad),
              (override));
  MOCK_METHOD(void, OnFirstImuTimestamp, (int64_t timestamp_ns), (override));
  // OnlineEstimator sends this when a queued sample is released, so it may come later than the
  // matching OnRawSample, or not at all.
  MOCK_METHOD(void, OnCalibratedSample, (const common::Sensor3Axis& sample), (override));
  MOCK_METHOD(void, OnRawSample, (const common::Sensor3Axis& sample), (override));
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // parameter list.
  MOCK_METHOD(void, OnAccelerometerUpdate,
              ((const common::SensorPoseState<double, float>& state)), (override));
  MOCK_METHOD(void, OnFilterConverged, (float invalid_mag_ratio), (override));
  MOCK_METHOD(void, OnCalibrationUpdate,
              (const common::ThreeAxisCalibrationData& calibration, int32_t verdict), (override));
  MOCK_METHOD(void, OnReinitializationTriggered, (), (override));
  MOCK_METHOD(void, OnGyroscopeTimeGap, (float gap_s), (override));
  MOCK_METHOD(void, OnGyroscopeRateChange, (float rate_hz), (override));
  MOCK_METHOD(void, OnGyroscopeSaturation, (), (override));
  MOCK_METHOD(void, OnFilterDestroyed, (), (override));
};

}  // namespace health
}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_MOCK_ESTIMATOR_HEALTH_LOGGER_H_
