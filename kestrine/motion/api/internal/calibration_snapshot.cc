/*
 * Builds the estimator's calibration record by filling a calibration message from a snapshot and
 * converting that message.
 */
#include "motion/api/internal/calibration_snapshot.h"

#include <limits>

#include "motion/estimator/configuration.h"

namespace motion {
namespace api {
namespace internal {

common::ThreeAxisCalibrationData MakeCalibrationData(const CalibrationSnapshot& snapshot) {
  // Zeroed first, so a field not assigned below stays zero and its presence flag false. Each
  // copied value therefore needs its own has_ flag set beside it.
  estimator::CalibrationProto proto = {};
  proto.has_calibration_source = true;
  proto.calibration_source = common::kCalSourceUncalSensor;
  proto.has_sensor_type = true;
  proto.sensor_type = snapshot.sensor_type;
  proto.has_bias_timestamp_ns = true;
  proto.bias_timestamp_ns = snapshot.timestamp_ns;
  proto.has_bias_x = true;
  proto.bias_x = snapshot.bias[0];
  proto.has_bias_y = true;
  proto.bias_y = snapshot.bias[1];
  proto.has_bias_z = true;
  proto.bias_z = snapshot.bias[2];
  // The quality carries "no figure" but is not marked present.
  proto.bias_quality = std::numeric_limits<float>::infinity();
  return common::ThreeAxisCalibrationData::FromProto(proto);
}

}  // namespace internal
}  // namespace api
}  // namespace motion
