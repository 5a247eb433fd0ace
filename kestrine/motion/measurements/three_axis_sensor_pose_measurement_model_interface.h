#ifndef MOTION_MEASUREMENTS_THREE_AXIS_SENSOR_POSE_MEASUREMENT_MODEL_INTERFACE_H_
#define MOTION_MEASUREMENTS_THREE_AXIS_SENSOR_POSE_MEASUREMENT_MODEL_INTERFACE_H_

#include <string>

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include "motion/common/measurement_data.h"
#include "motion/common/sensor_pose_state.h"

namespace motion {
namespace measurements {

using MeasurementJacobian = Eigen::Matrix<float, 3, 16>;  // error-state columns
using InnovationFactorization = Eigen::LLT<Eigen::Matrix3f>;

// What the error-state update needs from a three-axis measurement model.
class ThreeAxisSensorPoseMeasurementModelInterface {
 public:
  virtual ~ThreeAxisSensorPoseMeasurementModelInterface() = default;

  virtual void Predict(const common::PoseState& state, Eigen::Vector3f* predicted) const = 0;
  virtual void Jacobian(const common::PoseState& state, MeasurementJacobian* jacobian) const = 0;
  // innovation = true measurement - predicted; the true measurement is the
  // measured value unless the model reshapes it.
  virtual void Innovation(const common::PoseState& state,
                          const common::ThreeAxisMeasurement& measurement,
                          Eigen::Vector3f* innovation, Eigen::Vector3f* predicted,
                          Eigen::Vector3f* true_measurement) const = 0;
  // Normalised innovation squared: innovation^T Shat^-1 innovation.
  virtual void MahalanobisDistance(const common::PoseState& state,
                                   const Eigen::Vector3f& innovation,
                                   const InnovationFactorization& factorization,
                                   double* distance) const = 0;
  // Prefix of the model's debug channels.
  virtual const std::string& Name() const = 0;
};

}  // namespace measurements
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_THREE_AXIS_SENSOR_POSE_MEASUREMENT_MODEL_INTERFACE_H_
