// Synthetic magnetometer readings for the calibration tests: a field of fixed
// strength seen through a soft-iron matrix and a hard-iron bias, with noise.
#ifndef MOTION_CALIBRATION_MAGNETOMETER_SYNTHETIC_FIELD_TEST_UTIL_H_
#define MOTION_CALIBRATION_MAGNETOMETER_SYNTHETIC_FIELD_TEST_UTIL_H_

#include <random>

#include <Eigen/Core>
#include <Eigen/LU>

namespace magnetometer_testing {

// Readings q with |L (q - bias)| = radius (before noise): the sensor sees
// L^-1 u + bias for a field u pointing in a random direction.
class SyntheticField {
 public:
  SyntheticField(const Eigen::Matrix3f& l, const Eigen::Vector3f& bias, float radius,
                 float noise_ut, unsigned seed)
      : l_inverse_(l.inverse()), bias_(bias), radius_(radius), noise_(0.0f, noise_ut), rng_(seed) {}

  Eigen::Vector3f Next() {
    Eigen::Vector3f u(unit_(rng_), unit_(rng_), unit_(rng_));
    while (u.norm() < 1e-3f) u = Eigen::Vector3f(unit_(rng_), unit_(rng_), unit_(rng_));
    u = u.normalized() * radius_;
    const Eigen::Vector3f noise(noise_(rng_), noise_(rng_), noise_(rng_));
    return l_inverse_ * u + bias_ + noise;
  }

 private:
  Eigen::Matrix3f l_inverse_;
  Eigen::Vector3f bias_;
  float radius_;
  std::normal_distribution<float> unit_{0.0f, 1.0f};
  std::normal_distribution<float> noise_;
  std::mt19937 rng_;
};

// The lower-triangular soft-iron matrix the tests recover.
inline Eigen::Matrix3f TestSoftIron() {
  Eigen::Matrix3f l;
  l << 1.03f, 0.0f, 0.0f,  //
      0.02f, 0.98f, 0.0f,  //
      -0.015f, 0.025f, 1.01f;
  return l;
}

}  // namespace magnetometer_testing

#endif  // MOTION_CALIBRATION_MAGNETOMETER_SYNTHETIC_FIELD_TEST_UTIL_H_
