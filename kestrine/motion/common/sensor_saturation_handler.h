// Recognises saturated accelerometer, gyroscope and magnetometer samples and
// tells the registered callbacks of that sensor type.
#ifndef MOTION_COMMON_SENSOR_SATURATION_HANDLER_H_
#define MOTION_COMMON_SENSOR_SATURATION_HANDLER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "motion/common/measurement_data.h"

namespace motion {
namespace common {

// Saturation limits, each in its sensor's unit (default 0). The owner logs a
// limit that is not greater than 0; the handler then leaves that sensor
// unchecked.
struct SaturationThresholds {
  float accelerometer = 0.0f;  // m/s^2
  float gyroscope = 0.0f;      // rad/s
  float magnetometer = 0.0f;   // uT
};

class SensorSaturationHandler {
 public:
  using Callback = std::function<void(const Sensor3Axis&)>;

  explicit SensorSaturationHandler(const SaturationThresholds& thresholds);

  // Types 1 to 3 only; false with an ERROR line for any other type.
  bool RegisterSaturationCallback(int32_t sensor_type, Callback callback);

  // False when an axis of a type 1-3 sample reaches its limit (|v| >= limit);
  // the callbacks of that type have then run. Other types, and types whose
  // limit is not greater than 0, always pass.
  bool CheckMeasurement(const Sensor3Axis& sample);

 private:
  std::array<float, 3> thresholds_;
  std::array<std::vector<Callback>, 3> callbacks_;
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_SENSOR_SATURATION_HANDLER_H_
