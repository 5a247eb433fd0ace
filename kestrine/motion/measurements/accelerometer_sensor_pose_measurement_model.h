#ifndef MOTION_MEASUREMENTS_ACCELEROMETER_SENSOR_POSE_MEASUREMENT_MODEL_H_
#define MOTION_MEASUREMENTS_ACCELEROMETER_SENSOR_POSE_MEASUREMENT_MODEL_H_

#include <string>

#include "motion/measurements/default_three_axis_measurement_model.h"

namespace motion {
namespace measurements {

// The accelerometer's own view of its model: what it predicts and how it
// depends on the error state.
class AccelerometerMeasurementModel {
 public:
  virtual ~AccelerometerMeasurementModel() = default;
  virtual void Predict(const common::PoseState& state, Eigen::Vector3f* predicted) const = 0;
  virtual void Jacobian(const common::PoseState& state, MeasurementJacobian* jacobian) const = 0;
  virtual const std::string& Name() const = 0;
};

// The accelerometer as a gravity direction sensor: predicts
// R(q)^T (0, 0, G) + accelerometer bias, with G = 1 when the measurement is
// normalised and the gravity otherwise.
class AccelerometerSensorPoseMeasurementModel : public AccelerometerMeasurementModel,
                                                public DefaultThreeAxisMeasurementModel {
 public:
  void Predict(const common::PoseState& state, Eigen::Vector3f* predicted) const override;
  void Jacobian(const common::PoseState& state, MeasurementJacobian* jacobian) const override;
  const std::string& Name() const override;

  void SetGravity(double gravity) { gravity_ = gravity; }
  double gravity() const { return gravity_; }
  void SetNormalize(bool normalize) { normalize_ = normalize; }
  bool normalize() const { return normalize_; }

 private:
  // R(q)^T (0, 0, G).
  Eigen::Vector3d GravityInBody(const common::PoseState& state) const;

  double gravity_ = 9.81;  // m/s^2
  bool normalize_ = false;
};

}  // namespace measurements
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_ACCELEROMETER_SENSOR_POSE_MEASUREMENT_MODEL_H_
