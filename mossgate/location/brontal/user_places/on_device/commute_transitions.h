#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_COMMUTE_TRANSITIONS_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_COMMUTE_TRANSITIONS_H_

#include <cstdint>
#include <vector>

#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "location/brontal/user_places/on_device/user_places_detector.h"

namespace location {
namespace brontal {
namespace on_device {

// The typical commutes from place type `from_type` to `to_type` (1 home,
// 2 work): one transition per run of buckets around a peak of departures in
// the weekly buckets of the start place. An invalid pair is counted.
std::vector<Transition> ExtractCommuteTransitions(UserPlacesDetector* detector, int from_type,
                                                  int to_type);

// Peak and run search over the departures v(0..n-1) of the weekly buckets.
// Values outside the list count as 0; runs never wrap around the week.
class DepartureRuns {
 public:
  explicit DepartureRuns(std::vector<int64_t> departures) : v_(std::move(departures)) {}

  // The first bucket after `after` that reaches `threshold`, is not below its
  // predecessor and is above its successor; -1 when there is none.
  int FindNextPeak(int after, int64_t threshold) const;
  // Where the run of the peak starts, never before `previous_end` + 1.
  int RunStart(int peak, int previous_end) const;
  int RunEnd(int peak) const;

 private:
  int64_t At(int j) const { return j < 0 || j >= Size() ? 0 : v_[j]; }
  int Size() const { return static_cast<int>(v_.size()); }

  std::vector<int64_t> v_;
};

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_COMMUTE_TRANSITIONS_H_
