#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_USER_PLACES_DETECTOR_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_USER_PLACES_DETECTOR_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "location/brontal/user_places/on_device/log_counters.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "location/brontal/user_places/on_device/user_places_detector_options.h"
#include "util/task/status.h"

namespace location {
namespace brontal {
namespace on_device {

// A stay may end at most this many seconds after the device's current time:
// the clocks of a stay's source and of the device disagree by less than a
// day, and a later end would hold back every real stay after it.
constexpr int64_t kMaxSecondsAhead = 86400;

// The device's current time, in seconds since the Unix epoch.
int64_t CurrentUnixSeconds();

// The detector of one call: options, a working copy of the caller's state,
// the problem counters and the user's zone offset. A stored state that is not
// usable is replaced by a fresh one and counted; it never fails the call.
class UserPlacesDetector {
 public:
  // Finds the map feature at a place's location.
  using FeatureLookup = std::function<Feature(const Location&)>;

  static constexpr int32_t kStateVersion = 2;

  // Works on a copy of `stored_state`. `now_s` is the device's current time:
  // stays that end more than kMaxSecondsAhead after it are refused (counter
  // 1), and a stored last end beyond that is brought back to it (counter 4),
  // keeping every cluster.
  UserPlacesDetector(const DetectorState& stored_state, const UserPlacesDetectorOptions& options,
                     int64_t now_s = CurrentUnixSeconds());
  // Works in place on `state`, which must outlive the detector, instead of on
  // a copy: a caller that parsed the stored state, perhaps onto an arena,
  // keeps it there.
  UserPlacesDetector(DetectorState* state, const UserPlacesDetectorOptions& options,
                     int64_t now_s = CurrentUnixSeconds());
  UserPlacesDetector(const UserPlacesDetector&) = delete;
  UserPlacesDetector& operator=(const UserPlacesDetector&) = delete;
  virtual ~UserPlacesDetector();

  // Accepts -86399 to 86399 seconds east of UTC; anything else is counted and
  // keeps the previous offset.
  void SetTimezoneOffsetSeconds(int32_t seconds);
  int32_t timezone_offset_seconds() const { return timezone_offset_s_; }

  // The last home / work place written, or null.
  const Place* LatestHome() const;
  const Place* LatestWork() const;

  // Clusters stay segments, in order, into the state.
  void ProcessSegments(const Segment* segments, int count);
  void ProcessSegments(const Segment* const* segments, int count);

  // Chooses home and work among the clusters, rewrites the state's places,
  // and offers the new places without a feature to `lookup`.
  void ClassifyPlaces(const FeatureLookup& lookup);

  // OK when every cluster sits at its own index with a solar offset within
  // half a day, the home and work indices point into the cluster list at
  // clusters of the matching place type, and buckets are at least a minute.
  util::Status ValidateState() const;

  const UserPlacesDetectorOptions& options() const { return options_; }
  const DetectorState& state() const { return *state_; }
  DetectorState* mutable_state() { return state_; }
  const LogCounters& counters() const { return counters_; }
  LogCounters* mutable_counters() { return &counters_; }

 private:
  void ResetState();
  void LoadState();
  void UpgradeFromVersion1();
  void BringLastEndBackTo(int64_t now_s);

  const UserPlacesDetectorOptions options_;
  // The working state: the caller's, or owned_state_ for a copy.
  std::unique_ptr<DetectorState> owned_state_;
  DetectorState* const state_;
  LogCounters counters_;
  int32_t timezone_offset_s_ = 0;
  // Stays ending after this are refused.
  const int64_t latest_end_s_;
};

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_USER_PLACES_DETECTOR_H_
