/*
 * Keeps one int32 problem count per index; callers bump and read counts by index, and ToProto
 * exports the positive ones.
 */
#include "location/brontal/user_places/on_device/log_counters.h"

#include "location/brontal/user_places/on_device/saturating.h"

namespace location {
namespace brontal {
namespace on_device {

int32_t LogCounters::Increment(int index, int32_t amount) {
  if (index < 0 || index >= kLogCounterCount) {
    // Increment(9, 50) therefore adds 1, not 50, to kBadInput and returns the value kBadInput had
    // before.
    index = kBadInput;
    amount = 1;
  }
  const int32_t previous = counts_[index];
  counts_[index] = SaturatingAdd(previous, amount);
  return previous;
}

int32_t LogCounters::value(int index) const {
  return index >= 0 && index < kLogCounterCount ? counts_[index] : 0;
}

void LogCounters::ToProto(DetectorLogCounters* proto) const {
  proto->Clear();
  for (int index = 1; index < kLogCounterCount; ++index) {
    if (counts_[index] <= 0) continue;
    DetectorLogCounters_Counter* counter = proto->add_counters();
    counter->set_type(static_cast<DetectorLogCounters_Counter_Type>(index));
    counter->set_count(counts_[index]);
  }
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location
