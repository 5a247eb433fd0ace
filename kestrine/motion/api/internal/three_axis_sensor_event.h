// The sensor event that crosses the JNI layer, the sensor provider and the
// session. Its layout is fixed at 40 bytes.
#ifndef MOTION_API_INTERNAL_THREE_AXIS_SENSOR_EVENT_H_
#define MOTION_API_INTERNAL_THREE_AXIS_SENSOR_EVENT_H_

#include <cstddef>
#include <cstdint>

namespace motion {
namespace api {
namespace internal {

struct ThreeAxisSensorEvent {
  // Estimator numbering: 1 accelerometer, 2 gyroscope, 3 magnetometer, 0 any
  // other platform sensor.
  int32_t sensor_type = 0;
  // True: a value only; false: the event also carries the platform's bias.
  bool without_bias = true;
  float value[3] = {0.0f, 0.0f, 0.0f};  // uncalibrated reading, unit by type
  float bias[3] = {0.0f, 0.0f, 0.0f};   // meaningful only when without_bias is false
  int64_t timestamp_ns = 0;
};

static_assert(sizeof(ThreeAxisSensorEvent) == 40, "ThreeAxisSensorEvent must stay 40 bytes");
static_assert(offsetof(ThreeAxisSensorEvent, value) == 8, "value follows the flag word");
static_assert(offsetof(ThreeAxisSensorEvent, bias) == 20, "bias follows the value");
static_assert(offsetof(ThreeAxisSensorEvent, timestamp_ns) == 32, "timestamp closes the event");

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_THREE_AXIS_SENSOR_EVENT_H_
