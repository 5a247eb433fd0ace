// The estimator's error-state Kalman filter: turns calibrated IMU pairs,
// magnetometer samples and optional WiFi, velocity and position fixes into
// the pose. It initialises its attitude from buffered samples, propagates
// with the Runge-Kutta integrator, applies queued corrections once the state
// time reaches them and re-initialises itself when its inputs stop being
// trustworthy.
//
// Invariants: the IMU buffer is in strictly increasing time order; once
// initialised its front record is never older than the state time; the
// re-initialisation flags hold only kReinitPending and kSwitchToNominalMag;
// the nominal state, factor and timestamp change only by initialisation,
// propagation and measurement updates.
#ifndef MOTION_ESTIMATOR_INERTIAL_NAVIGATION_FILTER_H_
#define MOTION_ESTIMATOR_INERTIAL_NAVIGATION_FILTER_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "motion/common/measurement_data.h"
#include "motion/common/norm_stillness_detector.h"
#include "motion/common/sample_rate_estimator.h"
#include "motion/common/sensor_pose_state.h"
#include "motion/debug/debug_matrix_logger_interface.h"
#include "motion/dynamics/sensor_pose_dynamics_model_interface.h"
#include "motion/estimator/configuration.h"
#include "motion/estimator/estimator_health_logger_interface.h"
#include "motion/estimator/filter_metrics/filter_metrics.h"
#include "motion/estimator/initialization_buffer.h"
#include "motion/estimator/model_verifier.h"
#include "motion/estimator/pending_measurement_update.h"
#include "motion/integrator/runge_kutta_4_integrator.h"
#include "motion/measurements/accelerometer_sensor_pose_measurement_model.h"
#include "motion/measurements/adapters/norm_based_noise_adapter.h"
#include "motion/measurements/default_three_axis_measurement_model.h"
#include "motion/measurements/magnetometer_measurement_models.h"
#include "motion/measurements/magnetometer_meta_model.h"

namespace motion {
namespace common {
struct ThreeAxisCalibrationData;
}  // namespace common
namespace calibration {
class CalibrationChangeManager;
}  // namespace calibration

namespace estimator {

class InertialNavigationFilter {
 public:
  using ReinitializationCallback = std::function<void(int64_t)>;
  using ProcessNoise = Eigen::Matrix<float, 16, 16>;

  // Bits of the re-initialisation flags.
  static constexpr int32_t kReinitPending = 1 << 0;
  static constexpr int32_t kSwitchToNominalMag = 1 << 1;

  // Accepted gravity range and the value used until one is set, m/s^2.
  static constexpr double kMinGravity = 9.7;
  static constexpr double kMaxGravity = 9.9;
  static constexpr double kDefaultGravity = 9.81;

  // Queued corrections further than this from the state time wait (future)
  // or are dropped (past), ns.
  static constexpr int64_t kUpdateTimeToleranceNs = 1000000;

  // configuration may be null (the built-in configuration is used); either
  // logger may be null.
  InertialNavigationFilter(std::unique_ptr<InertialNavigationFilterConfiguration> configuration,
                           std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger,
                           std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger);
  ~InertialNavigationFilter();
  // Callbacks handed to the rate estimator and the metrics point at this object.
  InertialNavigationFilter(const InertialNavigationFilter&) = delete;
  InertialNavigationFilter& operator=(const InertialNavigationFilter&) = delete;

  // False, with nothing changed, for g outside [9.7, 9.9] m/s^2 (or NaN).
  bool SetGravity(double g);
  // False, with nothing changed, when the meta model refuses the field.
  bool SetMagneticFieldReference(const MagneticFieldReference& field);

  // Called with the state time after every successful (re)initialisation.
  // An empty function is ignored.
  void RegisterReinitializationCallback(ReinitializationCallback callback);

  // The state time once initialised, else the newest buffered IMU time, -1
  // when nothing is buffered.
  int64_t GetCurrentTimestamp() const;

  const common::PoseState& state() const { return state_; }

  // True when the state now holds a new pose.
  bool ProcessImuMeasurement(const ImuMeasurement& imu);
  // True when a magnetometer update was queued and the queue applied.
  bool ProcessMagMeasurement(const common::Sensor3Axis& mag);
  bool ProcessWifiMeasurement(const common::Sensor3Axis& wifi);
  bool ProcessVelocityMeasurement(const common::Sensor3Axis& velocity);
  bool ProcessPositionMeasurement(const common::Sensor3Axis& position);

  // Hysteresis on an external magnetic-anomaly score.
  void UpdateMagnetometerGate(float anomaly_value);
  void OnCalibrationUpdate(const common::ThreeAxisCalibrationData& calibration);
  void OnSensorSaturation(const common::Sensor3Axis& sample);
  void TriggerReinitialization();

  // Read access for tests and the estimator's diagnostics.
  bool initialized() const { return initialized_; }
  bool reinitialization_pending() const { return (reinit_flags_ & kReinitPending) != 0; }
  int32_t reinitialization_flags() const { return reinit_flags_; }
  bool corrections_enabled() const { return corrections_enabled_; }
  bool mag_updates_allowed() const { return mag_updates_allowed_; }
  bool wifi_updates_allowed() const { return wifi_updates_allowed_; }
  bool velocity_updates_allowed() const { return velocity_updates_allowed_; }
  bool position_updates_allowed() const { return position_updates_allowed_; }
  const ProcessNoise& process_noise() const { return process_noise_; }
  const measurements::AccelerometerSensorPoseMeasurementModel& accel_model() const {
    return accel_model_;
  }
  const measurements::NormBasedNoiseAdapter& accel_noise_adapter() const {
    return accel_noise_adapter_;
  }
  const measurements::MagnetometerMetaModel& mag_meta_model() const { return *mag_meta_model_; }
  const dynamics::SensorPoseDynamicsModelInterface& dynamics_model() const { return *dynamics_; }
  const ModelVerifier* accel_model_verifier() const { return model_verifier_.get(); }
  const FilterMetrics* filter_metrics() const { return filter_metrics_.get(); }
  const common::SampleRateEstimator* gyro_rate_estimator() const {
    return gyro_rate_estimator_.get();
  }
  bool has_calibration_change_manager() const { return calibration_change_manager_ != nullptr; }
  size_t imu_buffer_size() const { return imu_buffer_.size(); }
  size_t pending_update_count() const { return pending_updates_.size(); }
  size_t mag_init_buffer_size() const { return mag_init_buffer_.size(); }
  size_t accel_init_buffer_size() const { return accel_init_buffer_.size(); }
  const InitializationBuffer<ImuMeasurement>& accel_init_buffer() const {
    return accel_init_buffer_;
  }
  const InitializationBuffer<common::Sensor3Axis>& mag_init_buffer() const {
    return mag_init_buffer_;
  }
  float initial_mag_sigma_ut() const { return initial_mag_sigma_ut_; }
  float invalid_mag_ratio() const { return invalid_mag_ratio_; }
  bool converged() const { return converged_; }
  float GyroStillnessScore() const;

 private:
  // Construction.
  void BuildProcessNoise();
  void EnableCorrections(uint32_t dynamics_model_type);

  // IMU step.
  bool IsReadyToInitialize() const;
  bool Initialize();
  bool InitializeAttitude();
  void ApplyAttitudeCovariance(Eigen::Matrix3f attitude_covariance);
  bool Propagate();
  void TrimImuBuffer();
  void UpdateGyroStillness();
  double SecondsSinceFirstImu() const;
  void OnGyroTimeGap(float gap_s);
  void OnGyroRateChange(float rate_hz);
  void OnFilterConverged();

  // Corrections.
  void AccelerometerUpdate();
  void ZeroVelocityUpdate();
  void QueueUpdate(const common::ThreeAxisMeasurement& measurement,
                   const measurements::ThreeAxisSensorPoseMeasurementModelInterface& model,
                   ModelVerifier* verifier);
  void ApplyPendingUpdates();
  void UpdateNisStatistic(const PendingMeasurementUpdate& update);
  void TrackMagValidity(const PendingMeasurementUpdate& update);
  bool ProcessFix(const common::Sensor3Axis& sample, const char* kind, float sigma,
                  bool allowed, const measurements::ThreeAxisSensorPoseMeasurementModelInterface& model);
  void LogMagDiagnostics(const Eigen::Vector3f& mag, int64_t timestamp_ns);
  void LogStateAndCovariance() const;

  std::function<void()> post_propagation_step_;
  std::vector<ReinitializationCallback> reinit_callbacks_;
  common::PoseState state_;
  ProcessNoise process_noise_ = ProcessNoise::Zero();  // diagonal, per second
  std::unique_ptr<dynamics::SensorPoseDynamicsModelInterface> dynamics_;
  integrator::RungeKutta4Integrator integrator_{false, 3};
  std::deque<ImuMeasurement> imu_buffer_;
  bool initialized_ = false;
  int32_t reinit_flags_ = 0;
  bool corrections_enabled_ = false;
  bool mag_anomaly_latched_ = false;
  bool mag_updates_allowed_ = true;
  bool wifi_updates_allowed_ = true;
  bool velocity_updates_allowed_ = true;
  bool position_updates_allowed_ = true;
  FilterParameters filter_parameters_;
  FilterFlags filter_flags_;
  measurements::AccelerometerSensorPoseMeasurementModel accel_model_;
  std::unique_ptr<measurements::MagnetometerMetaModel> mag_meta_model_;
  measurements::VelocitySensorPoseMeasurementModel velocity_model_;
  measurements::WifiSensorPoseMeasurementModel wifi_model_;
  measurements::NormBasedNoiseAdapter accel_noise_adapter_;
  std::unique_ptr<ModelVerifier> model_verifier_;
  std::deque<PendingMeasurementUpdate> pending_updates_;
  // Capacities from the initialisation settings, set by the constructor.
  InitializationBuffer<common::Sensor3Axis> mag_init_buffer_{"magnetometer",
                                                             kMinInitializationRecords};
  InitializationBuffer<ImuMeasurement> accel_init_buffer_{"accelerometer",
                                                          kMinInitializationRecords};
  float initial_mag_sigma_ut_ = 0.0f;
  std::unique_ptr<FilterMetrics> filter_metrics_;
  std::unique_ptr<calibration::CalibrationChangeManager> calibration_change_manager_;
  common::NormStillnessDetector gyro_stillness_detector_;
  bool gyro_stillness_rate_set_ = false;
  std::unique_ptr<common::SampleRateEstimator> gyro_rate_estimator_;
  float invalid_mag_ratio_ = 0.0f;
  int32_t mag_update_count_ = 0;
  bool converged_ = false;
  Eigen::Vector3f latest_gyro_cal_bias_ = Eigen::Vector3f::Zero();  // rad/s
  std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger_;
  int64_t first_imu_timestamp_ns_ = -1;
  float best_mag_cal_deviation_ut_;  // +infinity until a calibration reports one
  std::unique_ptr<measurements::MagneticHeadingUncertainty> heading_uncertainty_;
  std::shared_ptr<health::EstimatorHealthLoggerInterface> health_logger_;
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_INERTIAL_NAVIGATION_FILTER_H_
