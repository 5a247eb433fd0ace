// Accuracy of the estimator on a simulated phone with ground truth, through
// the caller's path (SessionImpl::Add3AxisMeasurement): still phases, slow
// and fast rotations, a 90 degree turn, walking-like motion and a magnetic
// disturbance, each with a gyroscope offset and realistic noise. Prints the
// inclination (tilt of the estimated vertical) and heading RMSE per scenario,
// in degrees, for each configuration given.
//
//   kestrine_accuracy_tool [--default] [--recommended] [FILE...]
//
// FILE holds serialized InertialEstimatorConfiguration bytes, as an app
// passes them to newOnlineEstimatorWithConfig. Without arguments the built-in
// default and the recommended configuration are measured.
#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "motion/api/internal/session_impl.h"
#include "motion/estimator/configuration_decoder.h"
#include "motion/estimator/default_config.h"
#include "motion/measurements/magnetometer_measurement_models.h"
#include "velmora/log.h"

namespace {

using Eigen::Quaterniond;
using Eigen::Vector3d;
using motion::api::internal::SessionImpl;
using motion::api::internal::ThreeAxisSensorEvent;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kGravity = 9.81;
constexpr int64_t kStartNs = 2'000'000'000;
constexpr int64_t kImuPeriodNs = 10'000'000;  // 100 Hz
constexpr int64_t kAccelLagNs = 2'500'000;    // the accelerometer's own clock
constexpr int64_t kMagLagNs = 7'000'000;
// Errors count from here on: the first seconds are still for the
// initialisation, and any estimator needs a moment to settle.
constexpr double kSettleS = 5.0;

// Noise per sample, typical of phone sensors at 100 Hz (magnetometer 50 Hz).
constexpr double kGyroNoiseRps = 0.002;
constexpr double kAccelNoiseMps2 = 0.02;
constexpr double kMagNoiseUt = 0.4;

// The estimator's default reference field (46.483 uT, inclination 58.0,
// declination 11.7 degrees); an app elsewhere passes its local field in the
// trace metadata.
Vector3d EarthField() {
  return motion::measurements::MagnetometerMeasurementModel().ReferenceVector();
}

// Body to navigation frame (x east, y north, z up) from heading (clockwise
// from north, about -z), pitch (about x) and roll (about y).
Quaterniond Attitude(double heading, double pitch, double roll) {
  return Quaterniond(Eigen::AngleAxisd(-heading, Vector3d::UnitZ()) *
                     Eigen::AngleAxisd(pitch, Vector3d::UnitX()) *
                     Eigen::AngleAxisd(roll, Vector3d::UnitY()));
}

// Heading of the device's y axis, clockwise from north.
double Heading(const Quaterniond& body_to_nav) {
  const Vector3d y = body_to_nav * Vector3d::UnitY();
  return std::atan2(y.x(), y.y());
}

double TiltError(const Quaterniond& a, const Quaterniond& b) {
  const Vector3d up_a = a.conjugate() * Vector3d::UnitZ();
  const Vector3d up_b = b.conjugate() * Vector3d::UnitZ();
  return std::atan2(up_a.cross(up_b).norm(), up_a.dot(up_b));
}

double Wrap(double a) { return std::atan2(std::sin(a), std::cos(a)); }

// 0 before t0, 1 after t0 + width, a raised cosine between.
double Ramp(double t, double t0, double width) {
  if (t <= t0) return 0.0;
  if (t >= t0 + width) return 1.0;
  return 0.5 - 0.5 * std::cos(kPi * (t - t0) / width);
}

struct Scenario {
  const char* name;
  double seconds;
  Vector3d gyro_offset;                         // rad/s
  std::function<Quaterniond(double)> attitude;  // t in s from the start
  std::function<Vector3d(double)> acceleration = [](double) -> Vector3d {
    return Vector3d::Zero();
  };
  std::function<Vector3d(double)> disturbance = [](double) -> Vector3d { return Vector3d::Zero(); };
};

std::vector<Scenario> Scenarios() {
  const double h0 = 30 * kDeg, p0 = 8 * kDeg, r0 = -5 * kDeg;
  std::vector<Scenario> s;
  s.push_back({"still, offset 0.005", 60, Vector3d(0.005, -0.004, 0.003),
               [=](double) -> Quaterniond { return Attitude(h0, p0, r0); }});
  s.push_back({"still, offset 0.02", 60, Vector3d(-0.02, 0.015, 0.02),
               [=](double) -> Quaterniond { return Attitude(h0, p0, r0); }});
  s.push_back(
      {"slow rotation 0.3 rad/s", 60, Vector3d(0.01, 0.008, -0.01), [=](double t) -> Quaterniond {
         const double m = std::max(0.0, t - 3.0);
         return Attitude(h0 + 0.3 * m, p0 + 0.3 * std::sin(0.2 * m), r0);
       }});
  s.push_back(
      {"fast rotation 3 rad/s", 60, Vector3d(-0.015, 0.01, 0.012), [=](double t) -> Quaterniond {
         const double m = std::max(0.0, t - 3.0);
         return Attitude(h0 + 1.0 * std::sin(3.0 * m), p0 + 0.4 * std::sin(1.5 * m),
                         r0 + 0.5 * std::sin(2.0 * m + 1.0) - 0.5 * std::sin(1.0));
       }});
  s.push_back({"90 degree turn", 60, Vector3d(0.012, -0.02, 0.015), [=](double t) -> Quaterniond {
                 return Attitude(h0 + 90 * kDeg * Ramp(t, 15.0, 2.0), p0, r0);
               }});
  Scenario walking{
      "walking", 90, Vector3d(0.008, 0.012, -0.018), [=](double t) -> Quaterniond {
        const double w = Ramp(t, 3.0, 1.0);
        const double step = 2 * kPi * 1.8 * t;  // 1.8 steps per second
        return Attitude(h0 + w * (4 * kDeg * std::sin(step / 2) + 90 * kDeg * Ramp(t, 40.0, 3.0)),
                        p0 + w * 3 * kDeg * std::sin(step), r0 + w * 5 * kDeg * std::sin(step / 2));
      }};
  walking.acceleration = [](double t) -> Vector3d {
    const double w = Ramp(t, 3.0, 1.0);
    const double step = 2 * kPi * 1.8 * t;
    return Vector3d(w * 0.8 * std::sin(step / 2), w * 1.2 * std::sin(step + 0.5),
                    w * 2.0 * std::sin(step));
  };
  s.push_back(walking);
  Scenario disturbance{"magnetic disturbance", 60, Vector3d(0.01, -0.01, 0.01),
                       [=](double t) -> Quaterniond {
                         const double m = std::max(0.0, t - 3.0);
                         return Attitude(h0 + 0.2 * std::sin(0.3 * m), p0, r0);
                       }};
  disturbance.disturbance = [](double t) -> Vector3d {
    // A 30 uT field from nearby steel between 20 s and 35 s.
    return Vector3d(25.0, -10.0, 12.0) * (Ramp(t, 20.0, 1.0) - Ramp(t, 35.0, 1.0));
  };
  s.push_back(disturbance);
  return s;
}

struct Result {
  double tilt_rmse_deg = 0;
  double heading_rmse_deg = 0;
  long poses = 0;
};

Result Run(const Scenario& scenario,
           const motion::estimator::InertialEstimatorConfiguration& configuration) {
  SessionImpl session(configuration);
  double tilt_sq = 0, heading_sq = 0;
  Result result;
  session.SetPoseCallback([&](SessionImpl::Pose pose) {
    const double t = static_cast<double>(pose.timestamp_ns() - kStartNs) * 1e-9;
    if (t < kSettleS) return;
    const Quaterniond truth = scenario.attitude(t);
    const Quaterniond estimate = pose.attitude();
    const double tilt = TiltError(estimate, truth);
    const double heading = Wrap(Heading(estimate) - Heading(truth));
    tilt_sq += tilt * tilt;
    heading_sq += heading * heading;
    ++result.poses;
  });
  std::mt19937_64 random(12345);
  std::normal_distribution<double> normal(0.0, 1.0);
  auto noisy = [&](const Vector3d& v, double sigma, float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(v[k] + sigma * normal(random));
  };
  auto at = [&](int64_t t_ns) { return static_cast<double>(t_ns - kStartNs) * 1e-9; };
  const int64_t steps = static_cast<int64_t>(scenario.seconds * 100);
  for (int64_t i = 0; i < steps; ++i) {
    const int64_t t_ns = kStartNs + i * kImuPeriodNs;
    // Body rate from the attitude's derivative.
    const double t = at(t_ns), d = 1e-4;
    const Quaterniond q = scenario.attitude(t);
    const Quaterniond dq = scenario.attitude(t + d) * scenario.attitude(t - d).conjugate();
    const Eigen::AngleAxisd step(dq);
    const Vector3d rate = q.conjugate() * (step.axis() * step.angle() / (2 * d));
    ThreeAxisSensorEvent gyro;
    gyro.sensor_type = 2;
    gyro.timestamp_ns = t_ns;
    noisy(rate + scenario.gyro_offset, kGyroNoiseRps, gyro.value);
    session.Add3AxisMeasurement(gyro);

    const int64_t ta_ns = t_ns + kAccelLagNs;
    const Quaterniond qa = scenario.attitude(at(ta_ns));
    ThreeAxisSensorEvent accel;
    accel.sensor_type = 1;
    accel.timestamp_ns = ta_ns;
    noisy(qa.conjugate() * (scenario.acceleration(at(ta_ns)) + Vector3d(0, 0, kGravity)),
          kAccelNoiseMps2, accel.value);
    session.Add3AxisMeasurement(accel);

    if (i % 2 == 0) {
      const int64_t tm_ns = t_ns + kMagLagNs;
      const Quaterniond qm = scenario.attitude(at(tm_ns));
      ThreeAxisSensorEvent mag;
      mag.sensor_type = 3;
      mag.timestamp_ns = tm_ns;
      noisy(qm.conjugate() * (EarthField() + scenario.disturbance(at(tm_ns))), kMagNoiseUt,
            mag.value);
      session.Add3AxisMeasurement(mag);
    }
  }
  if (result.poses > 0) {
    result.tilt_rmse_deg = std::sqrt(tilt_sq / static_cast<double>(result.poses)) / kDeg;
    result.heading_rmse_deg = std::sqrt(heading_sq / static_cast<double>(result.poses)) / kDeg;
  }
  return result;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void PrintTable(const std::string& label,
                const motion::estimator::InertialEstimatorConfiguration& configuration) {
  std::printf("\n%s\n", label.c_str());
  std::printf("| scenario | inclination RMSE (deg) | heading RMSE (deg) |\n|---|---|---|\n");
  for (const Scenario& scenario : Scenarios()) {
    const Result r = Run(scenario, configuration);
    std::printf("| %s%s | %.2f | %.2f |\n", scenario.name, r.poses == 0 ? " (no pose)" : "",
                r.tilt_rmse_deg, r.heading_rmse_deg);
    std::fflush(stdout);
  }
}

int Measure(const std::string& label, const std::vector<uint8_t>& bytes) {
  motion::estimator::InertialEstimatorConfiguration configuration;
  if (!motion::estimator::DecodeInertialEstimatorConfiguration(bytes.data(), bytes.size(),
                                                               &configuration)) {
    std::fprintf(stderr, "%s: not a configuration\n", label.c_str());
    return 1;
  }
  PrintTable(label + " (" + std::to_string(bytes.size()) + " bytes)", configuration);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Only errors: the estimator's information lines would drown the table.
  setenv("VELMORA_LOG_STDERR_MIN_PRIORITY", "6", 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) args = {"--default", "--recommended"};
  int status = 0;
  for (const std::string& arg : args) {
    std::vector<uint8_t> bytes;
    if (arg == "--default") {
      // What newDefaultOnlineEstimator builds: the built-in filter
      // configuration, nothing else.
      motion::estimator::InertialEstimatorConfiguration configuration = {};
      configuration.has_filter_configuration = true;
      configuration.filter_configuration = motion::estimator::kDefaultConfigProto();
      PrintTable("built-in default (newDefaultOnlineEstimator)", configuration);
    } else if (arg == "--recommended") {
      if (!ReadFile(KESTRINE_RECOMMENDED_CONFIGURATION, &bytes)) {
        std::fprintf(stderr, "cannot read %s\n", KESTRINE_RECOMMENDED_CONFIGURATION);
        return 1;
      }
      status |= Measure("recommended configuration", bytes);
    } else if (ReadFile(arg, &bytes)) {
      status |= Measure(arg, bytes);
    } else {
      std::fprintf(stderr, "cannot read %s\n", arg.c_str());
      status = 1;
    }
  }
  return status;
}
