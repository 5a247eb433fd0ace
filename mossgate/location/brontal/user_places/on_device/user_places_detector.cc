/*
 * Adopts a stored DetectorState, feeds stays into it and picks home and work places from it. Both
 * constructors first load the state (keep, upgrade or reset it) and then pull back a last end that
 * lies in the future, so later calls start from a state that was either checked or freshly reset.
 * ClusterSegments and ClassifyCandidates do the real work: they change the state through state_
 * and report problems into counters_. The zone offset affects only the segments processed after it
 * is set, and ClassifyPlaces judges the clusters that earlier ProcessSegments calls left behind.
 */
#include "location/brontal/user_places/on_device/user_places_detector.h"

#include <ctime>

#include "location/brontal/user_places/on_device/civil_time.h"
#include "location/brontal/user_places/on_device/clustering.h"
#include "location/brontal/user_places/on_device/place_classifier.h"
#include "location/brontal/user_places/on_device/saturating.h"
#include "util/task/canonical_errors.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

constexpr int32_t kMaxSolarOffsetSeconds = 43200;
constexpr int32_t kMaxZoneOffsetSeconds = 86399;

// A present place index must name a cluster of the list.
bool IndexInList(bool present, int32_t index, int cluster_count) {
  // An absent index passes, so a state with no home or work yet is valid. With an empty list, a
  // present index always fails.
  return !present || (index >= 0 && index < cluster_count);
}

}  // namespace

int64_t CurrentUnixSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// Members are initialized in the order the class declares them: owned_state_ has to stay before
// state_, which takes its pointer.
UserPlacesDetector::UserPlacesDetector(const DetectorState& stored_state,
                                       const UserPlacesDetectorOptions& options, int64_t now_s)
    : options_(options),
      owned_state_(std::make_unique<DetectorState>(stored_state)),
      state_(owned_state_.get()),
      latest_end_s_(now_s + kMaxSecondsAhead) {
  // Loading comes first: a reset clears the last end, so only a state that was kept can have it
  // pulled back and counted.
  LoadState();
  BringLastEndBackTo(now_s);
}

// owned_state_ stays null here, so an upgrade or a reset changes the caller's own message.
UserPlacesDetector::UserPlacesDetector(DetectorState* state,
                                       const UserPlacesDetectorOptions& options, int64_t now_s)
    : options_(options), state_(state), latest_end_s_(now_s + kMaxSecondsAhead) {
  LoadState();
  BringLastEndBackTo(now_s);
}

UserPlacesDetector::~UserPlacesDetector() = default;

void UserPlacesDetector::ResetState() {
  state_->Clear();
  state_->set_version(kStateVersion);
  state_->set_bucket_minutes(options_.bucket_minutes);
}

// The stored state is adopted where it lies: kept whole, upgraded, or
// replaced by a fresh one.
void UserPlacesDetector::LoadState() {
  // A state without a version counts as new, not as broken: it is reset without touching the
  // counters.
  if (!state_->has_version()) {
    ResetState();
    return;
  }
  const int32_t version = state_->version();
  // In strict mode version 1 falls through to the next branch and is reset there, without a count.
  if (version == 1 && !options_.strict_version) {
    UpgradeFromVersion1();
  } else if (version != kStateVersion) {
    if (!options_.strict_version) counters_.Increment(kStateRejected);
    ResetState();
    return;
  }
  // Runs after the upgrade, so it judges the cluster indices and bucket size just written. A
  // failure here is counted in strict mode too.
  if (!ValidateState().ok()) {
    counters_.Increment(kStateRejected);
    ResetState();
  }
}

// A last end from the future would refuse every real stay as out of order
// until the clock caught up; the clusters it came with are kept.
void UserPlacesDetector::BringLastEndBackTo(int64_t now_s) {
  if (!state_->has_last_end_s() || state_->last_end_s() <= latest_end_s_) return;
  // The field is an int32, so a clock past 2038 is stored as 2147483647.
  state_->set_last_end_s(SaturateToInt32(now_s));
  counters_.Increment(kBadInput);
}

void UserPlacesDetector::UpgradeFromVersion1() {
  state_->set_bucket_minutes(options_.bucket_minutes);
  for (int i = 0; i < state_->clusters_size(); ++i) state_->mutable_clusters(i)->set_index(i);
  state_->set_version(kStateVersion);
}

util::Status UserPlacesDetector::ValidateState() const {
  const int count = state_->clusters_size();
  if (!IndexInList(state_->has_home_cluster_index(), state_->home_cluster_index(), count) ||
      !IndexInList(state_->has_work_cluster_index(), state_->work_cluster_index(), count)) {
    return util::InvalidArgumentStatus("");
  }
  for (int i = 0; i < count; ++i) {
    const Cluster& cluster = state_->clusters(i);
    if (cluster.index() != i) return util::InvalidArgumentStatus("");
    // An absent home index reads as -1 and matches no cluster, so a cluster typed home needs the
    // index set. As only one position can match, two home clusters never pass.
    if (cluster.place_type() == PLACE_TYPE_HOME && state_->home_cluster_index() != i) {
      return util::InvalidArgumentStatus("");
    }
    if (cluster.place_type() == PLACE_TYPE_WORK && state_->work_cluster_index() != i) {
      return util::InvalidArgumentStatus("");
    }
    // An absent submessage reads as its default instance, so its absence has to be tested before
    // the solar offset is read.
    if (!cluster.has_state()) return util::InvalidArgumentStatus("");
    const int32_t solar_offset = cluster.state().solar_offset_s();
    if (solar_offset < -kMaxSolarOffsetSeconds || solar_offset > kMaxSolarOffsetSeconds) {
      return util::InvalidArgumentStatus("");
    }
  }
  if (state_->bucket_minutes() < 1) return util::InvalidArgumentStatus("");
  return util::OkStatus();
}

void UserPlacesDetector::SetTimezoneOffsetSeconds(int32_t seconds) {
  if (seconds < -kMaxZoneOffsetSeconds || seconds > kMaxZoneOffsetSeconds) {
    counters_.Increment(kBadInput);
    return;
  }
  timezone_offset_s_ = seconds;
}

// The pointer leads into the state and must not be kept across a call that rewrites the places,
// such as ClassifyPlaces.
const Place* UserPlacesDetector::LatestHome() const {
  const int n = state_->home_places_size();
  return n > 0 ? &state_->home_places(n - 1) : nullptr;
}

const Place* UserPlacesDetector::LatestWork() const {
  const int n = state_->work_places_size();
  return n > 0 ? &state_->work_places(n - 1) : nullptr;
}

void UserPlacesDetector::ProcessSegments(const Segment* segments, int count) {
  ClusterSegments(segments, count, state_, &counters_, FixedZoneForOffset(timezone_offset_s_),
                  options_.cluster_radius_m, options_.compute_hw_v2_features,
                  options_.use_weekly_features, latest_end_s_);
}

void UserPlacesDetector::ProcessSegments(const Segment* const* segments, int count) {
  ClusterSegments(segments, count, state_, &counters_, FixedZoneForOffset(timezone_offset_s_),
                  options_.cluster_radius_m, options_.compute_hw_v2_features,
                  options_.use_weekly_features, latest_end_s_);
}

void UserPlacesDetector::ClassifyPlaces(const FeatureLookup& lookup) {
  // Has to run before the pointers below are taken, because it rewrites the place lists they point
  // into.
  ClassifyCandidates(options_, state_, &counters_);
  Place* taken[2] = {nullptr, nullptr};
  if (state_->home_places_size() > 0) {
    taken[0] = state_->mutable_home_places(state_->home_places_size() - 1);
  }
  if (state_->work_places_size() > 0) {
    taken[1] = state_->mutable_work_places(state_->work_places_size() - 1);
  }
  for (Place* place : taken) {
    // A place that already has its feature costs no lookup, so lookup runs at most twice per call.
    if (place == nullptr || place->has_feature()) continue;
    CopyLookedUpFeature(lookup(place->location()), place);
  }
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location
