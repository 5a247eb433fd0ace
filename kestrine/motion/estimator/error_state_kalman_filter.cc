/*
 * Runs one square-root Kalman measurement update on a pose state, in place. Update evaluates the
 * model at the current state, derives a gain from the covariance factor and the measurement
 * variances, lets the NIS verifier and the gain modifier act on that gain, and applies the result
 * to both the factor and the error state. InjectErrorState then moves the error into the nominal
 * state and re-expresses the factor about the new attitude. The factor S stands for P = S^T S, and
 * the upper-triangular flag has to follow each change of S.
 */
#include "motion/estimator/error_state_kalman_filter.h"

#include <algorithm>

#include "motion/common/logging.h"
#include "motion/common/small_square_sparse_mat.h"
#include "motion/common/sqrt_extended_kalman_filter.h"
#include "motion/dynamics/pose_kinematics.h"

namespace motion {
namespace estimator {
namespace {

namespace ni = common::nominal_index;
namespace ei = common::error_index;
using common::SqrtExtendedKalmanFilter;

void LogUpdateChannels(debug::DebugMatrixLoggerInterface& logger, const std::string& name,
                       const common::ThreeAxisMeasurement& measurement,
                       const Eigen::Vector3f& true_measurement, const Eigen::Vector3f& predicted,
                       const Eigen::Vector3f& innovation, const common::PoseState::ErrorVector& dx,
                       bool valid) {
  const int64_t t = measurement.timestamp_ns;
  debug::LogEigenMatrix(logger, debug::FormatDebugName(name, "_orig_meas"), t, measurement.value);
  debug::LogEigenMatrix(logger, debug::FormatDebugName(name, "_true_meas"), t, true_measurement);
  debug::LogEigenMatrix(logger, debug::FormatDebugName(name, "_pred_meas"), t, predicted);
  debug::LogEigenMatrix(logger, debug::FormatDebugName(name, "_innov"), t, innovation);
  debug::LogEigenMatrix(logger, debug::FormatDebugName(name, "_meas_cov"), t,
                        measurement.covariance);
  debug::LogEigenMatrix(logger, debug::FormatDebugName(name, "_dx"), t, dx);
  debug::LogScalar(logger, debug::FormatDebugName(name, "_valid"), t,
                   static_cast<int32_t>(valid));
}

}  // namespace

bool ErrorStateKalmanFilter::Update(
    const common::ThreeAxisMeasurement& measurement,
    const measurements::ThreeAxisSensorPoseMeasurementModelInterface& model,
    const measurements::gain_modifiers::GainModifier* gain_modifier, ModelVerifier* verifier,
    common::PoseState* state, debug::DebugMatrixLoggerInterface* debug_logger) {
  if (state == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  measurements::MeasurementJacobian h;
  model.Jacobian(*state, &h);
  Eigen::Vector3f predicted = Eigen::Vector3f::Zero();
  Eigen::Vector3f innovation = Eigen::Vector3f::Zero();
  Eigen::Vector3f true_measurement = Eigen::Vector3f::Zero();
  model.Innovation(*state, measurement, &innovation, &predicted, &true_measurement);
  // Only the diagonal enters the gain and the Joseph update; the _meas_cov debug channel still
  // logs the full matrix.
  const Eigen::Vector3f r = measurement.covariance.diagonal();

  SqrtExtendedKalmanFilter::Gain k;
  SqrtExtendedKalmanFilter::InnovationFactorization factorization;
  // Samples and configuration come from outside: a NaN or a non-positive
  // variance must not reach the factor, where it would stay for good.
  if (!SqrtExtendedKalmanFilter::ComputeGain(state->covariance_factor(), h, r, &k,
                                             &factorization) ||
      !innovation.allFinite()) {
    SM_LOG(ERROR) << "Skipping the " << model.Name()
                  << " measurement update: its innovation covariance is not finite and positive "
                     "definite, or its innovation is not finite.";
    // Nothing has been written so far, so the factor survives and the verifier does not count this
    // sample.
    return false;
  }

  // Starts at infinity and not at 0, which would read as a perfect fit if the call below left it
  // untouched.
  double nis = std::numeric_limits<double>::infinity();
  model.MahalanobisDistance(*state, innovation, factorization, &nis);

  bool valid = true;
  if (verifier != nullptr) {
    verifier->Update(static_cast<float>(nis));
    valid = verifier->IsValid();
    if (debug_logger != nullptr) {
      debug::LogScalar(*debug_logger, debug::FormatDebugName(model.Name(), "_nis"),
                       measurement.timestamp_ns, nis);
    }
  }
  if (gain_modifier != nullptr) {
    gain_modifier->ModifyGain(valid, &k);
  } else if (!valid) {
    // With K = 0 the Joseph form (I - KH) P (I - KH)^T + K R K^T is just P and the correction is
    // 0, so a rejected sample does not move the estimate. A gain modifier, when given, decides
    // this instead.
    k.setZero();
  }

  bool upper = state->factor_is_upper_triangular();
  SqrtExtendedKalmanFilter::JosephUpdate(k, h, r, &state->mutable_covariance_factor(), &upper);
  state->set_factor_is_upper_triangular(upper);

  // The same modified gain must shape both P and the correction, or the covariance would no longer
  // describe the state.
  state->mutable_error_state() = (k * innovation).cast<double>();
  // Logged before the injection, which zeroes the error state and would leave _dx empty.
  if (debug_logger != nullptr) {
    LogUpdateChannels(*debug_logger, model.Name(), measurement, true_measurement, predicted,
                      innovation, state->error_state(), valid);
  }
  InjectErrorState(state);
  return true;
}

void ErrorStateKalmanFilter::InjectErrorState(common::PoseState* state) {
  const common::PoseState::ErrorVector dx = state->error_state();
  const Eigen::Vector3d half_dtheta = 0.5 * dx.segment<3>(ei::kAttitude);
  // Small-angle quaternion (1, dtheta/2), normalised to stay a rotation: 0.02 rad about x gives
  // (1, 0.01, 0, 0) before scaling.
  const Eigen::Quaterniond dq =
      Eigen::Quaterniond(1.0, half_dtheta.x(), half_dtheta.y(), half_dtheta.z()).normalized();
  state->set_attitude(state->attitude() * dq);

  auto& x = state->mutable_nominal_state();
  x.segment<3>(ni::kPosition) += dx.segment<3>(ei::kPosition);
  x.segment<3>(ni::kVelocity) += dx.segment<3>(ei::kVelocity);
  x.segment<3>(ni::kGyroBias) += dx.segment<3>(ei::kGyroBias);
  x.segment<3>(ni::kAccelBias) += dx.segment<3>(ei::kAccelBias);
  x[ni::kInclination] = std::clamp(x[ni::kInclination] + dx[ei::kInclination],
                                   -kMaxInclinationRad, kMaxInclinationRad);

  // The error is now expressed about the corrected attitude:
  // P <- G P G^T with G = I except I - [dtheta/2]x on the attitude block.
  Eigen::Matrix<float, 16, 16> g = Eigen::Matrix<float, 16, 16>::Identity();
  g.block<3, 3>(ei::kAttitude, ei::kAttitude) =
      Eigen::Matrix3f::Identity() - dynamics::SkewSymmetric<float>(half_dtheta.cast<float>());
  common::SmallSquareSparseMat reset;
  reset.FromDense(g, kResetSparsityThreshold);
  bool upper = state->factor_is_upper_triangular();
  // S G^T squares to G S^T S G^T = G P G^T. The product mixes the attitude columns and can fill
  // entries below the diagonal, so the flag is read back.
  reset.RightMultiplyTranspose(&state->mutable_covariance_factor(), &upper);
  state->set_factor_is_upper_triangular(upper);

  // A second injection would otherwise add the same correction again.
  state->mutable_error_state().setZero();
}

}  // namespace estimator
}  // namespace motion
