#ifndef MOTION_COMMON_SQRT_EXTENDED_KALMAN_FILTER_H_
#define MOTION_COMMON_SQRT_EXTENDED_KALMAN_FILTER_H_

#include <Eigen/Cholesky>
#include <Eigen/Core>

namespace motion {
namespace common {

// Square-root covariance arithmetic of the error-state filter. The factor S
// is 16 x 16 float with P = S^T S; it is never squared except to form the
// 3 x 3 innovation covariance.
class SqrtExtendedKalmanFilter {
 public:
  using Factor = Eigen::Matrix<float, 16, 16>;
  using Jacobian = Eigen::Matrix<float, 3, 16>;
  using Gain = Eigen::Matrix<float, 16, 3>;
  using InnovationFactorization = Eigen::LLT<Eigen::Matrix3f>;

  // K = P H^T (H P H^T + diag(r))^-1 with P = S^T S. The Cholesky
  // factorisation of the innovation covariance is left in *factorization.
  // Returns false, with *gain zeroed, when the innovation covariance is not
  // finite or not positive definite, or a variance is negative: no usable
  // gain exists then.
  static bool ComputeGain(const Factor& factor, const Jacobian& jacobian,
                          const Eigen::Vector3f& measurement_variances, Gain* gain,
                          InnovationFactorization* factorization);

  // Joseph form in square-root shape:
  // P <- (I - K H) P (I - K H)^T + K diag(r) K^T, realised as a QR of
  // [S (I - K H)^T ; (K diag(sqrt r))^T]. Leaves an upper-triangular factor.
  static void JosephUpdate(const Gain& gain, const Jacobian& jacobian,
                           const Eigen::Vector3f& measurement_variances, Factor* factor,
                           bool* factor_is_upper_triangular);

  // P <- Phi P Phi^T + h diag(Q), realised as a QR of [S Phi^T ; diag(sqrt(Q_ii h))].
  // Only the diagonal of the process noise is used.
  static void Propagate(const Factor& transition, const Eigen::Matrix<float, 16, 16>& process_noise,
                        float h, Factor* factor, bool* factor_is_upper_triangular);
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_SQRT_EXTENDED_KALMAN_FILTER_H_
