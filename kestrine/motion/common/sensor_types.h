// Sensor numbering of the estimator and the names messages print for it.
#ifndef MOTION_COMMON_SENSOR_TYPES_H_
#define MOTION_COMMON_SENSOR_TYPES_H_

#include <cstdint>

namespace motion {
namespace common {

enum SensorType : int32_t {
  kSensorTypeUnspecified = 0,
  kSensorTypeAccelerometer = 1,  // m/s^2
  kSensorTypeGyroscope = 2,      // rad/s
  kSensorTypeMagnetometer = 3,   // uT
  kSensorTypeImuTemperature = 4, // degrees Celsius, never routed to the filter
  kSensorTypeBarometer = 5,      // hPa, never routed to the filter
  kSensorTypeWifi = 6,           // position fix, m
  kSensorTypeVelocity = 7,       // m/s, no name
  kSensorTypePosition = 8,       // m, no name
};

inline constexpr int kSensorTypeNameCount = 9;

// Nine slots indexed by the type; 7 and 8 are empty strings.
extern const char* const kSensorTypeNames[kSensorTypeNameCount];

// The slot for type, or "" for a value outside 0..8.
const char* SensorTypeName(int32_t sensor_type);

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_SENSOR_TYPES_H_
