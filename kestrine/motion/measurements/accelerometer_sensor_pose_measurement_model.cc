/*
 * Treats the accelerometer as a sensor of the gravity direction and gives the expected reading and
 * its derivative. Predict and Jacobian both start from GravityInBody, so the linearisation uses
 * the same rotated vector and the same magnitude choice as the prediction. The rotation runs in
 * double, and results are cast to float at the end.
 */
#include "motion/measurements/accelerometer_sensor_pose_measurement_model.h"

#include "motion/dynamics/pose_kinematics.h"

namespace motion {
namespace measurements {

namespace ni = common::nominal_index;
namespace ei = common::error_index;

Eigen::Vector3d AccelerometerSensorPoseMeasurementModel::GravityInBody(
    const common::PoseState& state) const {
  const Eigen::Quaterniond q = state.attitude();
  const double norm2 = q.squaredNorm();
  // q^-1 = conjugate / |q|^2, zero for a zero quaternion.
  const Eigen::Quaterniond q_inv =
      norm2 > 0.0 ? Eigen::Quaterniond(q.conjugate().coeffs() / norm2)
                  : Eigen::Quaterniond(0.0, 0.0, 0.0, 0.0);
  const double g = normalize_ ? 1.0 : gravity_;
  const Eigen::Quaterniond v(0.0, 0.0, 0.0, g);
  // Dividing by |q|^2 makes the length of q cancel: q = (2, 0, 0, 0) still gives (0, 0, g). A zero
  // quaternion gives the zero vector instead of NaN.
  return (q_inv * v * q).vec();
}

void AccelerometerSensorPoseMeasurementModel::Predict(const common::PoseState& state,
                                                      Eigen::Vector3f* predicted) const {
  *predicted =
      (GravityInBody(state) + state.nominal_state().segment<3>(ni::kAccelBias)).cast<float>();
}

void AccelerometerSensorPoseMeasurementModel::Jacobian(const common::PoseState& state,
                                                       MeasurementJacobian* jacobian) const {
  jacobian->setZero();
  const Eigen::Vector3f g_body = GravityInBody(state).cast<float>();
  // The bias is added after the rotation, so this block takes the gravity term alone, not the sum
  // that Predict returns.
  jacobian->block<3, 3>(0, ei::kAttitude) = dynamics::SkewSymmetric(g_body);
  jacobian->block<3, 3>(0, ei::kAccelBias).setIdentity();
}

const std::string& AccelerometerSensorPoseMeasurementModel::Name() const {
  static const std::string kName = "accel_model";
  return kName;
}

}  // namespace measurements
}  // namespace motion
