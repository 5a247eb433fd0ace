#ifndef MOTION_DYNAMICS_SENSOR_POSE_DYNAMICS_MODEL_INTERFACE_H_
#define MOTION_DYNAMICS_SENSOR_POSE_DYNAMICS_MODEL_INTERFACE_H_

#include <Eigen/Core>

#include "motion/common/measurement_data.h"
#include "motion/common/sensor_pose_state.h"

namespace motion {
namespace dynamics {

// Process model of the filter for one calibrated IMU sample: the time
// derivative of the 17-element nominal state (double) and the 16 x 16
// Jacobian of the error-state dynamics (float).
class SensorPoseDynamicsModelInterface {
 public:
  using StateDerivative = Eigen::Matrix<double, 17, 1>;
  using ErrorStateJacobian = Eigen::Matrix<float, 16, 16>;

  virtual ~SensorPoseDynamicsModelInterface() = default;

  virtual void Derivative(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                          StateDerivative* derivative) const = 0;
  virtual void Jacobian(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                        ErrorStateJacobian* jacobian) const = 0;
  // m/s^2.
  virtual void SetGravity(double gravity) = 0;
};

}  // namespace dynamics
}  // namespace motion

#endif  // MOTION_DYNAMICS_SENSOR_POSE_DYNAMICS_MODEL_INTERFACE_H_
