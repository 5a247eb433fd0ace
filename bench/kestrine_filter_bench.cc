// Cost of the filter's steady state: one propagation step (two IMU pairs at
// 100 Hz) followed by one magnetometer update, with the accelerometer update
// of attitude-only dynamics after the step, and the heap allocations it makes.

#include <benchmark/benchmark.h>

#include "allocation_counter.h"

#include "motion/estimator/inertial_navigation_filter.h"
#include "motion/estimator/inertial_navigation_filter_test_util.h"

namespace {

namespace est = motion::estimator;

void BM_ImuStepWithMagnetometerUpdate(benchmark::State& bench, uint32_t dynamics_model_type) {
  est::InertialNavigationFilter filter(est::testing::CorrectingConfig(dynamics_model_type),
                                       nullptr, nullptr);
  const est::testing::RotatingDevice device(
      Eigen::Quaterniond(Eigen::AngleAxisd(0.6, Eigen::Vector3d::UnitZ()) *
                         Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitX())),
      Eigen::Vector3d::Zero());
  est::ImuMeasurement imu = device.Imu(0);
  motion::common::Sensor3Axis mag = device.Mag(0);
  int64_t t = 1'000'000'000;
  auto step = [&] {
    for (int i = 0; i < 2; ++i) {
      imu.timestamp_ns = t;
      filter.ProcessImuMeasurement(imu);
      t += est::testing::kImuPeriodNs;
    }
    mag.timestamp_ns = filter.state().timestamp_ns();
    filter.ProcessMagMeasurement(mag);
  };
  for (int i = 0; i < 100; ++i) step();  // initialised, rate known, queues warm
  const long before = bench_allocations::count.load();
  for (auto _ : bench) {
    step();
    benchmark::DoNotOptimize(filter.state());
  }
  bench.counters["allocs_per_op"] = benchmark::Counter(
      static_cast<double>(bench_allocations::count.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_ImuStepWithMagnetometerUpdate, full_dynamics, 1u)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ImuStepWithMagnetometerUpdate, attitude_dynamics, 2u)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
