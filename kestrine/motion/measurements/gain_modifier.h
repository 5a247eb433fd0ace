#ifndef MOTION_MEASUREMENTS_GAIN_MODIFIER_H_
#define MOTION_MEASUREMENTS_GAIN_MODIFIER_H_

#include <Eigen/Core>

namespace motion {
namespace measurements {
namespace gain_modifiers {

using KalmanGain = Eigen::Matrix<float, 16, 3>;

// Reshapes the Kalman gain of one update before it is applied; valid is the
// model verifier's verdict (true without a verifier).
class GainModifier {
 public:
  virtual ~GainModifier() = default;
  virtual void ModifyGain(bool valid, KalmanGain* gain) const = 0;
};

// Magnetometer corrections never move the gyroscope bias; a rejected
// magnetometer update may still correct the inclination, and nothing else.
class MagnetometerGainModifier : public GainModifier {
 public:
  void ModifyGain(bool valid, KalmanGain* gain) const override;
};

}  // namespace gain_modifiers
}  // namespace measurements
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_GAIN_MODIFIER_H_
