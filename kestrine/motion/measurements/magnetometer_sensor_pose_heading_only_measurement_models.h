#ifndef MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_HEADING_ONLY_MEASUREMENT_MODELS_H_
#define MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_HEADING_ONLY_MEASUREMENT_MODELS_H_

#include <memory>
#include <string>

#include "motion/measurements/magnetometer_sensor_pose_model_base.h"

namespace motion {
namespace measurements {

// Heading only: prediction and measurement are both reduced to their
// horizontal (navigation-frame) part, so the update corrects the heading
// and never the inclination or tilt from a disturbed vertical field.
class MagnetometerSensorPoseHeadingOnlyMeasurementModel : public MagnetometerSensorPoseModelBase {
 public:
  // mag_model (not owned) must outlive this model; both are checked.
  MagnetometerSensorPoseHeadingOnlyMeasurementModel(
      const MagnetometerMeasurementModel* mag_model,
      std::unique_ptr<MagnetometerModelObjects> mag_model_objects);

  void Predict(const common::PoseState& state, Eigen::Vector3f* predicted) const override;
  void Jacobian(const common::PoseState& state, MeasurementJacobian* jacobian) const override;
  const std::string& Name() const override;

 private:
  // The true measurement is the measured vector's horizontal part, scaled
  // to the prediction's length.
  void ComputeInnovation(const common::PoseState& state,
                         const common::ThreeAxisMeasurement& measurement,
                         Eigen::Vector3f* innovation, Eigen::Vector3f* predicted,
                         Eigen::Vector3f* true_measurement) const override;
};

}  // namespace measurements
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_HEADING_ONLY_MEASUREMENT_MODELS_H_
