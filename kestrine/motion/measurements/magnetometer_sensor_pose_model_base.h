// What the full-field and heading-only magnetometer sensor-pose models share:
// the reference model they read, the objects they own (checked at
// construction), the output checks of the innovation, the Mahalanobis
// distance and the reference vector they predict from.
#ifndef MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_MODEL_BASE_H_
#define MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_MODEL_BASE_H_

#include <memory>

#include "motion/measurements/magnetometer_measurement_models.h"

namespace motion {
namespace measurements {

class MagnetometerSensorPoseModelBase : public MagnetometerModelInterface {
 public:
  // Any null output is reported with the guard line and nothing is written;
  // otherwise ComputeInnovation fills all three.
  void Innovation(const common::PoseState& state, const common::ThreeAxisMeasurement& measurement,
                  Eigen::Vector3f* innovation, Eigen::Vector3f* predicted,
                  Eigen::Vector3f* true_measurement) const final;
  void MahalanobisDistance(const common::PoseState& state, const Eigen::Vector3f& innovation,
                           const InnovationFactorization& factorization,
                           double* distance) const final;
  const MagnetometerModelObjects& model_objects() const final { return *objects_; }
  MagnetometerModelObjects* mutable_model_objects() final { return objects_.get(); }

 protected:
  // mag_model (not owned) must outlive this model; both are checked.
  MagnetometerSensorPoseModelBase(const MagnetometerMeasurementModel* mag_model,
                                  std::unique_ptr<MagnetometerModelObjects> mag_model_objects);

  // Outputs are never null.
  virtual void ComputeInnovation(const common::PoseState& state,
                                 const common::ThreeAxisMeasurement& measurement,
                                 Eigen::Vector3f* innovation, Eigen::Vector3f* predicted,
                                 Eigen::Vector3f* true_measurement) const = 0;

  const MagnetometerMeasurementModel& reference() const { return *reference_; }
  const MagnetometerModelObjects& objects() const { return *objects_; }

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

#endif  // MOTION_MEASUREMENTS_MAGNETOMETER_SENSOR_POSE_MODEL_BASE_H_
