// Refines a Kasa bias into a full bias plus scale and cross-axis matrix: once
// the embedded Kasa calibrator accepts a bias, a nonlinear least-squares fit
// maps the buffered samples onto a sphere of the Kasa radius. Times in
// microseconds.
#ifndef MOTION_CALIBRATION_MAGNETOMETER_SPHERE_FIT_CAL_H_
#define MOTION_CALIBRATION_MAGNETOMETER_SPHERE_FIT_CAL_H_

#include <cstdint>

#include "motion/calibration/magnetometer/lm_solver.h"
#include "motion/calibration/magnetometer/mag_cal.h"

// State: L00, L10, L11, L20, L21, L22 (lower triangle by rows), b0, b1, b2.
inline constexpr uint32_t kSphereFitStates = 9;
inline constexpr uint32_t kSphereFitMaxPoints = 50;

// What the residual function sees.
struct SphereFitData {
  const float (*points)[3];
  uint32_t count;
  float radius;  // uT
};

struct SphereFitProblem {
  LmSolver solver;
  uint32_t min_points;  // fewer buffered points give no fit
  float solution[kSphereFitStates];
  int64_t solution_time_us;
  float initial_state[kSphereFitStates];
};

// L00, L11, L22, L10, L20, L21, b0, b1, b2 (diagonal first).
struct SphereFitResult {
  float values[kSphereFitStates];
  int64_t time_us;
};

struct SphereFitCal {
  MagCal mag_cal;
  LmParameters solver_parameters;
  LmWorkArea work;
  SphereFitProblem problem;
  SphereFitResult result;
  uint32_t buffered_count;
  uint32_t decimation_counter;
  uint32_t decimation_period;  // keep every period-th sample; 0 keeps none
  float decimation_fraction;
  float batch_window_s;
  float points[kSphereFitMaxPoints][3];
};

// min_points below 15 becomes 14.
void sphere_fit_cal_init(SphereFitCal* cal, const MagCalBatchParameters& a,
                         const MagCalQualityParameters& b, float sample_rate_hz,
                         uint32_t min_points);
// 2 when a new fit was accepted (see cal->result), else 0.
int sphere_fit_cal_update(SphereFitCal* cal, int64_t t_us, float x, float y, float z);

// The residual of the sphere problem (LmResidualFunction); data is a
// SphereFitData.
void sphere_fit_residuals(const float* state, const void* data, float* residuals,
                          float* jacobian);

#endif  // MOTION_CALIBRATION_MAGNETOMETER_SPHERE_FIT_CAL_H_
