// A temperature reading handed to the in-situ calibrators. They keep the
// latest one; nothing applies it yet.
#ifndef MOTION_COMMON_TEMPERATURE_SAMPLE_H_
#define MOTION_COMMON_TEMPERATURE_SAMPLE_H_

#include <cstdint>

namespace motion {
namespace common {

struct TemperatureSample {
  int32_t first_word = 0;              // stored, never read
  float temperature_c = -274.0f;       // degrees Celsius; -274.0 when none
  int64_t timestamp_ns = -1;           // -1 when none
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_TEMPERATURE_SAMPLE_H_
