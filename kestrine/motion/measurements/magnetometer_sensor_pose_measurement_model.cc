#include "motion/measurements/magnetometer_sensor_pose_measurement_model.h"

#include <cmath>

#include "motion/common/logging.h"
#include "motion/dynamics/pose_kinematics.h"
#include "motion/measurements/default_three_axis_measurement_model.h"

namespace motion {
namespace measurements {

namespace ni = common::nominal_index;
namespace ei = common::error_index;

Eigen::Vector3d StateReferenceVector(const MagnetometerMeasurementModel& reference,
                                     const MagnetometerModelObjects& objects,
                                     const common::PoseState& state) {
  const double strength = objects.normalize ? 1.0 : reference.field_strength();
  return MagnetometerMeasurementModel::ComputeReferenceVector(
      strength, reference.declination(), state.nominal_state()[ni::kInclination]);
}

MagnetometerSensorPoseMeasurementModel::MagnetometerSensorPoseMeasurementModel(
    const MagnetometerMeasurementModel* mag_model,
    std::unique_ptr<MagnetometerModelObjects> mag_model_objects)
    : reference_(mag_model) {
  SM_CHECK(mag_model != nullptr);
  SM_CHECK(mag_model_objects != nullptr);
  objects_ = std::move(mag_model_objects);
}

void MagnetometerSensorPoseMeasurementModel::Predict(const common::PoseState& state,
                                                     Eigen::Vector3f* predicted) const {
  const Eigen::Matrix3d r = dynamics::BodyToNavigationRotation(state);
  *predicted = (r.transpose() * StateReferenceVector(*reference_, *objects_, state)).cast<float>();
}

void MagnetometerSensorPoseMeasurementModel::Jacobian(const common::PoseState& state,
                                                      MeasurementJacobian* jacobian) const {
  jacobian->setZero();
  Eigen::Vector3f predicted;
  Predict(state, &predicted);
  jacobian->block<3, 3>(0, ei::kAttitude) = dynamics::SkewSymmetric(predicted);
  const double d = reference_->declination();
  const double i = state.nominal_state()[ni::kInclination];
  Eigen::Vector3d d_reference(-std::sin(d) * std::sin(i), -std::cos(d) * std::sin(i),
                              -std::cos(i));
  if (!objects_->normalize) d_reference *= reference_->field_strength();
  const Eigen::Matrix3d r = dynamics::BodyToNavigationRotation(state);
  jacobian->col(ei::kInclination) = (r.transpose() * d_reference).cast<float>();
}

void MagnetometerSensorPoseMeasurementModel::Innovation(
    const common::PoseState& state, const common::ThreeAxisMeasurement& measurement,
    Eigen::Vector3f* innovation, Eigen::Vector3f* predicted,
    Eigen::Vector3f* true_measurement) const {
  if (innovation == nullptr || predicted == nullptr || true_measurement == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return;
  }
  Predict(state, predicted);
  *innovation = measurement.value - *predicted;
  *true_measurement = measurement.value;
}

void MagnetometerSensorPoseMeasurementModel::MahalanobisDistance(
    const common::PoseState& state, const Eigen::Vector3f& innovation,
    const InnovationFactorization& factorization, double* distance) const {
  if (distance == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return;
  }
  *distance = InnovationMahalanobisDistance(innovation, factorization);
}

const std::string& MagnetometerSensorPoseMeasurementModel::Name() const {
  static const std::string kName = "mag_model";
  return kName;
}

}  // namespace measurements
}  // namespace motion
