#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_SATURATING_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_SATURATING_H_

#include <cstdint>
#include <limits>

namespace location {
namespace brontal {
namespace on_device {

// Counts and durations are stored as int32; sums of many stays clamp at the
// int32 range instead of wrapping around.
inline int32_t SaturateToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

inline int32_t SaturatingAdd(int32_t a, int64_t b) {
  // b is an int32 sum or a duration of at most a few int32 ranges: no int64
  // overflow is possible here.
  return SaturateToInt32(static_cast<int64_t>(a) + b);
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_SATURATING_H_
