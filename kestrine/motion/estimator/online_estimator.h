// The estimator core a session owns: every raw sample enters here, is
// checked, offered to the in-situ calibrators, synchronized, calibrated and
// driven into the inertial navigation filter. Callers see only the interface;
// CreateOnlineEstimator builds the implementation.
#ifndef MOTION_ESTIMATOR_ONLINE_ESTIMATOR_H_
#define MOTION_ESTIMATOR_ONLINE_ESTIMATOR_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "motion/calibration/calibration_type_flags.h"
#include "motion/common/calibration_data.h"
#include "motion/common/measurement_data.h"
#include "motion/common/sensor_pose_state.h"
#include "motion/common/temperature_sample.h"
#include "motion/debug/debug_matrix_logger_interface.h"
#include "motion/estimator/configuration.h"
#include "motion/estimator/estimator_health_logger_interface.h"

namespace motion {
namespace estimator {

class InertialNavigationFilter;

// Builds the filter for each (re)initialisation of the estimator.
class InertialNavigationFilterFactory {
 public:
  virtual ~InertialNavigationFilterFactory() = default;
  // Either logger may be null.
  virtual std::unique_ptr<InertialNavigationFilter> Create(
      const InertialEstimatorConfiguration& configuration,
      std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger,
      std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger) = 0;
};

class OnlineEstimatorInterface {
 public:
  using CalibrationCallback = std::function<void(const common::ThreeAxisCalibrationData&)>;
  using ReinitCallback = std::function<void(int64_t)>;  // state time, ns
  using RateCallback = std::function<void(float)>;      // pose rate, Hz

  virtual ~OnlineEstimatorInterface() = default;

  // Rebuilds every block from an all-absent configuration.
  virtual void Reset() = 0;
  // Rebuilds every block from configuration; health_logger may be null.
  virtual void Initialize(const InertialEstimatorConfiguration& configuration,
                          std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger) = 0;
  // Gravity, magnetic reference and initial calibrations of a trace.
  virtual void ConfigureMetadata(const InertialTraceMetadata& metadata) = 0;
  // False for an empty callback. Subscribers hear every calibration of
  // accelerometer, gyroscope and magnetometer.
  virtual bool RegisterCalibrationNotificationSubscriber(CalibrationCallback callback) = 0;
  // Called with the state time after each filter (re)initialisation.
  virtual void RegisterFilterReinitCallback(ReinitCallback callback) = 0;
  // Called with the new pose rate when it first settles or changes.
  virtual void RegisterPoseRateChangeCallback(RateCallback callback) = 0;
  virtual bool SetCalibration(const common::ThreeAxisCalibrationData& calibration,
                              calibration::CalibrationTypeFlags flags) = 0;
  virtual void SetTemperature(const common::TemperatureSample& temperature) = 0;
  // The sample must carry input flag 1 (uncalibrated). True when a new pose
  // resulted.
  virtual bool Set3AxisMeasurement(const common::Sensor3Axis& sample) = 0;
  // unused_tag is ignored; anomaly_value drives the filter's magnetometer
  // gate hysteresis.
  virtual void UpdateMagnetometerGate(int64_t unused_tag, float anomaly_value) = 0;
  virtual const common::SensorPoseState<double, float>& GetPose() const = 0;
};

// Creation record of CreateOnlineEstimator.
struct OnlineEstimatorOptions {
  OnlineEstimatorOptions();

  // Replaces configuration by a copy of the given one.
  void SetConfiguration(const InertialEstimatorConfiguration& value);

  // May be empty.
  std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_matrix_logger;
  // Default: filter configuration present and equal to kDefaultConfigProto(),
  // every other section absent.
  InertialEstimatorConfiguration configuration;
  // Empty: the default factory builds the filter from the configuration.
  std::unique_ptr<InertialNavigationFilterFactory> filter_factory;
  // May be empty.
  std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger;
};

std::unique_ptr<OnlineEstimatorInterface> CreateOnlineEstimator(OnlineEstimatorOptions options);

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_ONLINE_ESTIMATOR_H_
