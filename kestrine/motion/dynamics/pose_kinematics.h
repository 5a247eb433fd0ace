#ifndef MOTION_DYNAMICS_POSE_KINEMATICS_H_
#define MOTION_DYNAMICS_POSE_KINEMATICS_H_

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "motion/common/sensor_pose_state.h"

namespace motion {
namespace dynamics {

// [v]x, the matrix with [v]x w = v x w.
template <typename Scalar>
Eigen::Matrix<Scalar, 3, 3> SkewSymmetric(const Eigen::Matrix<Scalar, 3, 1>& v) {
  Eigen::Matrix<Scalar, 3, 3> m;
  m << Scalar(0), -v.z(), v.y(), v.z(), Scalar(0), -v.x(), -v.y(), v.x(), Scalar(0);
  return m;
}

// R(q), body to navigation frame, from the state's quaternion (x, y, z, w).
inline Eigen::Matrix3d BodyToNavigationRotation(const common::PoseState& state) {
  return state.attitude().toRotationMatrix();
}

// q_dot = 1/2 Omega(w) q for a body-frame rate w; q stored as (x, y, z, w).
inline Eigen::Vector4d QuaternionRate(const Eigen::Vector4d& q, const Eigen::Vector3d& w) {
  Eigen::Vector4d rate;
  rate.head<3>() = 0.5 * (-w.cross(q.head<3>()) + w * q[3]);
  rate[3] = -0.5 * w.dot(q.head<3>());
  return rate;
}

}  // namespace dynamics
}  // namespace motion

#endif  // MOTION_DYNAMICS_POSE_KINEMATICS_H_
