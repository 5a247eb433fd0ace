#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_LOG_COUNTERS_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_LOG_COUNTERS_H_

#include <array>
#include <cstdint>

#include "location/brontal/user_places/on_device/proto/detector.pb.h"

namespace location {
namespace brontal {
namespace on_device {

// What each counter counts. Detector problems reach the caller only here.
constexpr int kSegmentTimingRejected = 1;    // a segment rejected for its timing
constexpr int kSegmentLocationRejected = 2;  // a segment rejected for its location
constexpr int kBadInput = 4;                 // bad input or a failed internal step
constexpr int kStateRejected = 5;            // the stored state was not adopted
constexpr int kLogCounterCount = 6;

// Six saturating problem counters, all 0 at construction.
class LogCounters {
 public:
  LogCounters() = default;
  virtual ~LogCounters() = default;

  // Adds `amount` to counter `index`, clamped to the int32 range, and returns
  // the previous value. An index outside 0 to 5 counts once in kBadInput.
  int32_t Increment(int index, int32_t amount = 1);
  int32_t value(int index) const;

  // One entry per counter 1 to 5 above 0, in increasing index order.
  void ToProto(DetectorLogCounters* proto) const;

 private:
  std::array<int32_t, kLogCounterCount> counts_{};
};

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_LOG_COUNTERS_H_
