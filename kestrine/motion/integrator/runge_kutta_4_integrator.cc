/*
 * Integrates a pose over buffered IMU records with classic fourth-order Runge-Kutta. Each step
 * evaluates the dynamics model four times, averages the slopes and moves the nominal state, which
 * is then the start of the next step. When process noise is given, the model's Jacobians at three
 * points of the step form a transition matrix that updates the covariance factor first. The output
 * state doubles as the accumulator, so a failure part way leaves the steps already completed in
 * it.
 */
#include "motion/integrator/runge_kutta_4_integrator.h"

#include "motion/common/logging.h"
#include "motion/common/sqrt_extended_kalman_filter.h"

namespace motion {
namespace integrator {
namespace {

using Derivative = dynamics::SensorPoseDynamicsModelInterface::StateDerivative;
using Jacobian = dynamics::SensorPoseDynamicsModelInterface::ErrorStateJacobian;

// state advanced by dt along derivative, quaternion renormalised.
void Advance(const common::PoseState& state, const Derivative& derivative, double dt,
             common::PoseState* out) {
  // The quaternion is added component by component like the other entries, which takes it off unit
  // length; hence the renormalising. Only the nominal vector is passed on, not the covariance
  // factor.
  out->AssignPropagated(state.nominal_state() + dt * derivative);
}

// Phi of Phi_dot = F Phi over one step by RK4, with F sampled at the start,
// middle and end of the step.
Jacobian TransitionMatrix(const Jacobian& f1, const Jacobian& f2, const Jacobian& f3, float h) {
  // k1 to k4 are slopes of Phi starting from the identity. For a constant scalar F this gives 1 +
  // hF + (hF)^2/2 + (hF)^3/6 + (hF)^4/24, so hF = 0.1 yields about 1.1051708.
  const Jacobian identity = Jacobian::Identity();
  const Jacobian k1 = f1;
  const Jacobian k2 = f2 * (identity + (h / 2.0f) * k1);
  const Jacobian k3 = f2 * (identity + (h / 2.0f) * k2);
  const Jacobian k4 = f3 * (identity + h * k3);
  return identity + (h / 6.0f) * (k1 + 2.0f * k2 + 2.0f * k3 + k4);
}

}  // namespace

RungeKutta4Integrator::RungeKutta4Integrator(bool interpolate_midpoint, int8_t samples_per_step)
    : interpolate_midpoint_(interpolate_midpoint), samples_per_step_(samples_per_step) {
  // A step of one record would never advance through the buffer.
  SM_CHECK(samples_per_step >= 2);
}

bool RungeKutta4Integrator::Integrate(const dynamics::SensorPoseDynamicsModelInterface& dynamics,
                                      const ImuBuffer& imu_buffer,
                                      const ProcessNoise* process_noise,
                                      const common::PoseState& initial_state,
                                      common::PoseState* final_state) {
  SM_CHECK(final_state != nullptr);
  *final_state = initial_state;
  const size_t n = imu_buffer.size();
  const size_t m = static_cast<size_t>(samples_per_step_);
  // Besides rejecting a buffer too short for one step, this keeps the unsigned n - m below from
  // wrapping around.
  if (n < m) return false;

  common::PoseState s2, s3, s4;
  Derivative k1, k2, k3, k4;
  estimator::ImuMeasurement interpolated;
  // The stride m - 1 makes the end record of one step the start of the next. With m = 3, five
  // records give steps at i = 0 and 2; four give only i = 0 and the last record is not used.
  for (size_t i = 0; i <= n - m; i += m - 1) {
    const estimator::ImuMeasurement& x0 = imu_buffer[i];
    const estimator::ImuMeasurement* x_mid = &imu_buffer[i + 1];
    const estimator::ImuMeasurement& x1 = imu_buffer[interpolate_midpoint_ ? i + 1 : i + m - 1];
    if (interpolate_midpoint_) {
      const int64_t t_mid = (x0.timestamp_ns + x1.timestamp_ns) / 2;
      if (!common::InterpolateImuMeasurement(x0, x1, t_mid, &interpolated)) return false;
      x_mid = &interpolated;
    }
    const double h = common::TimeDeltaSeconds(x1.timestamp_ns, x0.timestamp_ns);
    // A repeated timestamp gives h = 0, which would also divide by zero in the step rate below.
    if (!(h > 0.0)) {
      SM_LOG(ERROR) << "The current integration time step h equals " << h
                    << " seconds at position i = " << i
                    << " in the calibrated IMU measurements vector. The function returns false "
                       "since the time step must be positive.";
      return false;
    }

    // s is a reference to the accumulator, so its nominal part must stay untouched until the
    // slopes and Jacobians of this step are done.
    const common::PoseState& s = *final_state;
    dynamics.Derivative(s, x0, &k1);
    Advance(s, k1, h / 2.0, &s2);
    dynamics.Derivative(s2, *x_mid, &k2);
    Advance(s, k2, h / 2.0, &s3);
    dynamics.Derivative(s3, *x_mid, &k3);
    Advance(s, k3, h, &s4);
    dynamics.Derivative(s4, x1, &k4);
    // The mean slope over the step, not an increment; it is multiplied by a time below.
    const Derivative d = (k1 + 2.0 * k2 + 2.0 * k3 + k4) * (1.0 / 6.0);

    // Runs before the nominal update because f1 needs the state at the start of the step.
    if (process_noise != nullptr) {
      // s2 and s4 are free again: reuse them as the middle and end states.
      Advance(s, d, h / 2.0, &s2);
      Advance(s, d, h, &s4);
      Jacobian f1, f2, f3;
      dynamics.Jacobian(s, x0, &f1);
      dynamics.Jacobian(s2, *x_mid, &f2);
      dynamics.Jacobian(s4, x1, &f3);
      const float hf = static_cast<float>(h);
      // Passed in and out, so the stored flag keeps describing the shape of the factor that
      // Propagate leaves.
      bool upper = final_state->factor_is_upper_triangular();
      common::SqrtExtendedKalmanFilter::Propagate(TransitionMatrix(f1, f2, f3, hf),
                                                  *process_noise, hf,
                                                  &final_state->mutable_covariance_factor(),
                                                  &upper);
      final_state->set_factor_is_upper_triangular(upper);
    }

    final_state->AssignPropagated(final_state->nominal_state() + h * d);
    final_state->set_timestamp_ns(x1.timestamp_ns);
    last_step_rate_ = static_cast<float>(1.0 / h);
  }
  return true;
}

}  // namespace integrator
}  // namespace motion
