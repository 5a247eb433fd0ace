// Speed of the magnetometer sphere fit: one Levenberg-Marquardt solve over a
// full point buffer, and the per-sample cost of the calibrator.
#include <cmath>
#include <random>

#include "benchmark/benchmark.h"
#include "motion/calibration/magnetometer/lm_solver.h"
#include "motion/calibration/magnetometer/sphere_fit_cal.h"

namespace {

// Readings on a slightly squashed, offset sphere of radius 45 uT.
void FillPoints(float (*points)[3], int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> unit(0.0f, 1.0f);
  for (int i = 0; i < count; ++i) {
    float u[3] = {unit(rng), unit(rng), unit(rng)};
    const float n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) + 1e-6f;
    points[i][0] = 45.0f * u[0] / n / 1.03f + 12.0f;
    points[i][1] = 45.0f * u[1] / n / 0.98f - 7.0f;
    points[i][2] = 45.0f * u[2] / n / 1.01f + 30.0f;
  }
}

void BM_SphereFitSolve(benchmark::State& state) {
  float points[kSphereFitMaxPoints][3];
  FillPoints(points, kSphereFitMaxPoints, 5);
  const SphereFitData data = {points, kSphereFitMaxPoints, 45.0f};
  LmWorkArea work;
  LmSolver solver;
  lm_solver_init(&solver, {30, 1e-4f, 1e-16f, 1e-7f}, &work, sphere_fit_residuals);
  const float initial[kSphereFitStates] = {1, 0, 1, 0, 0, 1, 11.0f, -6.0f, 29.0f};
  float solution[kSphereFitStates];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        lm_solve(&solver, &data, kSphereFitStates, kSphereFitMaxPoints, initial, solution));
    benchmark::DoNotOptimize(solution);
  }
}
BENCHMARK(BM_SphereFitSolve);

// One 50 Hz stream through the calibrator, fits included.
void BM_SphereFitCalUpdate(benchmark::State& state) {
  float points[600][3];
  FillPoints(points, 600, 9);
  MagCalBatchParameters a{};
  a.min_batch_window_us = 6000000;
  const MagCalQualityParameters b = {5.0f, 5.0f, 48.0f, 0.35f, 2.5f, 15, 1};
  SphereFitCal cal;
  sphere_fit_cal_init(&cal, a, b, 50.0f, 14);
  int64_t t = 0;
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sphere_fit_cal_update(&cal, t, points[i][0], points[i][1], points[i][2]));
    t += 20000;
    i = (i + 1) % 600;
  }
}
BENCHMARK(BM_SphereFitCalUpdate);

}  // namespace
