/*
 * Computes the Kalman gain and carries the covariance through updates and time steps as a factor
 * S, with P = S^T S. An update calls for ComputeGain first and, only if it succeeds, JosephUpdate
 * with the same Jacobian and variances. Both covariance steps stack two blocks whose squares add
 * up to the new P, then reduce the stack by QR to a 16 x 16 upper triangle.
 */
#include "motion/common/sqrt_extended_kalman_filter.h"

#include <Eigen/QR>

#include "motion/common/logging.h"

namespace motion {
namespace common {

bool SqrtExtendedKalmanFilter::ComputeGain(const Factor& factor, const Jacobian& jacobian,
                                           const Eigen::Vector3f& measurement_variances,
                                           Gain* gain, InnovationFactorization* factorization) {
  SM_CHECK(gain != nullptr);
  SM_CHECK(factorization != nullptr);
  const Eigen::Matrix<float, 16, 16> p = factor.transpose() * factor;
  // H P serves twice: in the innovation covariance and as the right-hand side of the gain solve.
  const Eigen::Matrix<float, 3, 16> hp = jacobian * p;
  Eigen::Matrix3f innovation_covariance = hp * jacobian.transpose();
  // Positive variances keep the sum positive definite even when P is zero.
  innovation_covariance.diagonal() += measurement_variances;
  factorization->compute(innovation_covariance);
  // A NaN passes the factorisation's pivot test, so finiteness is checked
  // on the input as well. A negative variance could still leave Shat
  // positive definite, but its square root in the update could not exist.
  if (!innovation_covariance.allFinite() || factorization->info() != Eigen::Success ||
      (measurement_variances.array() < 0.0f).any()) {
    gain->setZero();
    return false;
  }
  // K^T = Shat^-1 H P, since Shat and P are symmetric.
  *gain = factorization->solve(hp).transpose();
  return true;
}

void SqrtExtendedKalmanFilter::JosephUpdate(const Gain& gain, const Jacobian& jacobian,
                                            const Eigen::Vector3f& measurement_variances,
                                            Factor* factor, bool* factor_is_upper_triangular) {
  Factor i_minus_kh = -gain * jacobian;
  i_minus_kh.diagonal().array() += 1.0f;
  Eigen::Matrix<float, 19, 16> stacked;
  stacked.topRows<16>() = *factor * i_minus_kh.transpose();
  // A negative variance would give NaN here, which is why ComputeGain refuses one.
  stacked.bottomRows<3>() =
      (gain * measurement_variances.cwiseSqrt().asDiagonal()).transpose();
  // Q cancels in the square, so R alone reproduces P; signs on R's diagonal do not matter. Below
  // the diagonal the QR matrix holds reflector data, so only the upper triangle may be copied.
  Eigen::HouseholderQR<Eigen::Matrix<float, 19, 16>> qr(stacked);
  *factor = qr.matrixQR().topRows<16>().triangularView<Eigen::Upper>();
  *factor_is_upper_triangular = true;
}

void SqrtExtendedKalmanFilter::Propagate(const Factor& transition,
                                         const Eigen::Matrix<float, 16, 16>& process_noise,
                                         float h, Factor* factor,
                                         bool* factor_is_upper_triangular) {
  Eigen::Matrix<float, 32, 16> stacked;
  stacked.topRows<16>() = *factor * transition.transpose();
  stacked.bottomRows<16>().setZero();
  // Squaring restores the added noise: with Q_ii = 4 and h = 0.25 the entry is 1, and 1 = 4 *
  // 0.25. The product must not be negative.
  stacked.bottomRows<16>().diagonal() = (process_noise.diagonal() * h).cwiseSqrt();
  Eigen::HouseholderQR<Eigen::Matrix<float, 32, 16>> qr(stacked);
  *factor = qr.matrixQR().topRows<16>().triangularView<Eigen::Upper>();
  *factor_is_upper_triangular = true;
}

}  // namespace common
}  // namespace motion
