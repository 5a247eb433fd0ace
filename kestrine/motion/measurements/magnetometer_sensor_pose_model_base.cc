/*
 * Handles what does not depend on the kind of prediction, so that derived models supply only the
 * mathematics. Innovation checks its outputs and then calls the derived ComputeInnovation, which
 * can write without checks of its own. The reference vector mixes two sources: declination and
 * strength come from the shared reference model, inclination from the state being estimated.
 */
#include "motion/measurements/magnetometer_sensor_pose_model_base.h"

#include <utility>

#include "motion/common/logging.h"
#include "motion/measurements/default_three_axis_measurement_model.h"

namespace motion {
namespace measurements {

Eigen::Vector3d StateReferenceVector(const MagnetometerMeasurementModel& reference,
                                     const MagnetometerModelObjects& objects,
                                     const common::PoseState& state) {
  // A normalised measurement has length 1, so a prediction of length 46.483 could not be compared
  // with it.
  const double strength = objects.normalize ? 1.0 : reference.field_strength();
  return MagnetometerMeasurementModel::ComputeReferenceVector(
      strength, reference.declination(),
      state.nominal_state()[common::nominal_index::kInclination]);
}

MagnetometerSensorPoseModelBase::MagnetometerSensorPoseModelBase(
    const MagnetometerMeasurementModel* mag_model,
    std::unique_ptr<MagnetometerModelObjects> mag_model_objects)
    : reference_(mag_model) {
  SM_CHECK(mag_model != nullptr);
  SM_CHECK(mag_model_objects != nullptr);
  // Moved only after the check above, because the parameter is null once its content has been
  // taken.
  objects_ = std::move(mag_model_objects);
}

void MagnetometerSensorPoseModelBase::Innovation(const common::PoseState& state,
                                                 const common::ThreeAxisMeasurement& measurement,
                                                 Eigen::Vector3f* innovation,
                                                 Eigen::Vector3f* predicted,
                                                 Eigen::Vector3f* true_measurement) const {
  if (!InnovationOutputsPresent(innovation, predicted, true_measurement)) return;
  ComputeInnovation(state, measurement, innovation, predicted, true_measurement);
}

void MagnetometerSensorPoseModelBase::MahalanobisDistance(
    const common::PoseState& state, const Eigen::Vector3f& innovation,
    const InnovationFactorization& factorization, double* distance) const {
  // A null output is reported and nothing is computed.
  if (distance == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return;
  }
  *distance = InnovationMahalanobisDistance(innovation, factorization);
}

}  // namespace measurements
}  // namespace motion
