#include "motion/common/sensor_saturation_handler.h"

#include <cmath>
#include <utility>

#include "motion/common/logging.h"

namespace motion {
namespace common {
namespace {

bool IsHandledType(int32_t sensor_type) { return sensor_type >= 1 && sensor_type <= 3; }

}  // namespace

SensorSaturationHandler::SensorSaturationHandler(const SaturationThresholds& thresholds)
    : thresholds_{thresholds.accelerometer, thresholds.gyroscope, thresholds.magnetometer} {}

bool SensorSaturationHandler::RegisterSaturationCallback(int32_t sensor_type, Callback callback) {
  if (!IsHandledType(sensor_type)) {
    SM_LOG(ERROR) << "SensorSaturationHandler does not support sensor type: " << sensor_type
                  << " .This function call will be ignored.";
    return false;
  }
  callbacks_[sensor_type - 1].push_back(std::move(callback));
  return true;
}

bool SensorSaturationHandler::CheckMeasurement(const Sensor3Axis& sample) {
  if (!IsHandledType(sample.sensor_type)) return true;
  const float limit = thresholds_[sample.sensor_type - 1];
  // Every reading would reach a limit of 0 or below (or compare false against
  // NaN), so such a limit means this sensor is not checked at all; the owner
  // has already logged it.
  if (!(limit > 0.0f)) return true;
  const bool saturated = std::fabs(sample.value.x()) >= limit ||
                         std::fabs(sample.value.y()) >= limit ||
                         std::fabs(sample.value.z()) >= limit;
  if (!saturated) return true;
  SM_LOG(WARNING) << "Detected sensor type: " << sample.sensor_type
                  << " saturation at timestamp: " << sample.timestamp_ns;
  for (const Callback& callback : callbacks_[sample.sensor_type - 1]) {
    if (callback) callback(sample);
  }
  return false;
}

}  // namespace common
}  // namespace motion
