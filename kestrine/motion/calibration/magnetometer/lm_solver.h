// Levenberg-Marquardt least squares for small fixed-size problems (at most
// kLmMaxStates states and kLmMaxResiduals residuals), single precision and
// allocation-free.
#ifndef MOTION_CALIBRATION_MAGNETOMETER_LM_SOLVER_H_
#define MOTION_CALIBRATION_MAGNETOMETER_LM_SOLVER_H_

#include <cstddef>
#include <cstdint>

inline constexpr size_t kLmMaxStates = 10;
inline constexpr size_t kLmMaxResiduals = 50;

// Writes one residual per data item and, when jacobian is not null, one row
// of partial derivatives per residual (row-major, residuals x states).
using LmResidualFunction = void (*)(const float* state, const void* data, float* residuals,
                                    float* jacobian);

struct LmParameters {
  uint32_t max_iterations;        // trial steps before giving up
  float initial_damping_scale;    // mu starts at this times the largest diagonal of J^T J
  float gradient_threshold;       // converged when max |J^T r| is below this
  float relative_step_threshold;  // converged when |h| <= s (s + |x|)
};

// Buffers the solver works in; provided by the caller.
struct LmWorkArea {
  float residuals[kLmMaxResiduals];
  float jacobian[kLmMaxResiduals * kLmMaxStates];
  float normal[kLmMaxStates * kLmMaxStates];
  float cholesky[kLmMaxStates * kLmMaxStates];
  float gradient[kLmMaxStates];
  float trial_state[kLmMaxStates];
  float step[kLmMaxStates];
  float trial_residuals[kLmMaxResiduals];
};

struct LmSolver {
  LmParameters parameters;
  LmWorkArea* work;  // must outlive every lm_solve call
  LmResidualFunction residual_function;
  uint32_t iterations;
};

enum LmStatus : int32_t {
  kLmStatusStepConverged = 1,
  kLmStatusGradientConverged = 2,
  kLmStatusMaxIterations = 3,
  kLmStatusFactorizationFailed = 4,
  kLmStatusTooLarge = 5,
};

void lm_solver_init(LmSolver* solver, const LmParameters& parameters, LmWorkArea* work,
                    LmResidualFunction residual_function);

// Minimises |r(x)|^2 from initial_state over n states and m residuals. The
// final state is written to solution for every status but kLmStatusTooLarge.
LmStatus lm_solve(LmSolver* solver, const void* data, size_t n, size_t m,
                  const float* initial_state, float* solution);

#endif  // MOTION_CALIBRATION_MAGNETOMETER_LM_SOLVER_H_
