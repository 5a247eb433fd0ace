// The pose record the filter owns and readers copy: nominal state, the
// error-state correction of the latest update, the square-root factor S of the
// error covariance (P = S^T S), the state time and the heading-error bound.
//
// Invariants: the error state is all zeros outside a measurement update; the
// triangular flag is true exactly when S is upper triangular (an operation that
// multiplies S from the right clears it, a QR re-triangularisation sets it).
#ifndef MOTION_COMMON_SENSOR_POSE_STATE_H_
#define MOTION_COMMON_SENSOR_POSE_STATE_H_

#include <cstdint>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Geometry>

namespace motion {
namespace common {

// Nominal state (17 elements), first index of each block.
namespace nominal_index {
inline constexpr int kPosition = 0;      // 3, m, navigation frame (x east, y north, z up)
inline constexpr int kVelocity = 3;      // 3, m/s
inline constexpr int kQuaternion = 6;    // 4, x y z w, body to navigation frame
inline constexpr int kGyroBias = 10;     // 3, rad/s
inline constexpr int kInclination = 13;  // 1, rad, kept within +-85 degrees
inline constexpr int kAccelBias = 14;    // 3, m/s^2
inline constexpr int kSize = 17;
}  // namespace nominal_index

// Error state (16 elements), first index of each block.
namespace error_index {
inline constexpr int kPosition = 0;
inline constexpr int kVelocity = 3;
inline constexpr int kAttitude = 6;  // small rotation vector, body frame
inline constexpr int kGyroBias = 9;
inline constexpr int kInclination = 12;
inline constexpr int kAccelBias = 13;
inline constexpr int kSize = 16;
}  // namespace error_index

inline constexpr double kDefaultInclinationRad = 1.0129842497207;
inline constexpr float kNoHeadingBoundRad = 3.14159265358979f;

template <typename StateScalar, typename CovarianceScalar>
class SensorPoseState {
 public:
  using NominalVector = Eigen::Matrix<StateScalar, nominal_index::kSize, 1>;
  using ErrorVector = Eigen::Matrix<StateScalar, error_index::kSize, 1>;
  using Factor = Eigen::Matrix<CovarianceScalar, error_index::kSize, error_index::kSize>;
  using Covariance = Eigen::Matrix<double, error_index::kSize, error_index::kSize>;

  SensorPoseState() { SetToDefault(); }

  // Zero factor (triangular), zero state except the unit quaternion and the
  // default inclination, time 0, no heading bound.
  void SetToDefault() {
    nominal_state_.setZero();
    nominal_state_[nominal_index::kQuaternion + 3] = StateScalar(1);
    nominal_state_[nominal_index::kInclination] = StateScalar(kDefaultInclinationRad);
    error_state_.setZero();
    covariance_factor_.setZero();
    factor_is_upper_triangular_ = true;
    timestamp_ns_ = 0;
    heading_error_rad_ = kNoHeadingBoundRad;
  }

  // Takes a propagated nominal state and normalises its quaternion.
  void AssignPropagated(const NominalVector& state) {
    nominal_state_ = state;
    auto q = nominal_state_.template segment<4>(nominal_index::kQuaternion);
    const StateScalar norm = q.norm();
    if (norm > StateScalar(0)) q /= norm;
  }

  // Stores the upper Cholesky factor U of covariance (P = U^T U). False, with
  // the state unchanged, when the factorisation fails.
  bool SetCovariance(const Covariance& covariance) {
    Eigen::LLT<Covariance> llt(covariance);
    if (llt.info() != Eigen::Success) return false;
    const Covariance upper = llt.matrixU();
    if (!upper.allFinite()) return false;
    covariance_factor_ = upper.template cast<CovarianceScalar>();
    factor_is_upper_triangular_ = true;
    return true;
  }

  // P = S^T S in double.
  Covariance ComputeCovariance() const {
    const Covariance s = covariance_factor_.template cast<double>();
    return s.transpose() * s;
  }

  const NominalVector& nominal_state() const { return nominal_state_; }
  NominalVector& mutable_nominal_state() { return nominal_state_; }

  const ErrorVector& error_state() const { return error_state_; }
  ErrorVector& mutable_error_state() { return error_state_; }

  const Factor& covariance_factor() const { return covariance_factor_; }
  // The caller states whether what it leaves in the factor is upper triangular
  // with set_factor_is_upper_triangular.
  Factor& mutable_covariance_factor() { return covariance_factor_; }
  void SetCovarianceFactor(const Factor& factor, bool upper_triangular) {
    covariance_factor_ = factor;
    factor_is_upper_triangular_ = upper_triangular;
  }
  bool factor_is_upper_triangular() const { return factor_is_upper_triangular_; }
  void set_factor_is_upper_triangular(bool value) { factor_is_upper_triangular_ = value; }

  int64_t timestamp_ns() const { return timestamp_ns_; }
  void set_timestamp_ns(int64_t value) { timestamp_ns_ = value; }

  float heading_error_rad() const { return heading_error_rad_; }
  void set_heading_error_rad(float value) { heading_error_rad_ = value; }

  // Attitude as a quaternion (body to navigation frame).
  Eigen::Quaternion<StateScalar> attitude() const {
    const auto& q = nominal_state_;
    return Eigen::Quaternion<StateScalar>(q[nominal_index::kQuaternion + 3],
                                          q[nominal_index::kQuaternion + 0],
                                          q[nominal_index::kQuaternion + 1],
                                          q[nominal_index::kQuaternion + 2]);
  }
  void set_attitude(const Eigen::Quaternion<StateScalar>& q) {
    nominal_state_.template segment<4>(nominal_index::kQuaternion) = q.coeffs();  // x y z w
  }

 private:
  NominalVector nominal_state_;
  ErrorVector error_state_;
  Factor covariance_factor_;  // column major
  bool factor_is_upper_triangular_ = true;
  int64_t timestamp_ns_ = 0;
  float heading_error_rad_ = kNoHeadingBoundRad;
};

using PoseState = SensorPoseState<double, float>;

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_SENSOR_POSE_STATE_H_
