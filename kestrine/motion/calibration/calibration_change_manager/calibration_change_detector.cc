/*
 * Reduces a calibration to its largest bias change on one axis since the previous record and
 * reports whether that exceeds the threshold.
 */
#include "motion/calibration/calibration_change_manager/calibration_change_detector.h"

#include <cmath>
#include <sstream>
#include <string>

#include "motion/common/logging.h"
#include "motion/common/sensor_types.h"

namespace motion {
namespace calibration {
namespace {

// The sensor's name, or its number for types that have none.
std::string SensorLabel(int32_t sensor_type) {
  const char* name = common::SensorTypeName(sensor_type);
  if (name[0] != '\0') return name;
  std::ostringstream out;
  out << "sensor type " << sensor_type;
  return out.str();
}

}  // namespace

bool CalibrationChangeDetector::OnCalibration(const common::ThreeAxisCalibrationData& record) {
  float delta = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = std::fabs(record.bias()[i] - last_.bias()[i]);
    if (d > delta) delta = d;
  }
  // Stored even when the change is small, so slow drift does not add up: with threshold 0.5,
  // biases 0.4 and then 0.8 give a delta of 0.4 each time, and both return false.
  last_ = record;
  // A change equal to the threshold is not significant.
  if (!(threshold_ < delta)) return false;
  SM_LOG(WARNING) << "Signficant calibration change for " << SensorLabel(record.sensor_type())
                  << " from " << common::CalibrationSourceName(record.source())
                  << ", delta=" << delta << ", threshold=" << threshold_;
  return true;
}

}  // namespace calibration
}  // namespace motion
