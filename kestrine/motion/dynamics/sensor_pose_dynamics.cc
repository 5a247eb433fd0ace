/*
 * Implements three process models on shared helpers. Each writes the nominal state's time
 * derivative and the error-state Jacobian by clearing the output and filling the blocks it models,
 * with the biases first taken off the IMU sample. The two outputs need different index sets, since
 * attitude takes four quaternion elements in the nominal state and three in the error state. The
 * zero-velocity model runs the simple one and then clears the position part; the attitude model
 * fills the attitude rows alone.
 */
#include "motion/dynamics/pose_kinematics.h"
#include "motion/dynamics/sensor_pose_attitude_dynamics.h"
#include "motion/dynamics/sensor_pose_simple_dynamics.h"

namespace motion {
namespace dynamics {
namespace {

namespace ni = common::nominal_index;
namespace ei = common::error_index;

// Body rate in double: sample minus gyroscope-bias state.
Eigen::Vector3d BodyRate(const common::PoseState& state, const estimator::ImuMeasurement& imu) {
  return imu.gyro.value.cast<double>() - state.nominal_state().segment<3>(ni::kGyroBias);
}

// Accelerometer sample minus its bias state, still in the body frame and with gravity not yet
// removed.
Eigen::Vector3d SpecificForce(const common::PoseState& state,
                              const estimator::ImuMeasurement& imu) {
  return imu.accel.value.cast<double>() - state.nominal_state().segment<3>(ni::kAccelBias);
}

void AttitudeRate(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                  SensorPoseDynamicsModelInterface::StateDerivative* derivative) {
  derivative->segment<4>(ni::kQuaternion) =
      QuaternionRate(state.nominal_state().segment<4>(ni::kQuaternion), BodyRate(state, imu));
}

// The attitude rows every model shares: -[w]x on the attitude error, -I on
// the gyroscope bias. The rate is formed in float from the float sample.
void AttitudeJacobian(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                      SensorPoseDynamicsModelInterface::ErrorStateJacobian* jacobian) {
  const Eigen::Vector3f w =
      imu.gyro.value - state.nominal_state().segment<3>(ni::kGyroBias).cast<float>();
  // For w = (0, 0, 0.5), entry (0, 1) becomes 0.5 and entry (1, 0) becomes -0.5.
  jacobian->block<3, 3>(ei::kAttitude, ei::kAttitude) = -SkewSymmetric(w);
  jacobian->block<3, 3>(ei::kAttitude, ei::kGyroBias) = -Eigen::Matrix3f::Identity();
}

void VelocityJacobian(const common::PoseState& state, const estimator::ImuMeasurement& imu,
                      SensorPoseDynamicsModelInterface::ErrorStateJacobian* jacobian) {
  const Eigen::Matrix3f r = BodyToNavigationRotation(state).cast<float>();
  const Eigen::Vector3f a =
      imu.accel.value - state.nominal_state().segment<3>(ni::kAccelBias).cast<float>();
  // A small body-frame rotation e changes R a by R (e x a) = -R [a]x e, hence the sign and the
  // order of the factors.
  jacobian->block<3, 3>(ei::kVelocity, ei::kAttitude) = -r * SkewSymmetric(a);
  jacobian->block<3, 3>(ei::kVelocity, ei::kAccelBias) = -r;
}

}  // namespace

void SensorPoseSimpleDynamics::Derivative(const common::PoseState& state,
                                          const estimator::ImuMeasurement& imu,
                                          StateDerivative* derivative) const {
  // The bias derivatives are not written below, so this clear is what holds the biases constant.
  derivative->setZero();
  derivative->segment<3>(ni::kPosition) = state.nominal_state().segment<3>(ni::kVelocity);
  // At rest and level, an unbiased sample is (0, 0, 9.81) and R is the identity, so the default
  // gravity cancels it; the navigation z axis therefore points up.
  derivative->segment<3>(ni::kVelocity) =
      BodyToNavigationRotation(state) * SpecificForce(state, imu) -
      Eigen::Vector3d(0.0, 0.0, gravity_);
  AttitudeRate(state, imu, derivative);
}

void SensorPoseSimpleDynamics::Jacobian(const common::PoseState& state,
                                        const estimator::ImuMeasurement& imu,
                                        ErrorStateJacobian* jacobian) const {
  jacobian->setZero();
  jacobian->block<3, 3>(ei::kPosition, ei::kVelocity).setIdentity();
  VelocityJacobian(state, imu, jacobian);
  AttitudeJacobian(state, imu, jacobian);
}

void ZeroVelocityAttitudeDynamics::Derivative(const common::PoseState& state,
                                              const estimator::ImuMeasurement& imu,
                                              StateDerivative* derivative) const {
  // The qualified call runs the base version directly; a virtual one would come back here. The
  // clearing must follow it, since the base writes the velocity into the position rate.
  SensorPoseSimpleDynamics::Derivative(state, imu, derivative);
  derivative->segment<3>(ni::kPosition).setZero();
}

void ZeroVelocityAttitudeDynamics::Jacobian(const common::PoseState& state,
                                            const estimator::ImuMeasurement& imu,
                                            ErrorStateJacobian* jacobian) const {
  SensorPoseSimpleDynamics::Jacobian(state, imu, jacobian);
  // Keeps the Jacobian in step with Derivative: with the position fixed, a velocity error no
  // longer feeds the position error.
  jacobian->block<3, 3>(ei::kPosition, ei::kVelocity).setZero();
}

void SensorPoseAttitudeDynamics::Derivative(const common::PoseState& state,
                                            const estimator::ImuMeasurement& imu,
                                            StateDerivative* derivative) const {
  derivative->setZero();
  AttitudeRate(state, imu, derivative);
}

void SensorPoseAttitudeDynamics::Jacobian(const common::PoseState& state,
                                          const estimator::ImuMeasurement& imu,
                                          ErrorStateJacobian* jacobian) const {
  // Just two attitude blocks are written after this, so without the clear old values would survive
  // in the other blocks.
  jacobian->setZero();
  AttitudeJacobian(state, imu, jacobian);
}

}  // namespace dynamics
}  // namespace motion
