#ifndef MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_MEASUREMENT_MODEL_H_
#define MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_MEASUREMENT_MODEL_H_

#include <memory>
#include <string>

#include "motion/measurements/magnetometer_measurement_models.h"

namespace motion {
namespace measurements {

// The full field seen in the body frame: R(q)^T r, where r takes strength
// and declination from the reference model and the inclination from the
// state, so magnetometer updates also estimate the inclination.
class MagnetometerSensorPoseMeasurementModel : public MagnetometerModelInterface {
 public:
  // mag_model (not owned) must outlive this model; both are checked.
  MagnetometerSensorPoseMeasurementModel(const MagnetometerMeasurementModel* mag_model,
                                         std::unique_ptr<MagnetometerModelObjects> mag_model_objects);

  void Predict(const common::PoseState& state, Eigen::Vector3f* predicted) const override;
  void Jacobian(const common::PoseState& state, MeasurementJacobian* jacobian) const override;
  void Innovation(const common::PoseState& state, const common::ThreeAxisMeasurement& measurement,
                  Eigen::Vector3f* innovation, Eigen::Vector3f* predicted,
                  Eigen::Vector3f* true_measurement) const override;
  void MahalanobisDistance(const common::PoseState& state, const Eigen::Vector3f& innovation,
                           const InnovationFactorization& factorization,
                           double* distance) const override;
  const std::string& Name() const override;

  const MagnetometerModelObjects& model_objects() const override { return *objects_; }
  MagnetometerModelObjects* mutable_model_objects() override { return objects_.get(); }

 private:
  const MagnetometerMeasurementModel* reference_;
  std::unique_ptr<MagnetometerModelObjects> objects_;
};

// Reference field vector in the navigation frame the sensor-pose models
// predict from: unit strength when normalising, the state's inclination.
Eigen::Vector3d StateReferenceVector(const MagnetometerMeasurementModel& reference,
                                     const MagnetometerModelObjects& objects,
                                     const common::PoseState& state);

}  // namespace measurements
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_MEASUREMENT_MODEL_H_
