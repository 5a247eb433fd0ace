// One temperature reading handed to the in-situ calibrators.
#ifndef MOTION_COMMON_TEMPERATURE_SAMPLE_H_
#define MOTION_COMMON_TEMPERATURE_SAMPLE_H_

#include <cstdint>

namespace motion {
namespace common {

struct TemperatureSample {
  static constexpr float kNoTemperature = -274.0f;
  static constexpr int64_t kNoTimestamp = -1;

  int32_t first_word = 0;                   // stored, never read
  float temperature_c = kNoTemperature;     // degrees Celsius; -274 means none
  int64_t timestamp_ns = kNoTimestamp;      // ns; -1 means none
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_TEMPERATURE_SAMPLE_H_
