/*
 * Thins the sample stream into a small point buffer while passing each sample to the embedded Kasa
 * calibrator, and runs the nonlinear fit when that calibrator reports a bias. The fit starts from
 * the identity matrix and the Kasa bias, and only a converged solution reaches the result. The
 * buffer must cover the same batch as the Kasa estimate, so it is emptied after each fit attempt
 * and whenever the calibrator has no batch running. Initialisation must come before the first
 * update.
 */
#include "motion/calibration/magnetometer/sphere_fit_cal.h"

#include <cmath>
#include <cstring>

#include "motion/calibration/magnetometer/mat_utils.h"

namespace {

// Keeping one sample in (2 % of the window's sample count) yields about 1 / 0.02 = 50 points per
// window, which matches the buffer capacity.
constexpr float kDecimationFraction = 0.02f;
constexpr uint32_t kLowestMinPoints = 14;
constexpr float kMinTransformedNorm = 0.0001f;
// Single-precision value nearest 1e-16.
constexpr float kGradientThreshold = 1.0000000168623835e-16f;

constexpr LmParameters kSphereSolverParameters = {30, 1e-4f, kGradientThreshold, 1e-7f};

// Solver order, lower triangle by rows. The published result puts the diagonal first, so these
// indices do not apply to SphereFitResult::values.
enum State { kL00, kL10, kL11, kL20, kL21, kL22, kB0, kB1, kB2 };

// Restores the identity matrix with zero bias, for both the start state and the solution. The
// update calls this after each fit attempt, so a fit outlives that call only in cal->result.
void ResetProblemState(SphereFitProblem* problem) {
  for (float& v : problem->initial_state) v = 0.0f;
  problem->initial_state[kL00] = 1.0f;
  problem->initial_state[kL11] = 1.0f;
  problem->initial_state[kL22] = 1.0f;
  std::memcpy(problem->solution, problem->initial_state, sizeof(problem->solution));
  problem->solution_time_us = 0;
}

void ResetResult(SphereFitResult* result) {
  for (float& v : result->values) v = 0.0f;
  result->values[0] = result->values[1] = result->values[2] = 1.0f;
  result->time_us = 0;
}

int RunSphereFit(SphereFitCal* cal, int64_t t_us) {
  SphereFitProblem& problem = cal->problem;
  if (cal->buffered_count < problem.min_points) return 0;
  const SphereFitData data = {cal->points, cal->buffered_count, cal->mag_cal.radius};
  float initial[kSphereFitStates];
  std::memcpy(initial, problem.initial_state, sizeof(initial));
  // The zero bias of the stored start state is replaced by the Kasa bias, so the solver begins
  // near the sphere centre and mainly has to find the matrix.
  std::memcpy(&initial[kB0], cal->mag_cal.bias, sizeof(float) * 3);
  // Re-pointed each time so a copied record solves in its own buffers.
  problem.solver.work = &cal->work;
  float solution[kSphereFitStates];
  const LmStatus status =
      lm_solve(&problem.solver, &data, kSphereFitStates, cal->buffered_count, initial, solution);
  // The solver wrote to a local array, so returning here leaves the previously published result
  // and its time untouched.
  if (status != kLmStatusStepConverged && status != kLmStatusGradientConverged) return 0;
  std::memcpy(problem.solution, solution, sizeof(solution));
  problem.solution_time_us = t_us;
  const float published[kSphereFitStates] = {solution[kL00], solution[kL11], solution[kL22],
                                             solution[kL10], solution[kL20], solution[kL21],
                                             solution[kB0],  solution[kB1],  solution[kB2]};
  std::memcpy(cal->result.values, published, sizeof(published));
  cal->result.time_us = t_us;
  return 2;
}

}  // namespace

// Residual i is |L (p - b)| - radius, with one Jacobian row of nine entries per point. A null
// jacobian asks for residuals alone.
void sphere_fit_residuals(const float* state, const void* data, float* residuals,
                          float* jacobian) {
  const SphereFitData& d = *static_cast<const SphereFitData*>(data);
  const float l00 = state[kL00], l10 = state[kL10], l11 = state[kL11];
  const float l20 = state[kL20], l21 = state[kL21], l22 = state[kL22];
  for (uint32_t i = 0; i < d.count; ++i) {
    const float q[3] = {d.points[i][0] - state[kB0], d.points[i][1] - state[kB1],
                        d.points[i][2] - state[kB2]};
    const float u[3] = {l00 * q[0], l10 * q[0] + l11 * q[1], l20 * q[0] + l21 * q[1] + l22 * q[2]};
    const float norm = vec_norm(u, 3);
    residuals[i] = norm - d.radius;
    if (jacobian == nullptr) continue;
    // A point mapped onto the centre has no usable gradient.
    if (norm < kMinTransformedNorm) return;
    const float k = 1.0f / norm;
    float* row = &jacobian[i * kSphereFitStates];
    row[kL00] = u[0] * q[0] * k;
    row[kL10] = u[1] * q[0] * k;
    row[kL11] = u[1] * q[1] * k;
    row[kL20] = u[2] * q[0] * k;
    row[kL21] = u[2] * q[1] * k;
    row[kL22] = u[2] * q[2] * k;
    // -L^T u / |u|
    row[kB0] = -(l00 * u[0] + l10 * u[1] + l20 * u[2]) * k;
    row[kB1] = -(l11 * u[1] + l21 * u[2]) * k;
    row[kB2] = -(l22 * u[2]) * k;
  }
}

void sphere_fit_cal_init(SphereFitCal* cal, const MagCalBatchParameters& a,
                         const MagCalQualityParameters& b, float sample_rate_hz,
                         uint32_t min_points) {
  std::memset(cal, 0, sizeof(*cal));
  mag_cal_init(&cal->mag_cal, a, b);
  cal->decimation_fraction = kDecimationFraction;
  cal->batch_window_s = static_cast<float>(a.min_batch_window_us) * 1e-6f;
  // A 6 s window at 50 Hz gives floor(300 * 0.02) = 6. Fewer than about 50 samples per window
  // round down to 0, which keeps none.
  const float period = std::floor(cal->batch_window_s * sample_rate_hz * cal->decimation_fraction);
  // A rate that is negative, NaN or absurd keeps no sample rather than
  // converting an out-of-range float.
  cal->decimation_period = (period >= 0.0f && period < 4294967040.0f)
                               ? static_cast<uint32_t>(period)
                               : 0u;
  cal->decimation_counter = 0;
  cal->buffered_count = 0;
  cal->solver_parameters = kSphereSolverParameters;
  lm_solver_init(&cal->problem.solver, cal->solver_parameters, &cal->work, sphere_fit_residuals);
  cal->problem.min_points = min_points < 15 ? kLowestMinPoints : min_points;
  ResetProblemState(&cal->problem);
  ResetResult(&cal->result);
}

int sphere_fit_cal_update(SphereFitCal* cal, int64_t t_us, float x, float y, float z) {
  // The counter is incremented before the comparison, so period 6 stores the 6th, 12th, ...
  // sample. It is not reset between batches, so the spacing runs on across them.
  if (++cal->decimation_counter == cal->decimation_period) {
    cal->decimation_counter = 0;
    if (cal->buffered_count < kSphereFitMaxPoints) {
      float* p = cal->points[cal->buffered_count++];
      p[0] = x;
      p[1] = y;
      p[2] = z;
    }
  }
  // The calibrator sees every sample, including those the decimation skips. The point is stored
  // first, so the sample that closes a batch can still take part in its fit.
  if (mag_cal_update(&cal->mag_cal, t_us, x, y, z) == 1) {
    const int result = RunSphereFit(cal, t_us);
    ResetProblemState(&cal->problem);
    cal->buffered_count = 0;
    return result;
  }
  // With no batch running, the stored points belong to one that ended without a bias and must not
  // mix with the next.
  if (!cal->mag_cal.started) cal->buffered_count = 0;
  return 0;
}
