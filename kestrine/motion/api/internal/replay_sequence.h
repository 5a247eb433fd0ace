// A fixed 14-second phone recording for replay tests and benchmarks of the
// session path: accelerometer and gyroscope at 100 Hz (the accelerometer
// 2.5 ms behind, so pairing interpolates), magnetometer at 50 Hz, still
// phases and rotations, a gyroscope offset, a hard-iron magnetometer bias and
// noise. Built from +, -, *, / and sqrt only with an integer generator, so
// the same events come out on every IEEE-754 machine; never change it, the
// recorded poses of the replay test depend on every bit.
#ifndef MOTION_API_INTERNAL_REPLAY_SEQUENCE_H_
#define MOTION_API_INTERNAL_REPLAY_SEQUENCE_H_

#include <cmath>
#include <cstdint>
#include <vector>

#include "motion/api/internal/three_axis_sensor_event.h"

namespace motion {
namespace api {
namespace internal {
namespace replay {

inline constexpr int64_t kStartNs = 5'000'000'000;
inline constexpr int64_t kGridNs = 500'000;  // attitude grid, 0.5 ms
inline constexpr int64_t kImuPeriodNs = 10'000'000;
inline constexpr int64_t kAccelOffsetNs = 2'500'000;
inline constexpr int64_t kMagPeriodNs = 20'000'000;
inline constexpr int64_t kMagOffsetNs = 7'000'000;

// splitmix64, then a sum of four uniforms scaled to unit variance.
class NoiseSource {
 public:
  explicit NoiseSource(uint64_t seed) : state_(seed) {}
  double Uniform() {  // [-1, 1)
    state_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
  }
  double Normal() { return (Uniform() + Uniform() + Uniform() + Uniform()) * 0.8660254037844386; }

 private:
  uint64_t state_;
};

struct Quat {
  double w = 1.0, x = 0.0, y = 0.0, z = 0.0;
};

// v in the body frame of q (q maps body to navigation): q^-1 v q.
inline void ToBody(const Quat& q, const double v[3], double out[3]) {
  // R^T v with R the rotation matrix of q.
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  const double r00 = 1 - 2 * (y * y + z * z), r01 = 2 * (x * y - w * z), r02 = 2 * (x * z + w * y);
  const double r10 = 2 * (x * y + w * z), r11 = 1 - 2 * (x * x + z * z), r12 = 2 * (y * z - w * x);
  const double r20 = 2 * (x * z - w * y), r21 = 2 * (y * z + w * x), r22 = 1 - 2 * (x * x + y * y);
  out[0] = r00 * v[0] + r10 * v[1] + r20 * v[2];
  out[1] = r01 * v[0] + r11 * v[1] + r21 * v[2];
  out[2] = r02 * v[0] + r12 * v[1] + r22 * v[2];
}

struct Segment {
  double seconds;
  double rate[3];  // body frame, rad/s
};

inline std::vector<ThreeAxisSensorEvent> ReplaySequence() {
  const Segment segments[] = {{3.0, {0, 0, 0}},      {2.0, {0, 0, 0.8}}, {1.5, {0, 0, 0}},
                              {2.0, {0.5, -0.3, 0.2}}, {1.5, {0, 0, 0}},  {2.0, {0, 0, -1.5}},
                              {2.0, {0, 0, 0}}};
  const double gravity[3] = {0.0, 0.0, 9.81};
  const double field[3] = {0.0, 22.0, -42.0};  // uT, navigation frame
  const double gyro_offset[3] = {0.01, -0.006, 0.004};
  const double mag_bias[3] = {5.0, -3.0, 2.0};

  // Attitude and body rate on the grid, first-order quaternion steps.
  std::vector<Quat> attitude;
  std::vector<const double*> rate;
  Quat q;
  q.w = 0.9;
  q.x = 0.1;
  q.y = -0.2;
  q.z = 0.3;
  for (const Segment& s : segments) {
    const int64_t steps = static_cast<int64_t>(s.seconds * 1e9) / kGridNs;
    for (int64_t i = 0; i < steps; ++i) {
      const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
      q.w /= n;
      q.x /= n;
      q.y /= n;
      q.z /= n;
      attitude.push_back(q);
      rate.push_back(s.rate);
      const double h = 0.5 * static_cast<double>(kGridNs) * 1e-9;
      const double* r = s.rate;
      const Quat d{-q.x * r[0] - q.y * r[1] - q.z * r[2], q.w * r[0] + q.y * r[2] - q.z * r[1],
                   q.w * r[1] + q.z * r[0] - q.x * r[2], q.w * r[2] + q.x * r[1] - q.y * r[0]};
      q.w += h * d.w;
      q.x += h * d.x;
      q.y += h * d.y;
      q.z += h * d.z;
    }
  }
  const int64_t end_ns = kStartNs + static_cast<int64_t>(attitude.size()) * kGridNs;

  NoiseSource noise(20261227);
  std::vector<ThreeAxisSensorEvent> events;
  auto add = [&](int32_t type, int64_t t, const double v[3], double sigma) {
    ThreeAxisSensorEvent e;
    e.sensor_type = type;
    e.timestamp_ns = t;
    for (int k = 0; k < 3; ++k) e.value[k] = static_cast<float>(v[k] + sigma * noise.Normal());
    events.push_back(e);
  };
  for (int64_t t = kStartNs; t < end_ns; t += kGridNs) {
    const size_t i = static_cast<size_t>((t - kStartNs) / kGridNs);
    const int64_t since = t - kStartNs;
    double v[3];
    if ((since - kAccelOffsetNs) % kImuPeriodNs == 0 && since >= kAccelOffsetNs) {
      ToBody(attitude[i], gravity, v);
      add(1, t, v, 0.03);
    }
    if (since % kImuPeriodNs == 0) {
      for (int k = 0; k < 3; ++k) v[k] = rate[i][k] + gyro_offset[k];
      add(2, t, v, 0.003);
    }
    if ((since - kMagOffsetNs) % kMagPeriodNs == 0 && since >= kMagOffsetNs) {
      ToBody(attitude[i], field, v);
      for (int k = 0; k < 3; ++k) v[k] += mag_bias[k];
      add(3, t, v, 0.4);
    }
  }
  return events;
}

}  // namespace replay
}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_REPLAY_SEQUENCE_H_
