/*
 * Maps sensor numbers to printable names, giving an empty string rather than null for a number
 * outside the table.
 */
#include "motion/common/sensor_types.h"

namespace motion {
namespace common {

// The order must follow the SensorType values, because the number is the index.
const char* const kSensorTypeNames[kSensorTypeNameCount] = {
    "SENSOR_TYPE_UNSPECIFIED",       "SENSOR_TYPE_ACCELEROMETER_MPS2", "SENSOR_TYPE_GYROSCOPE_RPS",
    "SENSOR_TYPE_MAGNETOMETER_UT",   "SENSOR_TYPE_IMU_TEMPERATURE_C",  "SENSOR_TYPE_BAROMETER_HPA",
    "SENSOR_TYPE_WIFI_M",            "",                               "",
};

const char* SensorTypeName(int32_t sensor_type) {
  if (sensor_type < 0 || sensor_type >= kSensorTypeNameCount) return "";
  return kSensorTypeNames[sensor_type];
}

}  // namespace common
}  // namespace motion
