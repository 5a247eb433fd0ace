/*
 * Turns a state and a three-axis measurement into an innovation, scores how large that innovation
 * is, and supplies two models that read a state segment directly. Innovation calls the virtual
 * Predict, so a concrete model supplies its prediction and inherits the subtraction and the
 * distance. The velocity and WiFi models are linear: the prediction copies three state elements,
 * and the Jacobian is an identity block in the matching error columns.
 */
#include "motion/measurements/default_three_axis_measurement_model.h"

#include "motion/common/logging.h"

namespace motion {
namespace measurements {

namespace ni = common::nominal_index;
namespace ei = common::error_index;

void DefaultThreeAxisMeasurementModel::Innovation(const common::PoseState& state,
                                                  const common::ThreeAxisMeasurement& measurement,
                                                  Eigen::Vector3f* innovation,
                                                  Eigen::Vector3f* predicted,
                                                  Eigen::Vector3f* true_measurement) const {
  // All three outputs are required; if one is null, none is written and Predict is not called.
  if (!InnovationOutputsPresent(innovation, predicted, true_measurement)) return;
  // Elements that a Predict override leaves unwritten count as zero rather than as the caller's
  // old contents.
  predicted->setZero();
  Predict(state, predicted);
  *innovation = measurement.value - *predicted;
  *true_measurement = measurement.value;
}

// Tests the pointers without reading the vectors, so these may be uninitialised on entry.
bool InnovationOutputsPresent(const Eigen::Vector3f* innovation, const Eigen::Vector3f* predicted,
                              const Eigen::Vector3f* true_measurement) {
  if (innovation == nullptr || predicted == nullptr || true_measurement == nullptr) {
    SM_LOG_FATAL_ERROR_GUARD();
    return false;
  }
  return true;
}

float InnovationMahalanobisDistance(const Eigen::Vector3f& innovation,
                                    const InnovationFactorization& factorization) {
  return innovation.dot(factorization.solve(innovation));
}

void DefaultThreeAxisMeasurementModel::MahalanobisDistance(
    const common::PoseState& state, const Eigen::Vector3f& innovation,
    const InnovationFactorization& factorization, double* distance) const {
  *distance = InnovationMahalanobisDistance(innovation, factorization);
}

void VelocitySensorPoseMeasurementModel::Predict(const common::PoseState& state,
                                                 Eigen::Vector3f* predicted) const {
  *predicted = state.nominal_state().segment<3>(ni::kVelocity).cast<float>();
}

void VelocitySensorPoseMeasurementModel::Jacobian(const common::PoseState& state,
                                                  MeasurementJacobian* jacobian) const {
  jacobian->setZero();
  // Velocity error carries over one to one into the prediction; the zeros elsewhere say that the
  // other error states do not affect it.
  jacobian->block<3, 3>(0, ei::kVelocity).setIdentity();
}

const std::string& VelocitySensorPoseMeasurementModel::Name() const {
  static const std::string kName = "velocity_model";
  return kName;
}

void WifiSensorPoseMeasurementModel::Predict(const common::PoseState& state,
                                             Eigen::Vector3f* predicted) const {
  *predicted = state.nominal_state().segment<3>(ni::kPosition).cast<float>();
}

void WifiSensorPoseMeasurementModel::Jacobian(const common::PoseState& state,
                                              MeasurementJacobian* jacobian) const {
  jacobian->setZero();
  // Same form as the velocity model, in the position columns: an error of 0.5 on one axis shifts
  // that axis of the prediction by 0.5.
  jacobian->block<3, 3>(0, ei::kPosition).setIdentity();
}

const std::string& WifiSensorPoseMeasurementModel::Name() const {
  static const std::string kName = "wifi_model";
  return kName;
}

}  // namespace measurements
}  // namespace motion
