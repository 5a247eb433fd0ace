// Cost of the estimator's hot paths: one RK4 step with covariance
// propagation, one accelerometer update and one magnetometer update, with
// the heap allocations each makes (expected: none).

#include <benchmark/benchmark.h>

#include "allocation_counter.h"

#include "motion/dynamics/sensor_pose_simple_dynamics.h"
#include "motion/estimator/error_state_kalman_filter.h"
#include "motion/integrator/runge_kutta_4_integrator.h"
#include "motion/measurements/accelerometer_sensor_pose_measurement_model.h"
#include "motion/measurements/magnetometer_meta_model.h"

namespace {

using motion::common::PoseState;

// Common start for the benchmarks below. The quaternion constructor takes w first, and the four
// numbers have a norm of about 0.997, so they must be normalized to give a pure rotation.
PoseState InitialState() {
  PoseState state;
  state.set_attitude(Eigen::Quaterniond(0.98, 0.1, -0.1, 0.12).normalized());
  // As a square-root factor, 0.05 on the diagonal multiplies out to variances of 0.0025 with no
  // correlation between states.
  Eigen::Matrix<float, 16, 16> s = Eigen::Matrix<float, 16, 16>::Identity() * 0.05f;
  state.SetCovarianceFactor(s, true);
  return state;
}

// Runs body once per iteration and reports allocations per iteration.
template <typename Body>
void RunCounted(benchmark::State& bench, Body body) {
  body();  // warm up function-local statics
  // Read after the warm-up call, so one-time allocations made there stay out of the difference.
  // Body runs repeatedly and must leave its inputs fit for another run.
  const long before = bench_allocations::count.load();
  for (auto _ : bench) body();
  // kAvgIterations divides the total by the iteration count: 2000 allocations over 1000 iterations
  // show as 2.
  bench.counters["allocs_per_op"] = benchmark::Counter(
      static_cast<double>(bench_allocations::count.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_Rk4StepWithCovariance(benchmark::State& bench) {
  motion::dynamics::SensorPoseSimpleDynamics dynamics;
  motion::integrator::RungeKutta4Integrator rk4(false, 3);
  motion::integrator::ImuBuffer buffer(3);
  for (int i = 0; i < 3; ++i) {
    motion::estimator::ImuMeasurement imu;
    // Samples at 0, 10 and 20 ms, so the three entries span two 10 ms intervals.
    imu.timestamp_ns = i * 10'000'000;
    imu.gyro.value = Eigen::Vector3f(0.01f, -0.02f, 0.3f);
    imu.accel.value = Eigen::Vector3f(0.1f, 0.2f, 9.8f);
    buffer.push_back(imu);
  }
  motion::integrator::ProcessNoise q = motion::integrator::ProcessNoise::Zero();
  q.diagonal().setConstant(1e-6f);
  // The start is const and the result goes to a separate object, so every iteration integrates the
  // same step without a reset.
  const PoseState initial = InitialState();
  PoseState final_state;
  RunCounted(bench, [&] {
    rk4.Integrate(dynamics, buffer, &q, initial, &final_state);
    benchmark::DoNotOptimize(final_state);
  });
}
BENCHMARK(BM_Rk4StepWithCovariance)->Unit(benchmark::kMicrosecond);

void BM_AccelerometerUpdate(benchmark::State& bench) {
  motion::measurements::AccelerometerSensorPoseMeasurementModel model;
  model.SetNormalize(true);
  motion::estimator::ModelVerifier verifier;
  motion::common::ThreeAxisMeasurement m;
  m.value = Eigen::Vector3f(0.3f, -0.2f, 9.7f);
  m.SetDiagonalCovariance(1.0f);
  // Matches SetNormalize(true) on the model. It runs once before the loop, so its cost is not in
  // the reported time.
  m.Normalize();
  const PoseState initial = InitialState();
  PoseState state;
  RunCounted(bench, [&] {
    // Update writes its correction into state. Without this reset each iteration would start from
    // the previous result and the work measured would drift; the copy is part of the reported
    // time.
    state = initial;
    motion::estimator::ErrorStateKalmanFilter::Update(m, model, nullptr, &verifier, &state,
                                                      nullptr);
    benchmark::DoNotOptimize(state);
  });
}
BENCHMARK(BM_AccelerometerUpdate)->Unit(benchmark::kMicrosecond);

void BM_MagnetometerUpdate(benchmark::State& bench) {
  motion::estimator::MeasurementNoiseParameters noise{};
  noise.has_meas_sigma_mag_ut = true;
  noise.meas_sigma_mag_ut = 9.0f;
  // The empty braces clear every flag, so only those set below are on.
  motion::estimator::MagnetometerModelFlags flags{};
  flags.normalize_measurement = true;
  flags.norm_based_noise_adapter_enabled = true;
  flags.gain_modifier_enabled = true;
  flags.model_verifier_enabled = true;
  motion::measurements::MagnetometerMetaModel meta(noise, flags, nullptr, 1.7e-4f, 0.087f,
                                                   nullptr);
  motion::common::Sensor3Axis sample;
  sample.sensor_type = 3;
  sample.value = Eigen::Vector3f(5.0f, 22.0f, -40.0f);
  const PoseState initial = InitialState();
  PoseState state;
  RunCounted(bench, [&] {
    state = initial;
    // Built inside the timed body, unlike the accelerometer's measurement, so the figure covers
    // preparing the update as well as applying it. The update must outlive the call below, which
    // uses its model, gain modifier and verifier.
    const motion::estimator::PendingMeasurementUpdate update = meta.MakeMeasurementUpdate(sample);
    motion::estimator::ErrorStateKalmanFilter::Update(update.measurement, *update.model,
                                                      update.gain_modifier, update.verifier,
                                                      &state, nullptr);
    benchmark::DoNotOptimize(state);
  });
}
BENCHMARK(BM_MagnetometerUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
