/*
 * Turns the reference field into a body-frame prediction without its vertical part and compares
 * measurements with it by direction. Predict is the common step: Jacobian differentiates its
 * result, and ComputeInnovation both subtracts it and uses its length. The measurement is rotated
 * to the navigation frame, flattened there and rotated back.
 */
#include "motion/measurements/magnetometer_sensor_pose_heading_only_measurement_models.h"

#include <algorithm>
#include <utility>

#include "motion/dynamics/pose_kinematics.h"

namespace motion {
namespace measurements {

namespace ei = common::error_index;

MagnetometerSensorPoseHeadingOnlyMeasurementModel::MagnetometerSensorPoseHeadingOnlyMeasurementModel(
    const MagnetometerMeasurementModel* mag_model,
    std::unique_ptr<MagnetometerModelObjects> mag_model_objects)
    : MagnetometerSensorPoseModelBase(mag_model, std::move(mag_model_objects)) {}

void MagnetometerSensorPoseHeadingOnlyMeasurementModel::Predict(const common::PoseState& state,
                                                                Eigen::Vector3f* predicted) const {
  Eigen::Vector3d horizontal = StateReferenceVector(reference(), objects(), state);
  horizontal.z() = 0.0;
  const Eigen::Matrix3d r = dynamics::BodyToNavigationRotation(state);
  *predicted = (r.transpose() * horizontal).cast<float>();
}

void MagnetometerSensorPoseHeadingOnlyMeasurementModel::Jacobian(
    const common::PoseState& state, MeasurementJacobian* jacobian) const {
  // The inclination column stays zero although Predict reads the inclination from the state, so an
  // update gives it no direct correction.
  jacobian->setZero();
  Eigen::Vector3f predicted;
  Predict(state, &predicted);
  jacobian->block<3, 3>(0, ei::kAttitude) = dynamics::SkewSymmetric(predicted);
}

void MagnetometerSensorPoseHeadingOnlyMeasurementModel::ComputeInnovation(
    const common::PoseState& state, const common::ThreeAxisMeasurement& measurement,
    Eigen::Vector3f* innovation, Eigen::Vector3f* predicted,
    Eigen::Vector3f* true_measurement) const {
  Predict(state, predicted);
  const Eigen::Matrix3f r = dynamics::BodyToNavigationRotation(state).cast<float>();
  Eigen::Vector3f horizontal = r * measurement.value;
  horizontal.z() = 0.0f;
  // Equal lengths leave only the direction to differ: a measured 30 against a predicted 20 is
  // scaled by 20 / 30. The floor of 0.001 prevents division by zero; an exactly vertical
  // measurement yields a zero vector and an innovation of -predicted.
  const float scale = predicted->norm() / std::max(horizontal.norm(), 0.001f);
  *true_measurement = scale * (r.transpose() * horizontal);
  *innovation = *true_measurement - *predicted;
}

const std::string& MagnetometerSensorPoseHeadingOnlyMeasurementModel::Name() const {
  static const std::string kName = "mag_heading_model";
  return kName;
}

}  // namespace measurements
}  // namespace motion
