#ifndef MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_MEASUREMENT_MODEL_H_
#define MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_MEASUREMENT_MODEL_H_

#include <memory>
#include <string>

#include "motion/measurements/magnetometer_sensor_pose_model_base.h"

namespace motion {
namespace measurements {

// The full field seen in the body frame: R(q)^T r, where r takes strength
// and declination from the reference model and the inclination from the
// state, so magnetometer updates also estimate the inclination.
class MagnetometerSensorPoseMeasurementModel : public MagnetometerSensorPoseModelBase {
 public:
  // mag_model (not owned) must outlive this model; both are checked.
  MagnetometerSensorPoseMeasurementModel(const MagnetometerMeasurementModel* mag_model,
                                         std::unique_ptr<MagnetometerModelObjects> mag_model_objects);

  void Predict(const common::PoseState& state, Eigen::Vector3f* predicted) const override;
  void Jacobian(const common::PoseState& state, MeasurementJacobian* jacobian) const override;
  const std::string& Name() const override;

 private:
  void ComputeInnovation(const common::PoseState& state,
                         const common::ThreeAxisMeasurement& measurement,
                         Eigen::Vector3f* innovation, Eigen::Vector3f* predicted,
                         Eigen::Vector3f* true_measurement) const override;
};

}  // namespace measurements
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_MEASUREMENT_MODEL_H_
