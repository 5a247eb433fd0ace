// Where the platform session gets its sensor data: the provider finds the
// sensors, runs them at the requested periods and hands their events over
// as ThreeAxisSensorEvent records when asked.
#ifndef MOTION_API_INTERNAL_SENSOR_DATA_PROVIDER_INTERFACE_H_
#define MOTION_API_INTERNAL_SENSOR_DATA_PROVIDER_INTERFACE_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "motion/api/internal/three_axis_sensor_event.h"

namespace motion {
namespace api {
namespace internal {

class SensorDataProviderInterface {
 public:
  virtual ~SensorDataProviderInterface() = default;

  // Remembers the sensors of the given platform types, one sampling period
  // (microseconds) per type by position, and the function to call whenever
  // events are pending. Refused while started.
  virtual bool RegisterSensorCallbacks(const std::vector<int32_t>& sensor_type_list,
                                       const std::vector<int32_t>& target_sensor_refresh_period_us,
                                       std::function<void()> events_callback) = 0;

  // Chooses, per position, the requested platform type when the device has
  // it, else the fallback type. False (and an empty choice) when a position
  // has neither.
  virtual bool GetSupportedSensors(const std::vector<int32_t>& requested_types,
                                   const std::vector<int32_t>& fallback_types,
                                   std::vector<int32_t>* chosen_types) = 0;

  // Replaces *events with every pending event, oldest first.
  virtual int GetEvents(std::vector<ThreeAxisSensorEvent>* events) = 0;

  // Runs the registered sensors; their events arrive on the calling thread.
  virtual bool Start() = 0;
  virtual void Stop() = 0;
};

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_SENSOR_DATA_PROVIDER_INTERFACE_H_
