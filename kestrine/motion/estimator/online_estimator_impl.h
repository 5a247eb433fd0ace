// The implementation behind OnlineEstimatorInterface. It owns the filter,
// the synchronizer, the calibration manager, the in-situ calibrators, an
// optional saturation handler and the pose-rate estimator, and wires them
// through callbacks.
//
// Invariants: after construction filter_, synchronizer_,
// calibration_manager_, in_situ_calibration_ and pose_rate_estimator_ are
// never null; the first subscriber is the filter's calibration callback.
#ifndef MOTION_ESTIMATOR_ONLINE_ESTIMATOR_IMPL_H_
#define MOTION_ESTIMATOR_ONLINE_ESTIMATOR_IMPL_H_

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "motion/calibration/calibration_manager.h"
#include "motion/calibration/insitu_batch_calibration.h"
#include "motion/common/sample_rate_estimator.h"
#include "motion/common/sensor_saturation_handler.h"
#include "motion/estimator/inertial_navigation_filter.h"
#include "motion/estimator/measurement_synchronizer.h"
#include "motion/estimator/online_estimator.h"

namespace motion {
namespace estimator {

class OnlineEstimator : public OnlineEstimatorInterface {
 public:
  // Mode of every type after each Initialize: calibrate with the manager's record.
  static constexpr uint32_t kDefaultCalibrationMode = 2;
  static constexpr int kCalibrationModeCount = 9;  // sensor types 0..8
  // Parameters of the pose-rate estimator.
  static constexpr float kPoseRateMaxPeriodS = 1.0f;
  static constexpr float kPoseRateRelativeChange = 0.1f;
  // Largest accepted magnitude of any sample axis, in the sample's unit. Far
  // beyond every physical sensor and fix, and small enough that the filter's
  // float products of a few such values stay finite.
  static constexpr float kMaxSampleMagnitude = 1e6f;
  // Metadata replacements, m/s^2 and uT.
  static constexpr double kDefaultGravity = 9.81;
  static constexpr double kMinFieldStrengthUt = 10.0;
  static constexpr double kMaxFieldStrengthUt = 80.0;
  static constexpr double kDefaultFieldStrengthUt = 46.483;

  // factory must not be null (checked).
  OnlineEstimator(const InertialEstimatorConfiguration& configuration,
                  std::unique_ptr<InertialNavigationFilterFactory> factory,
                  std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger,
                  std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger);
  ~OnlineEstimator() override = default;
  // Blocks hold callbacks that point at this object.
  OnlineEstimator(const OnlineEstimator&) = delete;
  OnlineEstimator& operator=(const OnlineEstimator&) = delete;

  void Reset() override;
  void Initialize(const InertialEstimatorConfiguration& configuration,
                  std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger) override;
  void ConfigureMetadata(const InertialTraceMetadata& metadata) override;
  bool RegisterCalibrationNotificationSubscriber(CalibrationCallback callback) override;
  void RegisterFilterReinitCallback(ReinitCallback callback) override;
  void RegisterPoseRateChangeCallback(RateCallback callback) override;
  bool SetCalibration(const common::ThreeAxisCalibrationData& calibration,
                      calibration::CalibrationTypeFlags flags) override;
  void SetTemperature(const common::TemperatureSample& temperature) override;
  bool Set3AxisMeasurement(const common::Sensor3Axis& sample) override;
  void UpdateMagnetometerGate(int64_t unused_tag, float anomaly_value) override;
  const common::SensorPoseState<double, float>& GetPose() const override;

  // The mode stored for sensor_type; for a type outside 0..8 an error line
  // and kDefaultCalibrationMode.
  uint32_t GetCalibrationMode(int32_t sensor_type);
  void SetCalibrationMode(int32_t sensor_type, uint32_t mode);

  // Read access for tests.
  const MeasurementSynchronizer& synchronizer() const;
  const InertialNavigationFilter& filter() const { return *filter_; }

 private:
  void LinkBlocks(const InertialEstimatorConfiguration& configuration);
  void NotifyCalibrationSubscribers(const common::ThreeAxisCalibrationData& calibration);
  void OnSensorSaturation(const common::Sensor3Axis& sample);
  common::Sensor3Axis CalibrateSample(const common::Sensor3Axis& sample);
  bool ProcessImuPair(const common::Sensor3Axis& accel, const common::Sensor3Axis& gyro);

  std::unique_ptr<InertialNavigationFilterFactory> filter_factory_;
  std::unique_ptr<InertialNavigationFilter> filter_;
  std::unique_ptr<MeasurementSynchronizer> synchronizer_;
  std::unique_ptr<calibration::CalibrationManager> calibration_manager_;
  std::vector<CalibrationCallback> calibration_subscribers_;
  std::unique_ptr<calibration::InSituBatchCal> in_situ_calibration_;
  std::array<uint32_t, kCalibrationModeCount> calibration_modes_;
  std::unique_ptr<common::SensorSaturationHandler> saturation_handler_;
  std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger_;
  std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger_;
  std::unique_ptr<common::SampleRateEstimator> pose_rate_estimator_;
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_ONLINE_ESTIMATOR_IMPL_H_
