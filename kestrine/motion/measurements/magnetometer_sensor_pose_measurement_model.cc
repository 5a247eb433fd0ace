/*
 * Rotates the reference field into the body frame and compares it with the whole measured vector.
 * Predict supplies the value that ComputeInnovation subtracts and Jacobian reuses. The state
 * enters twice, through its attitude and its inclination, and the Jacobian fills one block for
 * each.
 */
#include "motion/measurements/magnetometer_sensor_pose_measurement_model.h"

#include <cmath>
#include <utility>

#include "motion/dynamics/pose_kinematics.h"

namespace motion {
namespace measurements {

namespace ni = common::nominal_index;
namespace ei = common::error_index;

MagnetometerSensorPoseMeasurementModel::MagnetometerSensorPoseMeasurementModel(
    const MagnetometerMeasurementModel* mag_model,
    std::unique_ptr<MagnetometerModelObjects> mag_model_objects)
    : MagnetometerSensorPoseModelBase(mag_model, std::move(mag_model_objects)) {}

void MagnetometerSensorPoseMeasurementModel::Predict(const common::PoseState& state,
                                                     Eigen::Vector3f* predicted) const {
  const Eigen::Matrix3d r = dynamics::BodyToNavigationRotation(state);
  *predicted = (r.transpose() * StateReferenceVector(reference(), objects(), state)).cast<float>();
}

void MagnetometerSensorPoseMeasurementModel::Jacobian(const common::PoseState& state,
                                                      MeasurementJacobian* jacobian) const {
  jacobian->setZero();
  Eigen::Vector3f predicted;
  Predict(state, &predicted);
  // For a small body-frame rotation error, R^T r changes by its cross product with that error,
  // hence the skew matrix of the prediction.
  jacobian->block<3, 3>(0, ei::kAttitude) = dynamics::SkewSymmetric(predicted);
  const double d = reference().declination();
  const double i = state.nominal_state()[ni::kInclination];
  // Derivative of (sin d cos i, cos d cos i, -sin i) by i. At d = 0 and i = 0 it is (0, 0, -1): a
  // growing inclination tips a level field towards negative z.
  Eigen::Vector3d d_reference(-std::sin(d) * std::sin(i), -std::cos(d) * std::sin(i),
                              -std::cos(i));
  // Must match the scale in StateReferenceVector, or this column would disagree with Predict.
  if (!objects().normalize) d_reference *= reference().field_strength();
  const Eigen::Matrix3d r = dynamics::BodyToNavigationRotation(state);
  jacobian->col(ei::kInclination) = (r.transpose() * d_reference).cast<float>();
}

void MagnetometerSensorPoseMeasurementModel::ComputeInnovation(
    const common::PoseState& state, const common::ThreeAxisMeasurement& measurement,
    Eigen::Vector3f* innovation, Eigen::Vector3f* predicted,
    Eigen::Vector3f* true_measurement) const {
  Predict(state, predicted);
  *innovation = measurement.value - *predicted;
  *true_measurement = measurement.value;
}

const std::string& MagnetometerSensorPoseMeasurementModel::Name() const {
  static const std::string kName = "mag_model";
  return kName;
}

}  // namespace measurements
}  // namespace motion
