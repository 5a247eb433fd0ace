#ifndef MOTION_DYNAMICS_SENSOR_POSE_SIMPLE_DYNAMICS_H_
#define MOTION_DYNAMICS_SENSOR_POSE_SIMPLE_DYNAMICS_H_

#include "motion/dynamics/sensor_pose_dynamics_model_interface.h"

namespace motion {
namespace dynamics {

// Full strapdown kinematics: position integrates velocity, velocity the
// rotated specific force minus gravity, attitude the body rate.
class SensorPoseSimpleDynamics : public SensorPoseDynamicsModelInterface {
 public:
  void Derivative(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                  StateDerivative* derivative) const override;
  void Jacobian(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                ErrorStateJacobian* jacobian) const override;
  void SetGravity(double gravity) override { gravity_ = gravity; }
  double gravity() const { return gravity_; }

 private:
  double gravity_ = 9.81;  // m/s^2
};

// As SensorPoseSimpleDynamics with the position held fixed: the velocity
// still integrates the specific force.
class ZeroVelocityAttitudeDynamics : public SensorPoseSimpleDynamics {
 public:
  void Derivative(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                  StateDerivative* derivative) const override;
  void Jacobian(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                ErrorStateJacobian* jacobian) const override;
};

}  // namespace dynamics
}  // namespace motion

#endif  // MOTION_DYNAMICS_SENSOR_POSE_SIMPLE_DYNAMICS_H_
