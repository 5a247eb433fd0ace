// The filter's measurement corrections: the queue of pending updates, the
// post-propagation accelerometer and zero-velocity updates, magnetometer,
// WiFi, velocity and position samples, and the magnetometer gate.
#include <cstdint>
#include <limits>
#include <string>

#include "motion/common/logging.h"
#include "motion/common/orientation_math.h"
#include "motion/estimator/error_state_kalman_filter.h"
#include "motion/estimator/inertial_navigation_filter.h"

namespace motion {
namespace estimator {
namespace {

// Shortest accelerometer or magnetometer vector, in the sample's own unit, that still leads to a
// correction. Below it the direction is mostly noise.
constexpr float kMinVectorNorm = 0.001f;

// NIS statistics slots by measurement type.
constexpr int32_t kAccelNisType = 1;
constexpr int32_t kMagNisType = 3;
constexpr int32_t kNoNisType = -1;

// later - earlier, clamped to the int64 range: sample times come from Java.
int64_t SaturatingDifference(int64_t later, int64_t earlier) {
  // The builtin reports overflow instead of running into undefined behaviour. With later at the
  // int64 maximum and earlier at -1 the true difference does not fit, so the maximum is returned;
  // with the signs reversed the result is the minimum.
  int64_t difference;
  if (__builtin_sub_overflow(later, earlier, &difference)) {
    return later > earlier ? std::numeric_limits<int64_t>::max()
                           : std::numeric_limits<int64_t>::min();
  }
  return difference;
}

// The match is on the model's name string, so a model renamed without a change here loses its NIS
// statistics. Both magnetometer models share one slot.
int32_t NisTypeForModel(const std::string& name) {
  if (name == "accel_model") return kAccelNisType;
  if (name == "mag_model" || name == "mag_heading_model") return kMagNisType;
  return kNoNisType;
}

}  // namespace

// Stores the addresses of the model and verifier, not copies, so both must outlive the queue
// entry. A null verifier means the update is applied without one and leaves no NIS or validity
// record.
void InertialNavigationFilter::QueueUpdate(
    const common::ThreeAxisMeasurement& measurement,
    const measurements::ThreeAxisSensorPoseMeasurementModelInterface& model,
    ModelVerifier* verifier) {
  PendingMeasurementUpdate update;
  update.measurement = measurement;
  update.model = &model;
  update.verifier = verifier;
  update.gain_modifier = nullptr;
  PushPendingUpdate(update);
}

void InertialNavigationFilter::PushPendingUpdate(const PendingMeasurementUpdate& update) {
  // A false result means the buffer was full and an old entry made way for this one. Only the
  // first such loss is logged, which keeps a stalled queue from flooding the log.
  if (pending_updates_.push_back(update)) return;
  if (dropped_update_count_ == 0) {
    SM_LOG(WARNING) << "Pending measurement update queue is full at "
                    << pending_updates_.capacity()
                    << " entries; dropping the oldest. Further drops are only counted.";
  }
  ++dropped_update_count_;
}

// Works through the queue in insertion order against the current state time. An entry is applied
// within the tolerance on either side, discarded if older than that, and left in place if newer.
// Nothing is sorted, so an early entry at the front also holds back those behind it.
void InertialNavigationFilter::ApplyPendingUpdates() {
  while (!pending_updates_.empty()) {
    const PendingMeasurementUpdate& update = pending_updates_.front();
    // The difference saturates because a wrapped result could turn a far future sample into a
    // stale one, or the reverse.
    const int64_t offset =
        SaturatingDifference(update.measurement.timestamp_ns, state_.timestamp_ns());
    if (offset > kUpdateTimeToleranceNs) break;  // waits for the state to reach it
    if (offset >= -kUpdateTimeToleranceNs) {
      ErrorStateKalmanFilter::Update(update.measurement, *update.model, update.gain_modifier,
                                     update.verifier, &state_, debug_logger_.get());
      // Both trackers read the verifier's result of the update just made, so they must run after
      // it and before the next entry, which may share the same verifier.
      UpdateNisStatistic(update);
      TrackMagValidity(update);
    }
    // Reached for applied and stale entries alike. The reference to the front entry is invalid
    // from here on.
    pending_updates_.pop_front();
  }
}

void InertialNavigationFilter::UpdateNisStatistic(const PendingMeasurementUpdate& update) {
  if (filter_metrics_ == nullptr || !filter_metrics_->HasNisStatistics()) return;
  const std::string& name = update.model->Name();
  const int32_t type = NisTypeForModel(name);
  // Only logs; the type is tested again below, where the short circuit keeps the -1 slot from
  // reaching the metrics.
  if (type == kNoNisType) {
    SM_LOG(INFO) << "The specified measurement model: " << name << " is not currently supported.";
  }
  if (update.verifier == nullptr) {
    SM_LOG(VERBOSE) << "The model verifier for measurement model: " << name << " is not setup.";
    return;
  }
  if (type == kNoNisType ||
      !filter_metrics_->UpdateNisStatistic(type, update.verifier->last_nis(),
                                           !update.verifier->IsValid(), state_.timestamp_ns())) {
    SM_LOG(VERBOSE) << "Could not update the NIS statistic "
                    << "metric for the measurement model: " << name;
  }
}

// Keeps the share of rejected magnetometer updates up to convergence, after which the ratio is
// frozen. Heading-only updates are not counted, although they do enter the NIS statistics.
void InertialNavigationFilter::TrackMagValidity(const PendingMeasurementUpdate& update) {
  if (converged_ || filter_metrics_ == nullptr || !filter_metrics_->HasConvergenceMetric()) return;
  if (update.verifier == nullptr || update.model->Name() != "mag_model") return;
  const float invalid = update.verifier->IsValid() ? 0.0f : 1.0f;
  const float k = static_cast<float>(mag_update_count_);
  // Running mean without stored history. After three updates with one invalid the ratio is 1/3; a
  // further invalid one gives (1 + 1/3 * 3) / 4 = 0.5. At a count of zero the old ratio drops out.
  invalid_mag_ratio_ = (invalid + invalid_mag_ratio_ * k) / (k + 1.0f);
  ++mag_update_count_;
}

// Turns the front IMU sample into a gravity direction correction. The IMU buffer must not be
// empty.
void InertialNavigationFilter::AccelerometerUpdate() {
  const ImuMeasurement& front = imu_buffer_.front();
  const Eigen::Vector3f a = front.accel.value;
  const float norm = a.norm();
  if (debug_logger_ != nullptr) {
    debug::LogScalar(*debug_logger_, "accel_norm", front.timestamp_ns, norm);
  }
  // Written as a negated comparison so that a NaN norm is rejected too.
  if (!(norm >= kMinVectorNorm)) return;
  common::ThreeAxisMeasurement measurement;
  measurement.value = a;
  measurement.SetDiagonalCovariance(
      filter_parameters_.measurement_noise_parameters.meas_sigma_accel_mps2);
  measurement.timestamp_ns = front.timestamp_ns;
  // The noise adapter has to see the measurement at its full magnitude, so it runs before the
  // optional normalization.
  accel_noise_adapter_.Update(&measurement, "accel");
  if (filter_flags_.accel_model_flags.normalize_measurement) measurement.Normalize();
  QueueUpdate(measurement, accel_model_, model_verifier_.get());
  // The queued entry points at this same verifier, so an override set after queueing still counts
  // when the update is applied below. It is refreshed for each sample and is on only while the
  // latest relative deviation stays under the threshold.
  if (model_verifier_ != nullptr) {
    model_verifier_->set_override(accel_noise_adapter_.latest_relative_deviation() <
                                  filter_parameters_.model_verifier.accel_norm_deviation_threshold);
  }
  ApplyPendingUpdates();
  if (health_logger_ != nullptr) health_logger_->OnAccelerometerUpdate(state_);
}

// Feeds a velocity of exactly zero through the velocity model at the front IMU sample's time, with
// the same sigma as a measured velocity. The IMU buffer must not be empty.
void InertialNavigationFilter::ZeroVelocityUpdate() {
  common::ThreeAxisMeasurement measurement;
  measurement.value.setZero();
  measurement.SetDiagonalCovariance(
      filter_parameters_.measurement_noise_parameters.meas_sigma_velocity_mps);
  measurement.timestamp_ns = imu_buffer_.front().timestamp_ns;
  QueueUpdate(measurement, velocity_model_, nullptr);
  ApplyPendingUpdates();
}

// Returns true only when the sample was queued as a correction. It may still be waiting for the
// state to reach its time, and a sample kept just for initialization returns false.
bool InertialNavigationFilter::ProcessMagMeasurement(const common::Sensor3Axis& mag) {
  if (!mag.value.allFinite()) {
    SM_LOG(ERROR) << "MagMeasurement timestamp " << mag.timestamp_ns
                  << " ignored. Its values must be finite.";
    return false;
  }
  if (!initialized_) {
    // The first sample is taken whatever its time; each later one must be newer than both the
    // state and the last buffered sample.
    if (!mag_init_buffer_.empty() && (mag.timestamp_ns <= state_.timestamp_ns() ||
                                      mag.timestamp_ns <= mag_init_buffer_.back().timestamp_ns)) {
      SM_LOG(ERROR) << "MagMeasurement timestamp " << mag.timestamp_ns
                    << " ignored. Must be strictly later in time than"
                    << " state timestamp " << state_.timestamp_ns()
                    << " and latest mag measurement timestamp "
                    << mag_init_buffer_.back().timestamp_ns << ".";
      return false;
    }
    mag_init_buffer_.push_back(mag);
    return false;
  }
  // Comes before the gates below, so samples refused as corrections, for instance during an
  // anomaly, are still collected for the new initialization.
  if (reinitialization_pending()) mag_init_buffer_.push_back(mag);
  if (!corrections_enabled_ || !mag_updates_allowed_ || mag.timestamp_ns < state_.timestamp_ns() ||
      !(mag.value.norm() >= kMinVectorNorm)) {
    return false;
  }
  LogMagDiagnostics(mag.value, mag.timestamp_ns);
  PushPendingUpdate(mag_meta_model_->MakeMeasurementUpdate(mag));
  ApplyPendingUpdates();
  return true;
}

// Diagnostics only: compares the sample with the front accelerometer reading and leaves the filter
// state untouched.
void InertialNavigationFilter::LogMagDiagnostics(const Eigen::Vector3f& mag,
                                                 int64_t timestamp_ns) {
  if (debug_logger_ == nullptr) return;
  debug::LogScalar(*debug_logger_, "mag_norm", timestamp_ns, mag.norm());
  if (imu_buffer_.empty()) return;
  const Eigen::Vector3f& accel = imu_buffer_.front().accel.value;
  double inclination = 0.0;
  if (common::AngleBetweenVectors(accel, mag, &inclination)) {
    debug::LogScalar(*debug_logger_, "inst_inclination_angle", timestamp_ns, inclination);
  }
  Eigen::Matrix3f b_r_g;
  if (common::ComputeAttitudeFromAccelMag(accel, mag,
                                          mag_meta_model_->ReferenceVector().cast<float>(),
                                          &b_r_g)) {
    // The transpose of a rotation matrix is its inverse, so the logged quaternion maps the
    // opposite way from the matrix.
    Eigen::Quaterniond q(b_r_g.transpose().cast<double>());
    q.normalize();
    // q and -q are the same rotation; choosing w >= 0 avoids sign jumps in the log.
    if (q.w() < 0.0) q.coeffs() = -q.coeffs();
    const Eigen::Vector4d coefficients = q.coeffs();  // x y z w, as the state holds it
    debug::LogEigenMatrix(*debug_logger_, "inst_quaternion", timestamp_ns, coefficients);
  }
}

// Common path for WiFi, velocity and position samples. Bad values and late samples are logged even
// while corrections are off, because those checks come before the enable flags. True means queued,
// not necessarily applied yet.
bool InertialNavigationFilter::ProcessFix(
    const common::Sensor3Axis& sample, const char* kind, float sigma, bool allowed,
    const measurements::ThreeAxisSensorPoseMeasurementModelInterface& model) {
  if (!initialized_) return false;
  if (!sample.value.allFinite()) {
    SM_LOG(ERROR) << kind << " measurement timestamp " << sample.timestamp_ns
                  << " ignored. Its values must be finite.";
    return false;
  }
  // No tolerance applies here, unlike in ApplyPendingUpdates: a sample 1 ns behind the state is
  // refused, one at the same time is accepted.
  if (sample.timestamp_ns < state_.timestamp_ns()) {
    SM_LOG(ERROR) << kind << " measurement timestamp " << sample.timestamp_ns
                  << " ignored. Must be strictly later or equal in time than"
                  << " state timestamp " << state_.timestamp_ns() << ".";
    return false;
  }
  if (!corrections_enabled_ || !allowed) return false;
  common::ThreeAxisMeasurement measurement;
  measurement.value = sample.value;
  measurement.SetDiagonalCovariance(sigma);
  measurement.timestamp_ns = sample.timestamp_ns;
  QueueUpdate(measurement, model, nullptr);
  ApplyPendingUpdates();
  return true;
}

bool InertialNavigationFilter::ProcessWifiMeasurement(const common::Sensor3Axis& wifi) {
  return ProcessFix(wifi, "WiFi", filter_parameters_.measurement_noise_parameters.meas_sigma_position_m,
                    wifi_updates_allowed_, wifi_model_);
}

bool InertialNavigationFilter::ProcessVelocityMeasurement(const common::Sensor3Axis& velocity) {
  return ProcessFix(velocity, "Velocity",
                    filter_parameters_.measurement_noise_parameters.meas_sigma_velocity_mps,
                    velocity_updates_allowed_, velocity_model_);
}

// Shares the model and sigma of the WiFi path; only the log label and the enabling flag differ.
bool InertialNavigationFilter::ProcessPositionMeasurement(const common::Sensor3Axis& position) {
  return ProcessFix(position, "Position",
                    filter_parameters_.measurement_noise_parameters.meas_sigma_position_m,
                    position_updates_allowed_, wifi_model_);
}

// A latch with two thresholds, so a value hovering near one limit does not toggle the updates.
// With limits of 10 and 5, a value of 12 blocks them, 7 keeps them blocked and 4 frees them, while
// 7 on an open gate leaves it open. Values equal to a limit, and NaN, change nothing.
void InertialNavigationFilter::UpdateMagnetometerGate(float anomaly_value) {
  const MagneticAnomalyDetectionThresholdParameters& thresholds =
      filter_parameters_.magnetic_anomaly_detection_threshol_parameters;
  if (anomaly_value > thresholds.upper_threshold) {
    mag_anomaly_latched_ = true;
  } else if (mag_anomaly_latched_ && anomaly_value < thresholds.lower_threshold) {
    mag_anomaly_latched_ = false;
  }
  mag_updates_allowed_ = !mag_anomaly_latched_;
}

}  // namespace estimator
}  // namespace motion
