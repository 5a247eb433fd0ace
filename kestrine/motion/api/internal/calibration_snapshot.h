// A platform or estimator bias as the session compares and forwards it, and
// its conversion into the estimator's calibration record.
#ifndef MOTION_API_INTERNAL_CALIBRATION_SNAPSHOT_H_
#define MOTION_API_INTERNAL_CALIBRATION_SNAPSHOT_H_

#include <cstdint>

#include "motion/common/calibration_data.h"

namespace motion {
namespace api {
namespace internal {

struct CalibrationSnapshot {
  float bias[3] = {0.0f, 0.0f, 0.0f};  // sensor unit (uT, rad/s)
  int64_t timestamp_ns = 0;
  int32_t sensor_type = 0;  // estimator numbering
};

// A bias-only record from an uncalibrated sensor ("CAL_SOURCE_UNCAL_SENSOR"),
// timed at the snapshot's time, with no quality figure.
common::ThreeAxisCalibrationData MakeCalibrationData(const CalibrationSnapshot& snapshot);

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_CALIBRATION_SNAPSHOT_H_
