/*
 * Derives a starting attitude and its covariance from short batches of accelerometer and
 * magnetometer samples, and separately judges whether the magnetometer batch has a plausible
 * strength. The estimate filters out unusable samples, averages each batch to a unit direction
 * with a spread, and solves the attitude from the two directions. The spreads then become the
 * covariance. Without magnetometer samples a synthetic direction stands in for the covariance and
 * the attitude comes from the accelerometer alone. Outputs are written step by step, so a false
 * result may leave some already changed.
 */
#include "motion/estimator/initial_attitude_estimation.h"

#include <algorithm>
#include <cmath>

#include "motion/common/logging.h"
#include "motion/common/orientation_math.h"
#include "motion/common/statistics/statistics.h"

namespace motion {
namespace estimator {
namespace {

// A direction with its spread: one sample has none, several are averaged.
bool MeanDirection(const std::vector<Eigen::Vector3f>& samples, Eigen::Vector3f* direction,
                   float* deviation) {
  // A single sample has no measurable spread, so the zero means unknown rather than exact.
  // EstimateInitialAttitude makes up for it with the extra magnetometer deviation and by skipping
  // the covariance for a lone accelerometer sample.
  if (samples.size() == 1) {
    *direction = samples.front().normalized();
    *deviation = 0.0f;
    return true;
  }
  return common::statistics::CalculateMeanDirectionAndDeviation(samples, direction, deviation);
}

// Keeps the samples that carry a direction; the rest are reported and
// dropped, so a zero or NaN reading cannot spoil the mean.
std::vector<Eigen::Vector3f> ValidSamples(const std::vector<Eigen::Vector3f>& samples,
                                          bool (*is_valid)(const Eigen::Vector3f&)) {
  std::vector<Eigen::Vector3f> valid;
  valid.reserve(samples.size());
  for (const Eigen::Vector3f& s : samples) {
    if (is_valid(s)) valid.push_back(s);
  }
  return valid;
}

// Attitude error covariance from the spread of the two directions:
// (sigma_a^2 (m m^T + w w^T) + sigma_m^2 a a^T) / |w|^2 with w = a x m, plus
// a 1e-5 floor on the diagonal. Left unchanged, and false, when not finite.
bool ComputeAttitudeCovariance(const Eigen::Vector3f& a_hat, const Eigen::Vector3f& m_hat,
                               float sigma_a, float sigma_m, Eigen::Matrix3f* P_attitude_error) {
  SM_CHECK(P_attitude_error != nullptr);
  // For unit inputs the length of w is the sine of the angle between them, so nearly parallel
  // directions inflate the covariance and parallel ones fail the finite check. With a = (0,0,1), m
  // = (1,0,0), sigma_a = 0.01 and sigma_m = 0.1 the diagonal is 0.00011, 0.00011, 0.01001:
  // rotation about the accelerometer direction depends on the magnetometer.
  const Eigen::Vector3f w = a_hat.cross(m_hat);
  Eigen::Matrix3f p = (sigma_a * sigma_a * (m_hat * m_hat.transpose() + w * w.transpose()) +
                       sigma_m * sigma_m * a_hat * a_hat.transpose()) /
                      w.squaredNorm();
  p.diagonal().array() += 1e-05f;
  if (!p.allFinite()) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  *P_attitude_error = p;
  return true;
}

}  // namespace

// True means the batch looks disturbed. An empty batch or a non-positive limit gives false, which
// then says only that no check was made.
bool DetectAnomalousInitialMag(const std::vector<Eigen::Vector3f>& mag_samples,
                               float max_deviation_percent, float max_norm_range_ut,
                               float expected_field_strength_ut) {
  if (mag_samples.empty()) return false;
  if (max_deviation_percent <= 0) {
    SM_LOG(WARNING) << "Max norm deviation percent value of " << max_deviation_percent
                    << " is non-positive." << " Aborting anomalous mag measurement detection.";
    return false;
  }
  if (max_norm_range_ut <= 0) {
    SM_LOG(WARNING) << "Max norm range value of " << max_norm_range_ut << " is non-positive."
                    << " Aborting anomalous mag measurement detection.";
    return false;
  }
  float max_norm = mag_samples.front().norm();
  float min_norm = max_norm;
  for (const Eigen::Vector3f& m : mag_samples) {
    max_norm = std::max(max_norm, m.norm());
    min_norm = std::min(min_norm, m.norm());
  }
  const float e = expected_field_strength_ut;
  // A percentage of the expected strength: 20 percent of 50 uT allows 10 uT either way, so norms
  // from 40 to 60 uT pass the next two checks.
  const float allowed = max_deviation_percent * e / 100.0f;
  if (max_norm - e > allowed) {
    SM_LOG(WARNING) << "Initial mag measurements have a max norm of " << max_norm
                    << "uT which exceeds expected norm of " << e << "uT by the max allowable of "
                    << allowed << "uT.";
    return true;
  }
  if (e - min_norm > allowed) {
    SM_LOG(WARNING) << "Initial mag measurements have a min norm of " << min_norm
                    << "uT which exceeds expected norm of " << e << "uT by the max allowable of "
                    << allowed << "uT.";
    return true;
  }
  // Catches a field that changes during the batch while staying inside the band. Norms of 45 and
  // 58 uT pass the limits above, but their range of 13 uT fails a limit of 10 uT.
  const float range = max_norm - min_norm;
  if (range > max_norm_range_ut) {
    SM_LOG(WARNING) << "Initial mag measurements have a norm range of " << range
                    << "uT which exceeds allowable of " << max_norm_range_ut << "uT.";
    return true;
  }
  return false;
}

bool EstimateInitialAttitude(const std::vector<Eigen::Vector3f>& accel_samples,
                             const std::vector<Eigen::Vector3f>& mag_samples,
                             float normalized_mag_deviation,
                             measurements::MagnetometerMetaModel* mag_meas_model,
                             Eigen::Matrix3f* B_R_G, Eigen::Matrix3f* P_attitude_covar) {
  SM_CHECK(mag_meas_model != nullptr);
  SM_CHECK(B_R_G != nullptr);
  SM_CHECK(P_attitude_covar != nullptr);

  const std::vector<Eigen::Vector3f> accel =
      ValidSamples(accel_samples, &common::IsValidAccelerometerVector);
  const std::vector<Eigen::Vector3f> mag =
      ValidSamples(mag_samples, &common::IsValidMagnetometerVector);
  // Having no magnetometer samples is allowed, but having only invalid ones is a failure and does
  // not fall back to the accelerometer alone.
  if (accel.empty() || (!mag_samples.empty() && mag.empty())) return false;

  Eigen::Vector3f a_hat;
  float sigma_a = 0.0f;
  if (!MeanDirection(accel, &a_hat, &sigma_a)) return false;

  Eigen::Vector3f m_hat;
  float sigma_m = 0.0f;
  if (!mag.empty()) {
    if (!MeanDirection(mag, &m_hat, &sigma_m)) return false;
  } else {
    if (!common::IsValidAccelerometerVector(a_hat)) return false;
    m_hat = common::SyntheticMagnetometerForAccel(a_hat).normalized();
    // The synthetic direction is computed from a_hat, so it inherits that spread.
    sigma_m = sigma_a;
  }
  // Independent errors add as squares: a spread of 0.03 and a deviation of 0.04 give 0.05.
  sigma_m = std::sqrt(sigma_m * sigma_m + normalized_mag_deviation * normalized_mag_deviation);
  // Reached with a zero when a single magnetometer sample meets a zero deviation; the
  // accelerometer spread is used instead.
  if (!(sigma_m > 0.0f)) sigma_m = sigma_a;

  if (mag.empty()) {
    if (!common::ComputeAttitudeFromAccel(a_hat, B_R_G)) return false;
  } else {
    double inclination = 0.0;
    if (!common::AngleBetweenVectors(a_hat, m_hat, &inclination)) return false;
    // Works on a copy with the measured angle, so the reference vector fits the samples and the
    // caller's model stays unchanged if the attitude cannot be solved.
    measurements::MagnetometerMeasurementModel reference = mag_meas_model->reference_model();
    reference.SetInclination(inclination);
    if (!common::ComputeAttitudeFromAccelMag(a_hat, m_hat,
                                             reference.ReferenceVector().cast<float>(), B_R_G)) {
      return false;
    }
    mag_meas_model->SetInclination(inclination);
  }

  // One accelerometer sample gives no spread to build on. The call succeeds but leaves
  // P_attitude_covar untouched, so the caller must fill it beforehand.
  if (accel.size() < 2) return true;

  return ComputeAttitudeCovariance(a_hat, m_hat, sigma_a, sigma_m, P_attitude_covar);
}

}  // namespace estimator
}  // namespace motion
