// The filter's IMU step: buffering, readiness, (re)initialisation,
// propagation and the re-initialisation triggers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "motion/common/logging.h"
#include "motion/common/sensor_types.h"
#include "motion/estimator/error_state_kalman_filter.h"
#include "motion/estimator/error_state_parameters_util.h"
#include "motion/estimator/inertial_navigation_filter.h"
#include "motion/estimator/initial_attitude_estimation.h"

namespace motion {
namespace estimator {
namespace {

constexpr int kGyroSensorType = common::kSensorTypeGyroscope;
// Mode value that lets Initialize() copy latest_gyro_cal_bias_ into the state. Entries with
// another mode leave the gyroscope bias as it is.
constexpr uint32_t kGyroBiasFromCalibrationMode = 1;

// a + b without wrapping: the timeout comes from Java and may be anything.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) {
    // A sum can only overflow when both operands have the same sign, so the sign of b alone tells
    // which limit was passed. With a = 1000000000 and b at the int64 maximum, the result is the
    // int64 maximum.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

bool IsFinite(const ImuMeasurement& imu) {
  return imu.gyro.value.allFinite() && imu.accel.value.allFinite();
}

}  // namespace

bool InertialNavigationFilter::ProcessImuMeasurement(const ImuMeasurement& imu) {
  // A non-finite pair would turn the whole state into NaN for good.
  if (!IsFinite(imu)) {
    SM_LOG(ERROR) << "ImuMeasurement timestamp " << imu.timestamp_ns
                  << " ignored. Its values must be finite.";
    // Returning here, ahead of the first-timestamp, rate and order steps, means a refused pair
    // leaves no trace in any of them.
    return false;
  }
  if (first_imu_timestamp_ns_ == -1) {
    first_imu_timestamp_ns_ = imu.timestamp_ns;
    if (health_logger_ != nullptr) health_logger_->OnFirstImuTimestamp(imu.timestamp_ns);
  }
  // The estimator may call OnGyroTimeGap() from inside this call, which clears the initialisation
  // buffers. That has to happen before the current pair is stored: the pair after the gap then
  // becomes the first sample of the new attempt, and SecondsSinceFirstImu() still reports the last
  // pair before the gap.
  if (gyro_rate_estimator_ != nullptr) gyro_rate_estimator_->AddTimestamp(imu.timestamp_ns);

  // The emptiness test must come first because back() needs a record. Equal times are refused as
  // well as older ones, since the integrator steps between records and needs a positive interval.
  if (!imu_buffer_.empty() && (imu.timestamp_ns <= state_.timestamp_ns() ||
                               imu.timestamp_ns <= imu_buffer_.back().timestamp_ns)) {
    SM_LOG(ERROR) << "ImuMeasurement timestamp " << imu.timestamp_ns
                  << " ignored. Must be strictly later in time than"
                  << " state timestamp " << state_.timestamp_ns()
                  << " and latest measurement timestamp " << imu_buffer_.back().timestamp_ns
                  << ".";
    return false;
  }
  imu_buffer_.push_back(imu);
  // Never trimmed by propagation before the first initialisation: while the
  // filter waits, only as many records as initialisation can use are kept.
  if (!initialized_ && imu_buffer_.size() > accel_init_buffer_.capacity()) imu_buffer_.pop_front();
  UpdateGyroStillness();

  // While a re-initialisation is pending, samples are collected here and the old state still goes
  // on propagating below, so callers keep getting poses until a new attitude replaces it.
  if (!initialized_ || reinitialization_pending()) {
    accel_init_buffer_.push_back(imu);
    // On failure TriggerReinitialization() throws the collected samples away, so the next attempt
    // does not reuse the ones that just failed. An earlier successful initialisation stays in
    // force: initialized_ is never set back to false here.
    if (IsReadyToInitialize() && !Initialize()) {
      SM_LOG(WARNING) << "Failed to initialize filter at t=" << SecondsSinceFirstImu()
                      << ". Resetting and attempting to reinitialize.";
      TriggerReinitialization();
    }
  }
  // Directly after an initialisation the buffer holds a single record, at the state time, so there
  // is no interval to integrate and the result is false.
  return Propagate();
}

double InertialNavigationFilter::SecondsSinceFirstImu() const {
  if (imu_buffer_.empty() || first_imu_timestamp_ns_ == -1) return 0.0;
  // In double: the two times may lie further apart than int64 can subtract.
  return (static_cast<double>(imu_buffer_.back().timestamp_ns) -
          static_cast<double>(first_imu_timestamp_ns_)) *
         1e-9;
}

// Feeds the detector from the front of the IMU buffer, the oldest record kept, and not from the
// pair that has just arrived. Runs after the push, so front() always has a record.
void InertialNavigationFilter::UpdateGyroStillness() {
  if (!gyro_stillness_rate_set_) {
    SM_LOG(VERBOSE) << "Cannot update the gyro norm stillness tracker since its input rate has "
                       "not been setup.";
    return;
  }
  const ImuMeasurement& front = imu_buffer_.front();
  gyro_stillness_detector_.Update(front.gyro.value);
  if (debug_logger_ != nullptr) {
    const auto& statistics = gyro_stillness_detector_.statistics();
    const float variance = statistics.full() ? statistics.variance() : 0.0f;
    const float mean = statistics.full() ? statistics.mean() : 0.0f;
    debug::LogScalar(*debug_logger_, "gyro_norm_mov_variance", front.timestamp_ns, variance);
    debug::LogScalar(*debug_logger_, "gyro_norm_mov_mean", front.timestamp_ns, mean);
    debug::LogScalar(*debug_logger_, "gyro_reinit_stillness_score", front.timestamp_ns,
                     GyroStillnessScore());
  }
}

// Combines two criteria: a mean rate above max_moving_mean scores 0 whatever the variance, so a
// smooth steady turn does not pass for stillness. Otherwise the variance decides. Initialize()
// compares the result with min_stillness_score.
float InertialNavigationFilter::GyroStillnessScore() const {
  if (!gyro_stillness_rate_set_) {
    SM_LOG(WARNING) << "The gyro norm stillness detector is not setup for the input sampling "
                       "rate. Cannot compute the stillness score and will return 1 to assume "
                       "stillness in the absence of stillness detector input.";
    return 1.0f;
  }
  const GyroStillnessParameters& p = filter_parameters_.reinitialization_parameters.gyro_stillness;
  const auto& statistics = gyro_stillness_detector_.statistics();
  // Until the window is full the mean counts as 0, so the check below cannot reject and the
  // detector's own score decides.
  const float mean = statistics.full() ? statistics.mean() : 0.0f;
  if (mean > p.max_moving_mean) return 0.0f;
  return gyro_stillness_detector_.StillnessScore(p.variance_center, p.variance_half_width);
}

// A refused rate leaves gyro_stillness_rate_set_ as it was. Before the first accepted rate the
// score is a constant 1, which lets a re-initialisation through without evidence of stillness.
void InertialNavigationFilter::OnGyroRateChange(float rate_hz) {
  if (health_logger_ != nullptr) health_logger_->OnGyroscopeRateChange(rate_hz);
  // The detector refuses rates below 90% of its own (with the verbose line)
  // and reports a rate it cannot reach exactly.
  if (gyro_stillness_detector_.SetInputRate(rate_hz)) gyro_stillness_rate_set_ = true;
}

void InertialNavigationFilter::OnGyroTimeGap(float gap_s) {
  if (health_logger_ != nullptr) health_logger_->OnGyroscopeTimeGap(gap_s);
  SM_LOG(WARNING) << "Triggering re-init due to this time gap event.";
  TriggerReinitialization();
}

// Judges the magnetometer once the filter has converged. The health logger gets the ratio whatever
// the verdict, and a ratio exactly at the limit is still accepted. converged_ stays true through
// the trigger; a later Initialize() resets it when a convergence metric is configured.
void InertialNavigationFilter::OnFilterConverged() {
  converged_ = true;
  if (health_logger_ != nullptr) health_logger_->OnFilterConverged(invalid_mag_ratio_);
  const float limit =
      filter_parameters_.reinitialization_parameters.max_invalid_mag_ratio_at_convergence;
  if (invalid_mag_ratio_ > limit) {
    SM_LOG(WARNING) << "Magnetometer invalid model ratio during the convergence window equals "
                    << invalid_mag_ratio_ << " , which exceeds allowable ratio of " << limit
                    << " during convergence.";
    TriggerReinitialization();
  }
}

void InertialNavigationFilter::OnSensorSaturation(const common::Sensor3Axis& sample) {
  if (sample.sensor_type == kGyroSensorType && health_logger_ != nullptr) {
    health_logger_->OnGyroscopeSaturation();
  }
  SM_LOG(WARNING) << "Inertial navigation filter OnSensorSaturation handler triggered "
                     "re-initialization due to sensor type:"
                  << common::SensorTypeName(sample.sensor_type) << " saturation.";
  TriggerReinitialization();
}

// Drops the collected samples and asks for a new initialisation. ProcessImuMeasurement() also
// calls this after each failed attempt, so on an initialised filter a long hold-off reports
// OnReinitializationTriggered() to the health logger repeatedly.
void InertialNavigationFilter::TriggerReinitialization() {
  accel_init_buffer_.clear();
  mag_init_buffer_.clear();
  // A noted switch back to the nominal magnetometer model belongs to the next
  // initialisation that succeeds, not to the attempt a hold-off or a failure
  // ends: only a successful initialisation clears it.
  reinit_flags_ &= kSwitchToNominalMag;
  SM_LOG(INFO) << "TriggerReinitialization call has reset the re-initialization variables.";
  // Before the first initialisation no pending flag is needed: ProcessImuMeasurement() collects
  // samples anyway while initialized_ is false. Leaving the flag clear also keeps the stillness
  // gate out of the first initialisation.
  if (!initialized_) return;
  reinit_flags_ |= kReinitPending;
  SM_LOG(WARNING) << "TriggerReinitialization call set the pending reinit flag to true at t="
                  << SecondsSinceFirstImu();
  if (health_logger_ != nullptr) health_logger_->OnReinitializationTriggered();
}

// Decides whether the collected samples suffice, either by count or by elapsed time. Both ways
// need at least one IMU pair.
bool InertialNavigationFilter::IsReadyToInitialize() const {
  const AttitudeEstimateInitializationParameters& p =
      filter_parameters_.attitude_estimate_initialization_parameters;
  // Counted as received: records dropped from a full buffer still count.
  const int64_t n = accel_init_buffer_.received();
  const int64_t m = mag_init_buffer_.received();
  if (n == 0) return false;
  // When a magnetometer sample is required, its absence blocks the timeout path too. The filter
  // then waits as long as it takes.
  if (p.min_mag_samples >= 1 && m == 0) return false;
  // Starts from the int64 minimum so that an empty IMU buffer never wins the maximum below. Either
  // stream can advance the clock: with a first pair at 1 s and a timeout of 2 s, a magnetometer
  // sample at 3 s is enough.
  int64_t newest = imu_buffer_.empty() ? std::numeric_limits<int64_t>::min()
                                       : imu_buffer_.back().timestamp_ns;
  if (m > 0) newest = std::max(newest, mag_init_buffer_.back().timestamp_ns);
  if (newest >= SaturatingAdd(accel_init_buffer_.first_timestamp_ns(),
                              p.initialization_timeout_ns)) {
    SM_LOG(INFO) << "Reached filter initialization timeout. Initializing the "
                 << "filter with " << n << " accelerometer samples and " << m
                 << " magnetometer samples.";
    return true;
  }
  // Counts compare as signed: a negative minimum from Java means "none needed".
  if (n >= p.min_imu_pairs && m >= p.min_mag_samples) {
    SM_LOG(INFO) << "Accumulated sufficient number of accelerometer and magnetometer samples "
                    "before timeout. Ready to initialize the filter.";
    return true;
  }
  return false;
}

// Builds a fresh state in a fixed order: stillness gate, magnetometer model, covariance, process
// noise, attitude, time, metrics, gyroscope bias, then flags and callbacks. A failure at the
// attitude step leaves the covariance already reset while the previous attitude and state time
// remain.
bool InertialNavigationFilter::Initialize() {
  if (reinitialization_pending()) {
    const float min_score =
        filter_parameters_.reinitialization_parameters.gyro_stillness.min_stillness_score;
    if (GyroStillnessScore() < min_score) {
      SM_LOG(INFO) << "Holding off re-initialization since the device is not sufficiently "
                      "still. Clearing the accumulated accel and mag attitude init measurement "
                      "buffers for the next re-init attempt.";
      accel_init_buffer_.clear();
      mag_init_buffer_.clear();
      return false;
    }
  }
  // Must precede the covariance and process noise set-up, because both take their inclination
  // terms from whichever magnetometer model is active.
  if ((reinit_flags_ & kSwitchToNominalMag) != 0 && mag_meta_model_->SwitchToNominalModel()) {
    SM_LOG(INFO) << "Switched to nominal magnetometer model";
  }

  // The sigmas are standard deviations and go on the diagonal of a square-root factor, so a sigma
  // of 0.1 becomes a variance of 0.01. A diagonal matrix is also upper triangular, which is what
  // the flag passed with the factor declares.
  const std::array<double, 16> sigmas =
      ErrorStateSigmas(filter_parameters_.initial_state_uncertainties_parameters);
  common::PoseState::Factor factor = common::PoseState::Factor::Zero();
  for (int i = 0; i < 16; ++i) factor(i, i) = static_cast<float>(sigmas[i]);
  factor(common::error_index::kInclination, common::error_index::kInclination) =
      mag_meta_model_->active_model()->model_objects().initial_inclination_sigma_rad;
  state_.SetCovarianceFactor(factor, true);
  BuildProcessNoise();

  if (!InitializeAttitude()) return false;
  state_.set_timestamp_ns(imu_buffer_.back().timestamp_ns);

  // The convergence window starts over from the new covariance, and the invalid-magnetometer ratio
  // with it, so that OnFilterConverged() judges only updates made since this initialisation.
  if (filter_metrics_ != nullptr && filter_metrics_->HasConvergenceMetric()) {
    if (!filter_metrics_->InitializeGeneralizedVarianceBuffer(state_.ComputeCovariance(),
                                                             state_.timestamp_ns())) {
      return false;
    }
    invalid_mag_ratio_ = 0.0f;
    mag_update_count_ = 0;
    converged_ = false;
  }

  // Needs the new state time. As that is the newest record's time, everything older goes and one
  // record stays as the start of the next integration step.
  TrimImuBuffer();
  accel_init_buffer_.clear();
  mag_init_buffer_.clear();

  if (filter_parameters_.calibration_mode_parameters_count > 0) {
    const pb_size_t count = std::min<pb_size_t>(filter_parameters_.calibration_mode_parameters_count, 4);
    for (pb_size_t i = 0; i < count; ++i) {
      const CalibrationModeEntry& entry = filter_parameters_.calibration_mode_parameters[i];
      if (entry.sensor_type == kGyroSensorType &&
          entry.calibration_mode == kGyroBiasFromCalibrationMode) {
        // Until a gyroscope calibration has arrived the stored bias is zero, so this sets the bias
        // to zero. The first matching entry ends the search.
        state_.mutable_nominal_state().segment<3>(common::nominal_index::kGyroBias) =
            latest_gyro_cal_bias_.cast<double>();
        SM_LOG(INFO) << "Initialized gyro bias state using the latest gyro cal data to "
                     << latest_gyro_cal_bias_.transpose();
        break;
      }
    }
  }

  // Cleared before the callbacks run, so a callback that queries the filter sees it initialised
  // with nothing pending. This also uses up a noted switch to the nominal model.
  reinit_flags_ = 0;
  initialized_ = true;
  for (const ReinitializationCallback& callback : reinit_callbacks_) callback(state_.timestamp_ns());
  SM_LOG(INFO) << "Successfully initialized filter at timestamp: " << state_.timestamp_ns();
  LogStateAndCovariance();
  return true;
}

// Estimates the attitude from all buffered vectors. Nothing in the state is written until both the
// anomaly check and the estimate have succeeded, so an early return keeps the previous attitude.
bool InertialNavigationFilter::InitializeAttitude() {
  const AttitudeEstimateInitializationParameters& p =
      filter_parameters_.attitude_estimate_initialization_parameters;
  std::vector<Eigen::Vector3f> accel_vectors;
  std::vector<Eigen::Vector3f> mag_vectors;
  accel_vectors.reserve(accel_init_buffer_.size());
  mag_vectors.reserve(mag_init_buffer_.size());
  for (const ImuMeasurement& record : accel_init_buffer_) {
    accel_vectors.push_back(record.accel.value);
    if (debug_logger_ != nullptr) {
      debug::LogEigenMatrix(*debug_logger_, "init_accel", record.timestamp_ns, record.accel.value);
    }
  }
  for (const common::Sensor3Axis& record : mag_init_buffer_) {
    mag_vectors.push_back(record.value);
    if (debug_logger_ != nullptr) {
      debug::LogEigenMatrix(*debug_logger_, "init_mag", record.timestamp_ns, record.value);
    }
  }

  const float field_strength = static_cast<float>(mag_meta_model_->field_strength());
  if (DetectAnomalousInitialMag(mag_vectors, p.max_mag_norm_deviation_percent,
                                p.max_mag_norm_range_ut, field_strength)) {
    SM_LOG(INFO) << "Initial magnetometer measurements deemed anomalous. ";
    return false;
  }
  // Turns the deviation from microtesla into a fraction of the field: 2.5 uT in a 50 uT field
  // gives 0.05. Without a positive field strength it is 0 instead of a division by zero.
  const float normalized_mag_deviation =
      field_strength > 0.0f ? initial_mag_sigma_ut_ / field_strength : 0.0f;

  Eigen::Matrix3f b_r_g;
  // Stays the configured attitude block when too few samples give no estimate.
  Eigen::Matrix3f attitude_covariance =
      state_.ComputeCovariance().block<3, 3>(common::error_index::kAttitude,
                                             common::error_index::kAttitude).cast<float>();
  if (!EstimateInitialAttitude(accel_vectors, mag_vectors, normalized_mag_deviation,
                               mag_meta_model_.get(), &b_r_g, &attitude_covariance)) {
    return false;
  }
  heading_uncertainty_->SetReferenceField(mag_meta_model_->reference_model());
  heading_uncertainty_->Apply(&state_);
  // Counts the records still held, not those received. Below the minimum the configured attitude
  // block stays in place.
  if (static_cast<int64_t>(accel_init_buffer_.size()) >= p.min_accel_samples_for_covariance) {
    ApplyAttitudeCovariance(attitude_covariance);
  }

  const double inclination =
      std::clamp(mag_meta_model_->inclination(), -ErrorStateKalmanFilter::kMaxInclinationRad,
                 ErrorStateKalmanFilter::kMaxInclinationRad);
  state_.mutable_nominal_state()[common::nominal_index::kInclination] = inclination;
  // B_R_G maps navigation-frame vectors into the body; the state holds the
  // body-to-navigation rotation.
  Eigen::Quaterniond q(b_r_g.transpose().cast<double>());
  // The matrix was computed in float, so its quaternion can be slightly off unit length.
  q.normalize();
  state_.set_attitude(q);

  // The deviation is +infinity until a calibration reports one, which means no bound on the
  // heading error.
  heading_uncertainty_->SetDeviation(best_mag_cal_deviation_ut_);
  heading_uncertainty_->Apply(&state_);
  if (health_logger_ != nullptr) {
    health_logger_->OnAttitudeInitialized(static_cast<float>(inclination),
                                          state_.heading_error_rad());
  }
  return true;
}

void InertialNavigationFilter::ApplyAttitudeCovariance(Eigen::Matrix3f attitude_covariance) {
  // Keeps a few very consistent samples from claiming too much certainty. At g = 9.81 the smallest
  // sigma is 0.25 / 9.81 = 0.0255 rad, a variance of about 0.00065. Only the diagonal is raised,
  // which cannot make a valid covariance indefinite.
  const double floor_sigma = 0.25 / accel_model_.gravity();
  const float floor = static_cast<float>(floor_sigma * floor_sigma);
  for (int i = 0; i < 3; ++i) {
    if (attitude_covariance(i, i) < floor) attitude_covariance(i, i) = floor;
  }
  common::PoseState::Covariance covariance = state_.ComputeCovariance();
  covariance.block<3, 3>(common::error_index::kAttitude, common::error_index::kAttitude) =
      attitude_covariance.cast<double>();
  if (!state_.SetCovariance(covariance)) {
    SM_LOG_FATAL_ERROR_GUARD();
    SM_LOG(ERROR) << "Failed to set covariance matrix with updated attitude covariance";
  }
}

// Integrates into a separate PoseState, so a step that cannot be made leaves state_ untouched. The
// trim has to follow the new timestamp, and the post-propagation step comes last so that its
// corrections act on the advanced state.
bool InertialNavigationFilter::Propagate() {
  if (!initialized_) return false;
  common::PoseState propagated;
  if (!integrator_.Integrate(*dynamics_, imu_buffer_, &process_noise_, state_, &propagated)) {
    return false;
  }
  state_.AssignPropagated(propagated.nominal_state());
  state_.set_timestamp_ns(propagated.timestamp_ns());
  state_.SetCovarianceFactor(propagated.covariance_factor(),
                             propagated.factor_is_upper_triangular());
  LogStateAndCovariance();
  TrimImuBuffer();
  if (filter_metrics_ != nullptr && filter_metrics_->HasConvergenceMetric()) {
    filter_metrics_->UpdateConvergenceMetric(state_.ComputeCovariance(), state_.timestamp_ns());
  }
  // Must hold a callable for every configuration, since calling an empty std::function throws.
  post_propagation_step_();
  return true;
}

void InertialNavigationFilter::TrimImuBuffer() {
  // Strictly older records only: the one at the state time is the starting point of the next step.
  while (!imu_buffer_.empty() && imu_buffer_.front().timestamp_ns < state_.timestamp_ns()) {
    imu_buffer_.pop_front();
  }
}

void InertialNavigationFilter::LogStateAndCovariance() const {
  if (debug_logger_ == nullptr) return;
  debug::LogEigenMatrix(*debug_logger_, "covariance", state_.timestamp_ns(),
                        state_.ComputeCovariance());
  debug::LogEigenMatrix(*debug_logger_, "state", state_.timestamp_ns(), state_.nominal_state());
}

}  // namespace estimator
}  // namespace motion
