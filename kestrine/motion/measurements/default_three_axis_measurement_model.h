#ifndef MOTION_MEASUREMENTS_DEFAULT_THREE_AXIS_MEASUREMENT_MODEL_H_
#define MOTION_MEASUREMENTS_DEFAULT_THREE_AXIS_MEASUREMENT_MODEL_H_

#include <string>

#include "motion/measurements/three_axis_sensor_pose_measurement_model_interface.h"

namespace motion {
namespace measurements {

// Innovation as measured minus predicted and the plain Mahalanobis distance;
// concrete models add predict, Jacobian and name.
class DefaultThreeAxisMeasurementModel : public ThreeAxisSensorPoseMeasurementModelInterface {
 public:
  void Innovation(const common::PoseState& state, const common::ThreeAxisMeasurement& measurement,
                  Eigen::Vector3f* innovation, Eigen::Vector3f* predicted,
                  Eigen::Vector3f* true_measurement) const override;
  void MahalanobisDistance(const common::PoseState& state, const Eigen::Vector3f& innovation,
                           const InnovationFactorization& factorization,
                           double* distance) const override;
};

// False, with the guard line, when any output of an innovation is null.
bool InnovationOutputsPresent(const Eigen::Vector3f* innovation, const Eigen::Vector3f* predicted,
                              const Eigen::Vector3f* true_measurement);

// innovation^T Shat^-1 innovation in float.
float InnovationMahalanobisDistance(const Eigen::Vector3f& innovation,
                                    const InnovationFactorization& factorization);

// Velocity fix: the velocity state.
class VelocitySensorPoseMeasurementModel : public DefaultThreeAxisMeasurementModel {
 public:
  void Predict(const common::PoseState& state, Eigen::Vector3f* predicted) const override;
  void Jacobian(const common::PoseState& state, MeasurementJacobian* jacobian) const override;
  const std::string& Name() const override;
};

// Position fix (WiFi and position samples): the position state.
class WifiSensorPoseMeasurementModel : public DefaultThreeAxisMeasurementModel {
 public:
  void Predict(const common::PoseState& state, Eigen::Vector3f* predicted) const override;
  void Jacobian(const common::PoseState& state, MeasurementJacobian* jacobian) const override;
  const std::string& Name() const override;
};

}  // namespace measurements
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_DEFAULT_THREE_AXIS_MEASUREMENT_MODEL_H_
