// Cost of the caller's whole path, SessionImpl::Add3AxisMeasurement, in the
// steady state of a phone: accelerometer and gyroscope at 100 Hz, magnetometer
// at 50 Hz, corrections on. One iteration is one IMU pair (with a
// magnetometer sample every second pair); the counters give the heap
// allocations per pose and per pair.
#include <benchmark/benchmark.h>

#include "allocation_counter.h"

#include <cmath>

#include "motion/api/internal/replay_sequence.h"
#include "motion/api/internal/session_impl.h"
#include "motion/estimator/default_config.h"

namespace {

namespace est = motion::estimator;
using motion::api::internal::SessionImpl;
using motion::api::internal::ThreeAxisSensorEvent;
using motion::api::internal::replay::NoiseSource;

est::InertialEstimatorConfiguration CorrectingConfiguration(
    uint32_t dynamics_model_type, uint32_t magnetometer_calibration_mode) {
  est::InertialEstimatorConfiguration configuration = {};
  configuration.has_filter_configuration = true;
  configuration.filter_configuration = est::kDefaultConfigProto();
  configuration.filter_configuration.attitude_correction_mode = 2;
  configuration.filter_configuration.dynamics_model_type = dynamics_model_type;
  auto& init = configuration.filter_configuration.filter_parameters
                   .attitude_estimate_initialization_parameters;
  init.has_min_mag_samples = true;
  init.min_mag_samples = 1;
  init.initialization_timeout_ns = 1'000'000'000;
  if (magnetometer_calibration_mode != 0) {
    configuration.has_in_situ_calibration = true;
    configuration.in_situ_calibration.has_magnetometer_calibration_mode = true;
    configuration.in_situ_calibration.magnetometer_calibration_mode = magnetometer_calibration_mode;
  }
  return configuration;
}

// A phone turning slowly about a tilted axis, with noisy readings; the
// gyroscope carries an offset and the accelerometer lags it by 2.5 ms.
class PhoneStream {
 public:
  explicit PhoneStream(SessionImpl* session) : session_(session), noise_(7) {}

  // One gyroscope and one accelerometer sample, and every second call a
  // magnetometer sample.
  void Pair() {
    const double s = static_cast<double>(t_ns_) * 1e-9;
    const double angle = 0.3 * s;
    // Body frame of a rotation by angle about z after a fixed 0.3 rad tilt
    // about x.
    const double c = std::cos(angle), sn = std::sin(angle);
    const double ct = std::cos(0.3), st = std::sin(0.3);
    auto to_body = [&](double x, double y, double z, float out[3], double sigma) {
      // Undo the turn about z, then the tilt about x.
      const double x1 = c * x + sn * y, y1 = -sn * x + c * y;
      const double y2 = ct * y1 + st * z, z2 = -st * y1 + ct * z;
      out[0] = static_cast<float>(x1 + sigma * noise_.Normal());
      out[1] = static_cast<float>(y2 + sigma * noise_.Normal());
      out[2] = static_cast<float>(z2 + sigma * noise_.Normal());
    };
    ThreeAxisSensorEvent gyro;
    gyro.sensor_type = 2;
    gyro.timestamp_ns = t_ns_;
    gyro.value[0] = static_cast<float>(0.01 + 0.003 * noise_.Normal());
    gyro.value[1] = static_cast<float>(0.3 * st - 0.006 + 0.003 * noise_.Normal());
    gyro.value[2] = static_cast<float>(0.3 * ct + 0.004 + 0.003 * noise_.Normal());
    session_->Add3AxisMeasurement(gyro);
    ThreeAxisSensorEvent accel;
    accel.sensor_type = 1;
    accel.timestamp_ns = t_ns_ + 2'500'000;
    to_body(0.0, 0.0, 9.81, accel.value, 0.03);
    session_->Add3AxisMeasurement(accel);
    if (odd_) {
      ThreeAxisSensorEvent mag;
      mag.sensor_type = 3;
      mag.timestamp_ns = t_ns_ + 7'000'000;
      to_body(0.0, 22.0, -42.0, mag.value, 0.4);
      session_->Add3AxisMeasurement(mag);
    }
    odd_ = !odd_;
    t_ns_ += 10'000'000;
  }

 private:
  SessionImpl* session_;
  NoiseSource noise_;
  int64_t t_ns_ = 1'000'000'000;
  bool odd_ = false;
};

void BM_SessionPath(benchmark::State& bench, uint32_t dynamics_model_type,
                    uint32_t magnetometer_calibration_mode) {
  SessionImpl session(CorrectingConfiguration(dynamics_model_type, magnetometer_calibration_mode));
  long poses = 0;
  session.SetPoseCallback([&poses](SessionImpl::Pose) { ++poses; });
  PhoneStream stream(&session);
  for (int i = 0; i < 3000; ++i) stream.Pair();  // initialised, rates known, queues warm
  const long allocations_before = bench_allocations::count.load();
  const long poses_before = poses;
  for (auto _ : bench) {
    stream.Pair();
  }
  const double allocations = static_cast<double>(bench_allocations::count.load() - allocations_before);
  const double new_poses = static_cast<double>(poses - poses_before);
  bench.counters["allocs_per_pair"] =
      benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
  bench.counters["allocs_per_pose"] = new_poses > 0 ? allocations / new_poses : 0.0;
  bench.counters["poses_per_pair"] =
      benchmark::Counter(new_poses, benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_SessionPath, attitude_dynamics, 2u, 0u)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SessionPath, attitude_dynamics_mag_calibration, 2u, 3u)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SessionPath, full_dynamics, 1u, 0u)->Unit(benchmark::kMicrosecond);
// The dynamics of the recommended configuration.
BENCHMARK_CAPTURE(BM_SessionPath, zero_velocity_dynamics, 3u, 0u)->Unit(benchmark::kMicrosecond);

}  // namespace
