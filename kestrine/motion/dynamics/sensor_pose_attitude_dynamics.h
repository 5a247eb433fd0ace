#ifndef MOTION_DYNAMICS_SENSOR_POSE_ATTITUDE_DYNAMICS_H_
#define MOTION_DYNAMICS_SENSOR_POSE_ATTITUDE_DYNAMICS_H_

#include "motion/dynamics/sensor_pose_dynamics_model_interface.h"

namespace motion {
namespace dynamics {

// Attitude only: the accelerometer is ignored and position and velocity
// stay where they are; gravity plays no part.
class SensorPoseAttitudeDynamics : public SensorPoseDynamicsModelInterface {
 public:
  void Derivative(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                  StateDerivative* derivative) const override;
  void Jacobian(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                ErrorStateJacobian* jacobian) const override;
  void SetGravity(double gravity) override {}
};

}  // namespace dynamics
}  // namespace motion

#endif  // MOTION_DYNAMICS_SENSOR_POSE_ATTITUDE_DYNAMICS_H_
