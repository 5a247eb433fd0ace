/*
 * Solves small nonlinear least-squares problems with damped Gauss-Newton steps. Evaluate leaves
 * J^T J and -J^T r for the current state in the work area; lm_solve factors the damped matrix,
 * tries the resulting step and keeps it when the gain is positive. lm_solver_init has to come
 * first, and solvers that share a work area must not run at the same time.
 */
#include "motion/calibration/magnetometer/lm_solver.h"

#include <algorithm>

#include "motion/calibration/magnetometer/mat_utils.h"

namespace {

constexpr float kMinGainDenominator = 1e-10f;
constexpr float kMinDampingFactor = 0.33333f;

// Residuals and Jacobian at x, then H = J^T J and g = -J^T r. True when the
// gradient is small enough to stop.
bool Evaluate(LmSolver* solver, const void* data, size_t n, size_t m, const float* x) {
  LmWorkArea& w = *solver->work;
  solver->residual_function(x, data, w.residuals, w.jacobian);
  mat_normal(w.jacobian, m, n, w.normal);
  mat_transposed_apply(w.jacobian, w.residuals, m, n, w.gradient);
  vec_scale_in_place(w.gradient, -1.0f, n);
  return vec_max_abs(w.gradient, n) < solver->parameters.gradient_threshold;
}

}  // namespace

void lm_solver_init(LmSolver* solver, const LmParameters& parameters, LmWorkArea* work,
                    LmResidualFunction residual_function) {
  solver->parameters = parameters;
  solver->work = work;
  solver->residual_function = residual_function;
  solver->iterations = 0;
}

LmStatus lm_solve(LmSolver* solver, const void* data, size_t n, size_t m,
                  const float* initial_state, float* solution) {
  if (n > kLmMaxStates || m > kLmMaxResiduals) return kLmStatusTooLarge;
  LmWorkArea& w = *solver->work;
  const LmParameters& p = solver->parameters;
  float x[kLmMaxStates] = {};
  std::copy(initial_state, initial_state + n, x);
  solver->iterations = 0;

  LmStatus status = kLmStatusMaxIterations;
  if (Evaluate(solver, data, n, m, x)) {
    status = kLmStatusGradientConverged;
  } else {
    float mu = p.initial_damping_scale * mat_max_diagonal(w.normal, n);
    float nu = 2.0f;
    while (solver->iterations < p.max_iterations) {
      // After a rejected step the earlier damping stays on the diagonal.
      mat_add_to_diagonal(w.normal, mu, n);
      if (!mat_cholesky(w.normal, n, w.cholesky) ||
          !mat_cholesky_solve(w.cholesky, w.gradient, n, w.step)) {
        status = kLmStatusFactorizationFailed;
        break;
      }
      const float s = p.relative_step_threshold;
      const float bound = s * (s + vec_norm(x, n));
      // Comparing squares spares a root. The tiny step is not applied, so x stays at the last
      // accepted state.
      if (vec_norm_squared(w.step, n) <= bound * bound) {
        status = kLmStatusStepConverged;
        break;
      }
      vec_add(x, w.step, n, w.trial_state);
      // The null Jacobian leaves the one for x untouched, so after a rejection the gradient and
      // residuals in the work area still belong to x.
      solver->residual_function(w.trial_state, data, w.trial_residuals, nullptr);

      float damped[kLmMaxStates] = {};
      for (size_t i = 0; i < n; ++i) damped[i] = mu * w.step[i] + w.gradient[i];
      const float denominator = 0.5f * vec_dot(w.step, damped, n);
      const float rho =
          denominator < kMinGainDenominator
              ? 1.0f
              : (vec_norm_squared(w.residuals, m) - vec_norm_squared(w.trial_residuals, m)) /
                    denominator;
      // A NaN gain compares false and is handled as a rejection.
      if (rho > 0.0f) {
        std::copy(w.trial_state, w.trial_state + n, x);
        if (Evaluate(solver, data, n, m, x)) {
          status = kLmStatusGradientConverged;
          break;
        }
        const float f = 2.0f * rho - 1.0f;
        // A gain of 1 or more cuts mu to a third, 0.5 leaves it unchanged, and 0.25 multiplies it
        // by 1.125.
        mu *= std::max(kMinDampingFactor, 1.0f - f * f * f);
        nu = 2.0f;
      } else {
        // Starting from mu = 1 and nu = 2, successive rejections raise mu to 2, 8 and 64.
        mu *= nu;
        nu *= 2.0f;
      }
      ++solver->iterations;
    }
  }
  std::copy(x, x + n, solution);
  return status;
}
