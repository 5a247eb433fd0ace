/*
 * Assigns stay segments to place clusters and keeps each cluster's counts of time, visits and
 * travel. A segment is checked, joined to the first centre closer than the radius or made into a
 * new cluster, used for the weekly buckets of home and work, and then recorded as the state's last
 * stay. Feature windows follow the cluster's own solar zone, while weekly buckets follow the
 * user's zone. The order matters, because departures are worked out from the last stay before it
 * is overwritten. Failures travel as a status and end as counter increments.
 */
#include "location/brontal/user_places/on_device/clustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "location/brontal/user_places/on_device/civil_time.h"
#include "location/brontal/user_places/on_device/cluster_grid.h"
#include "location/brontal/user_places/on_device/feature_computer.h"
#include "location/brontal/user_places/on_device/saturating.h"
#include "location/brontal/user_places/on_device/state_limits.h"
#include "util/task/canonical_errors.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kHour = 3600;
// Weight of a stay that carries none; an explicit weight, even 0, is taken as given.
constexpr int32_t kDefaultSegmentWeight = 2;

util::Status BadArgument() { return util::InvalidArgumentStatus(""); }

double E7ToRadians(int32_t value_e7) { return value_e7 * 1e-7 * (kPi / 180.0); }

// Adds one stay, given as civil seconds of the cluster's solar zone, to a
// feature record.
class StayWindows {
 public:
  // `days` and `weeks` must be the inclusive counts between the days of `start` and `end`; they
  // are worked out once per stay and reused for each window.
  StayWindows(absl::CivilSecond start, absl::CivilSecond end, int64_t days, int64_t weeks)
      : start_(start), end_(end), days_(days), weeks_(weeks) {}

  // `from_s` and `to_s` are seconds after midnight. Weekdays run from 1 for Monday, both ends
  // included, so 6 to 7 is the weekend.
  util::StatusOr<int64_t> Overlap(int64_t from_s, int64_t to_s, int first_weekday,
                                  int last_weekday) const {
    return OverlapWithWeeklyWindow(start_, end_, days_, weeks_, from_s, to_s, first_weekday,
                                   last_weekday);
  }

 private:
  absl::CivilSecond start_;
  absl::CivilSecond end_;
  int64_t days_;
  int64_t weeks_;
};

}  // namespace

double S2LatLngDistance(double lat_a, double lng_a, double lat_b, double lng_b) {
  const double sin_lat = std::sin((lat_b - lat_a) / 2);
  const double sin_lng = std::sin((lng_b - lng_a) / 2);
  double x = sin_lat * sin_lat + std::cos(lat_a) * std::cos(lat_b) * sin_lng * sin_lng;
  // Rounding can lift x a hair above 1 for points on opposite sides of the globe; asin would then
  // return NaN, which is not below any radius.
  x = std::min(x, 1.0);
  return 2 * std::asin(std::sqrt(x));
}

double DistanceMeters(const Location& a, const Location& b) {
  return S2LatLngDistance(E7ToRadians(a.latitude_e7()), E7ToRadians(a.longitude_e7()),
                          E7ToRadians(b.latitude_e7()), E7ToRadians(b.longitude_e7())) *
         kEarthRadiusMeters;
}

// The sun takes an hour for 15 degrees, so 7.5 degrees east gives 1800 s. lround takes the nearest
// second, where a plain cast would cut toward zero.
int32_t SolarOffsetSeconds(int32_t longitude_e7) {
  return static_cast<int32_t>(std::lround(longitude_e7 * 1e-7 * (1.0 / 15) * 3600));
}

util::StatusOr<int> WeekBucketCount(int32_t bucket_minutes) {
  // A width that does not divide the week would give buckets past the last
  // one, and 0 or a width beyond the week no buckets at all.
  if (bucket_minutes < 1 || bucket_minutes > kMinutesPerWeek ||
      kMinutesPerWeek % bucket_minutes != 0) {
    return BadArgument();
  }
  return kMinutesPerWeek / bucket_minutes;
}

// Tuesday 01:30 with 60-minute buckets is minute (1 * 24 + 1) * 60 + 30 = 1530, hence bucket 25.
// The result stays below WeekBucketCount for a width that divides the week, so callers check the
// width first.
int64_t WeekBucketIndex(int64_t time, int32_t bucket_minutes, const absl::TimeZone& zone) {
  const absl::CivilSecond civil = CivilSecondAt(time, zone);
  const int64_t weekday = WeekdayNumber(absl::CivilDay(civil));
  const int64_t minute_of_week = ((weekday - 1) * 24 + civil.hour()) * 60 + civil.minute();
  return minute_of_week / bucket_minutes;
}

// Buckets already there are kept even when their number belongs to another width, so the functions
// that index them compare the size again.
util::Status EnsureWeekBuckets(int32_t bucket_minutes, Cluster* cluster) {
  util::StatusOr<int> count = WeekBucketCount(bucket_minutes);
  if (!count.ok()) return count.status();
  ClusterFeatures* features = cluster->mutable_features();
  if (features->time_buckets_size() == 0) {
    for (int i = 0; i < count.value(); ++i) features->add_time_buckets();
  }
  return util::OkStatus();
}

Cluster* ClusterForPlaceType(int place_type, DetectorState* state) {
  int index;
  if (place_type == PLACE_TYPE_HOME && state->has_home_cluster_index()) {
    index = state->home_cluster_index();
  } else if (place_type == PLACE_TYPE_WORK && state->has_work_cluster_index()) {
    index = state->work_cluster_index();
  } else {
    return nullptr;
  }
  if (index < 0 || index >= state->clusters_size()) return nullptr;
  return state->mutable_clusters(index);
}

// Leaves time_buckets alone. Slots are zeroed in place, so a reused ring record of the right
// length need not be rebuilt by AddSegmentToCluster.
void ResetFeatureCounts(ClusterFeatures* f) {
  f->set_total_s(0);
  f->set_days(0);
  f->set_day_s(0);
  f->set_night_s(0);
  f->set_inner_duration_s(0);
  f->set_wifi_s(0);
  f->set_segment_count(0);
  f->set_visit_days(0);
  f->set_visits(0);
  f->set_deep_night_s(0);
  for (int k = 0; k < f->weekday_slot_s_size(); ++k) f->set_weekday_slot_s(k, 0);
  for (int k = 0; k < f->weekend_slot_s_size(); ++k) f->set_weekend_slot_s(k, 0);
}

namespace {

constexpr int kRingSize = 8;

void AddEmptyRing(Cluster* cluster) {
  for (int i = 0; i < kRingSize; ++i) cluster->add_weekly_features();
}

}  // namespace

// Moves the ring to the week of `end_day` and empties the records of the weeks passed over. The
// slot is counted on from the stored one and then wrapped: slot 3 and a stay ten weeks later give
// 13, which is slot 5.
util::StatusOr<ClusterFeatures*> SelectWeeklyFeatures(Cluster* cluster, absl::CivilDay end_day,
                                                      const absl::TimeZone& solar_zone) {
  // A cluster started while the ring was off has none yet; a stored ring of
  // another size, or a slot outside it, cannot be indexed.
  if (cluster->weekly_features_size() == 0) AddEmptyRing(cluster);
  if (cluster->weekly_features_size() != kRingSize || cluster->ring_slot() < 0 ||
      cluster->ring_slot() >= kRingSize) {
    return BadArgument();
  }
  const absl::CivilDay ring_day = CivilDayAt(cluster->ring_week_start_s(), solar_zone);
  // Both steps that can fail come before the first reset, so an error leaves the counts, the slot
  // and the week start as they were.
  util::StatusOr<int64_t> advanced = AddWeeksBetween(ring_day, end_day, cluster->ring_slot());
  if (!advanced.ok()) return advanced.status();
  util::StatusOr<int32_t> week_start = WeekStartSeconds(end_day, solar_zone);
  if (!week_start.ok()) return week_start.status();

  const int64_t h = advanced.value();
  const int64_t first = cluster->ring_slot();
  // Going from 1 to 3 clears records 2 and 3, and within the same week nothing is cleared. After a
  // jump of eight weeks or more the bound stops at one full turn, which clears all eight once.
  for (int64_t i = first; i < std::min<int64_t>(first + kRingSize, h); ++i) {
    ResetFeatureCounts(cluster->mutable_weekly_features(static_cast<int>((i + 1) % kRingSize)));
  }
  const int slot = static_cast<int>(h % kRingSize);
  // Slot and week start must change together, since the next call counts its weeks from this pair.
  cluster->set_ring_slot(slot);
  cluster->set_ring_week_start_s(week_start.value());
  return cluster->mutable_weekly_features(slot);
}

// Has to run before AddSegmentToCluster, which reads the solar offset set here. Later stays change
// neither the location nor the offset.
util::Status InitClusterFromSegment(const Segment& segment, Cluster* cluster,
                                   bool use_weekly_features) {
  *cluster->mutable_location() = segment.location();
  const int32_t solar_offset = SolarOffsetSeconds(segment.location().longitude_e7());
  cluster->mutable_state()->set_solar_offset_s(solar_offset);
  cluster->mutable_state()->set_first_start_s(segment.interval().start_s());
  cluster->clear_weekly_features();
  // Eight empty records cost nine allocations in every later parse of the
  // state; without the ring nobody reads them.
  if (use_weekly_features) AddEmptyRing(cluster);
  // Slot and week start are set even when the ring is off, so that SelectWeeklyFeatures can count
  // from them if it is turned on later. Both go by the day the stay ends, so the first stay lands
  // in slot 0.
  cluster->set_ring_slot(0);
  const absl::TimeZone solar_zone = FixedZoneForOffset(solar_offset);
  util::StatusOr<int32_t> week_start =
      WeekStartSeconds(CivilDayAt(segment.interval().end_s(), solar_zone), solar_zone);
  if (!week_start.ok()) return week_start.status();
  cluster->set_ring_week_start_s(week_start.value());
  return util::OkStatus();
}

// Splits one stay over the counts of one record, saturating instead of wrapping. The segment is
// expected to have passed SegmentRejection, which keeps its duration within int32.
util::Status AddSegmentToCluster(const Segment& segment, Cluster* cluster,
                                 bool extended_features, bool use_weekly_features) {
  const absl::TimeZone zone = FixedZoneForOffset(cluster->state().solar_offset_s());
  const int64_t start_s = segment.interval().start_s();
  const int64_t end_s = segment.interval().end_s();
  const absl::CivilSecond start = CivilSecondAt(start_s, zone);
  const absl::CivilSecond end = CivilSecondAt(end_s, zone);
  const absl::CivilDay start_day(start);
  const absl::CivilDay end_day(end);
  // Taken before the state is updated at the end; read later, it could be this stay's own end, and
  // new days and visits would be measured against that.
  const absl::CivilDay last_end_day = CivilDayAt(cluster->state().last_end_s(), zone);

  ClusterFeatures* f;
  // With the ring on, the whole stay counts in the week it ends in, even if it began in the week
  // before.
  if (use_weekly_features) {
    util::StatusOr<ClusterFeatures*> selected = SelectWeeklyFeatures(cluster, end_day, zone);
    if (!selected.ok()) return selected.status();
    f = selected.value();
  } else {
    f = cluster->mutable_features();
  }

  util::StatusOr<int64_t> days = DaysBetweenInclusive(start_day, end_day);
  if (!days.ok()) return days.status();
  util::StatusOr<int64_t> weeks = WeeksBetweenInclusive(start_day, end_day);
  if (!weeks.ok()) return weeks.status();
  const StayWindows stay(start, end, days.value(), weeks.value());

  // This window and the two night windows below cover all 24 hours, so a stay from 20:00 to 23:00
  // adds 1 h to day_s and 2 h to night_s.
  util::StatusOr<int64_t> day = stay.Overlap(9 * kHour, 21 * kHour, 1, 7);
  if (!day.ok()) return day.status();
  f->set_day_s(SaturatingAdd(f->day_s(), day.value()));

  f->set_total_s(SaturatingAdd(f->total_s(), end_s - start_s));

  util::StatusOr<int64_t> new_days = DaysInRangeFrom(last_end_day, start_day, end_day);
  if (!new_days.ok()) return new_days.status();
  f->set_days(SaturatingAdd(f->days(), new_days.value()));

  // Night crosses midnight, so it is taken as two windows that each lie within one day, and added
  // up in 64 bits.
  util::StatusOr<int64_t> early = stay.Overlap(0, 9 * kHour, 1, 7);
  if (!early.ok()) return early.status();
  util::StatusOr<int64_t> late = stay.Overlap(21 * kHour, 24 * kHour, 1, 7);
  if (!late.ok()) return late.status();
  f->set_night_s(SaturatingAdd(f->night_s(), early.value() + late.value()));

  util::StatusOr<int64_t> deep_night = stay.Overlap(2 * kHour, 5 * kHour, 1, 7);
  if (!deep_night.ok()) return deep_night.status();
  f->set_deep_night_s(SaturatingAdd(f->deep_night_s(), deep_night.value()));

  f->set_inner_duration_s(SaturatingAdd(f->inner_duration_s(), segment.inner_duration_s()));
  int64_t wifi_s = 0;
  for (const WifiConnection& wifi : segment.wifi()) wifi_s += wifi.duration_s();
  f->set_wifi_s(SaturatingAdd(f->wifi_s(), wifi_s));

  if (extended_features) {
    f->set_segment_count(SaturatingAdd(f->segment_count(), 1));
    f->set_visit_days(SaturatingAdd(f->visit_days(), new_days.value()));
    // A new visit needs at least one whole day between: after a stay ending on Monday, a start on
    // Tuesday opens none and a start on Wednesday does.
    if (start_day > last_end_day + 1) f->set_visits(SaturatingAdd(f->visits(), 1));
    // A new record has no slots, and a stored one may have another number. Either way both arrays
    // start over from zero at kSlotCount, as the loop below indexes them up to that length.
    if (f->weekday_slot_s_size() != kSlotCount || f->weekend_slot_s_size() != kSlotCount) {
      f->clear_weekday_slot_s();
      f->clear_weekend_slot_s();
      for (int k = 0; k < kSlotCount; ++k) {
        f->add_weekday_slot_s(0);
        f->add_weekend_slot_s(0);
      }
    }
    for (int k = 0; k < kSlotCount; ++k) {
      const int64_t from = 3 * kHour * k;
      const int64_t to = 3 * kHour * (k + 1);
      util::StatusOr<int64_t> weekday = stay.Overlap(from, to, 1, 5);
      if (!weekday.ok()) return weekday.status();
      f->set_weekday_slot_s(k, SaturatingAdd(f->weekday_slot_s(k), weekday.value()));
      util::StatusOr<int64_t> weekend = stay.Overlap(from, to, 6, 7);
      if (!weekend.ok()) return weekend.status();
      f->set_weekend_slot_s(k, SaturatingAdd(f->weekend_slot_s(k), weekend.value()));
    }
  }

  // Reached only after all windows have been added, so a stay that failed above leaves the
  // cluster's time span and weight alone. The span can widen but not shrink.
  Cluster_State* state = cluster->mutable_state();
  if (start_s < state->first_start_s()) state->set_first_start_s(static_cast<int32_t>(start_s));
  if (end_s > state->last_end_s()) state->set_last_end_s(static_cast<int32_t>(end_s));
  const int32_t weight = segment.has_weight() ? segment.weight() : kDefaultSegmentWeight;
  state->set_weight_sum(SaturatingAdd(state->weight_sum(), weight));
  return util::OkStatus();
}

// Counts the buckets from the one holding the start up to, but not including, the one holding the
// end: 01:00 to 08:00 in hourly buckets raises 1 to 7. A stay that starts and ends in the same
// bucket raises none.
util::Status AddPresence(const Segment& segment, int32_t bucket_minutes, Cluster* cluster,
                         const absl::TimeZone& user_zone) {
  util::StatusOr<int> count = WeekBucketCount(bucket_minutes);
  if (!count.ok()) return count.status();
  const int n = count.value();
  if (cluster->features().time_buckets_size() < n) return BadArgument();
  int64_t i = WeekBucketIndex(segment.interval().start_s(), bucket_minutes, user_zone);
  const int64_t last = WeekBucketIndex(segment.interval().end_s(), bucket_minutes, user_zone);
  ClusterFeatures* features = cluster->mutable_features();
  // Both indices lie in 0 to n - 1 and the step wraps from Sunday to Monday, so the walk meets
  // `last` after at most n - 1 steps, however long the stay.
  while (i != last) {
    TimeBucketClusterStats* bucket = features->mutable_time_buckets(static_cast<int>(i));
    bucket->set_presence_count(SaturatingAdd(bucket->presence_count(), 1));
    i = (i + 1) % n;
  }
  return util::OkStatus();
}

// Counts a trip under the bucket of its departure and, inside that bucket, under its length in
// buckets.
util::Status AddCommuteDeparture(Cluster* cluster, int64_t departure_s, int64_t arrival_s,
                                 int32_t bucket_minutes, const absl::TimeZone& user_zone) {
  util::StatusOr<int> count = WeekBucketCount(bucket_minutes);
  if (!count.ok()) return count.status();
  const int n = count.value();
  ClusterFeatures* features = cluster->mutable_features();
  // The cluster may hold fewer buckets than the width calls for, so the smaller number bounds both
  // indices.
  const int64_t in_range = std::min(n, features->time_buckets_size());
  const int64_t i = WeekBucketIndex(departure_s, bucket_minutes, user_zone);
  if (i >= in_range) return BadArgument();
  TimeBucketClusterStats* bucket = features->mutable_time_buckets(static_cast<int>(i));
  bucket->set_commute_departures(SaturatingAdd(bucket->commute_departures(), 1));
  const int64_t a = WeekBucketIndex(arrival_s, bucket_minutes, user_zone);
  if (a >= in_range) return BadArgument();
  // Adding n keeps the difference from going negative over the week's end: leaving in bucket 167
  // and arriving in bucket 0 gives (0 - 167 + 168) % 168 = 1. The list then grows with zeros just
  // far enough to hold that length.
  const int t = static_cast<int>((a - i + n) % n);
  while (bucket->travel_buckets_size() <= t) bucket->add_travel_buckets(0);
  bucket->set_travel_buckets(t, SaturatingAdd(bucket->travel_buckets(t), 1));
  return util::OkStatus();
}

util::Status AddOtherDeparture(Cluster* cluster, int64_t departure_s, int32_t bucket_minutes,
                               const absl::TimeZone& user_zone) {
  util::StatusOr<int> count = WeekBucketCount(bucket_minutes);
  if (!count.ok()) return count.status();
  ClusterFeatures* features = cluster->mutable_features();
  const int64_t i = WeekBucketIndex(departure_s, bucket_minutes, user_zone);
  if (i >= std::min(count.value(), features->time_buckets_size())) return BadArgument();
  TimeBucketClusterStats* bucket = features->mutable_time_buckets(static_cast<int>(i));
  bucket->set_other_departures(SaturatingAdd(bucket->other_departures(), 1));
  return util::OkStatus();
}

namespace {

// Why a segment cannot be clustered, as the counter it goes to; 0 when it
// can, -1 when it is skipped without counting.
int SegmentRejection(const Segment& segment, const DetectorState& state, int64_t latest_end_s) {
  const Location& location = segment.location();
  if (!segment.has_location() || location.marker() == 0 ||
      (location.latitude_e7() == 0 && location.longitude_e7() == 0)) {
    return kSegmentLocationRejected;
  }
  if (!segment.has_interval()) return kSegmentTimingRejected;
  const TimeInterval& interval = segment.interval();
  // An interval with one end absent is passed over silently, while a segment without any interval
  // is counted.
  if (!interval.has_start_s() || !interval.has_end_s()) return -1;
  const int64_t start_s = interval.start_s();
  const int64_t end_s = interval.end_s();
  if (end_s < start_s || end_s > latest_end_s) return kSegmentTimingRejected;
  // Starting exactly at the last end is accepted; an earlier start would break the time order that
  // departures are built on.
  if (state.has_last_end_s() && start_s < state.last_end_s()) return kSegmentTimingRejected;
  // Durations are stored as int32 seconds.
  const int64_t duration = end_s - start_s;
  if (duration > std::numeric_limits<int32_t>::max()) return kSegmentTimingRejected;
  if (segment.has_inner_duration_s() &&
      (segment.inner_duration_s() < 0 || segment.inner_duration_s() > duration)) {
    return kSegmentTimingRejected;
  }
  int64_t wifi_s = 0;
  for (const WifiConnection& wifi : segment.wifi()) {
    // Refused one by one, as a negative entry could otherwise hide an excess in the sum.
    if (wifi.duration_s() < 0) return kSegmentTimingRejected;
    wifi_s += wifi.duration_s();
  }
  if (wifi_s > duration) return kSegmentTimingRejected;
  const double lat = E7ToRadians(location.latitude_e7());
  const double lng = E7ToRadians(location.longitude_e7());
  if (std::fabs(lat) > kPi / 2 || std::fabs(lng) > kPi) return kSegmentLocationRejected;
  return 0;
}

// Joins the segment to a cluster; the cluster's position, or -1 when none
// could take it.
int AddToClusters(const Segment& segment, DetectorState* state, LogCounters* counters,
                  ClusterGrid* grid, bool extended_features, bool use_weekly_features) {
  const int found = grid->FindFirstWithin(state->clusters(), segment.location());
  // A failure is counted, but the position is returned all the same, so the stay still takes part
  // in presence and departures.
  if (found >= 0) {
    if (!AddSegmentToCluster(segment, state->mutable_clusters(found), extended_features,
                             use_weekly_features)
             .ok()) {
      counters->Increment(kBadInput);
    }
    return found;
  }
  const int index = state->clusters_size();
  // A full list takes no new cluster: the stay is counted like one whose
  // cluster could not be started.
  if (index >= kMaxClusters) {
    counters->Increment(kBadInput);
    return -1;
  }
  // The index must equal the position in the list, since the grid and the home and work indices
  // address clusters by position.
  Cluster* cluster = state->add_clusters();
  cluster->set_index(index);
  grid->Add(index, segment.location());
  util::Status status = InitClusterFromSegment(segment, cluster, use_weekly_features);
  if (status.ok()) {
    status = AddSegmentToCluster(segment, cluster, extended_features, use_weekly_features);
  }
  // The new cluster is taken out of the grid and the list together, with the location it was added
  // under, or the grid would name a position the list no longer has.
  if (!status.ok()) {
    counters->Increment(kBadInput);
    grid->RemoveLast(index, segment.location());
    state->mutable_clusters()->RemoveLast();
    return -1;
  }
  return index;
}

// Weekly presence and departures for the home and work clusters.
util::Status UpdateCommuteBuckets(const Segment& segment, int place_type,
                                  bool chosen_has_buckets, DetectorState* state,
                                  const absl::TimeZone& user_zone) {
  const int64_t start_s = segment.interval().start_s();
  if (place_type != PLACE_TYPE_NONE && chosen_has_buckets) {
    Cluster* cluster = ClusterForPlaceType(place_type, state);
    if (cluster == nullptr) return BadArgument();
    util::Status status = AddPresence(segment, state->bucket_minutes(), cluster, user_zone);
    if (!status.ok()) return status;
  }
  // last_end_s is still the end of the previous stay here and serves as the departure time. A gap
  // of 10799 s counts as a departure, one of 10800 s does not.
  if (state->has_last_place_type() && state->last_place_type() != PLACE_TYPE_NONE &&
      start_s - state->last_end_s() < kDepartureWindowSeconds) {
    Cluster* previous = ClusterForPlaceType(state->last_place_type(), state);
    if (previous == nullptr) return BadArgument();
    if (previous->features().time_buckets_size() > 0) {
      // Reaching the other one of home and work is a commute; a return to the same place or a stay
      // anywhere else is an other departure.
      if (place_type != PLACE_TYPE_NONE && place_type != previous->place_type()) {
        return AddCommuteDeparture(previous, state->last_end_s(), start_s,
                                   state->bucket_minutes(), user_zone);
      }
      return AddOtherDeparture(previous, state->last_end_s(), state->bucket_minutes(),
                               user_zone);
    }
  }
  return util::OkStatus();
}

}  // namespace

void ClusterSegments(const Segment* segments, int count, DetectorState* state,
                     LogCounters* counters, const absl::TimeZone& user_zone, int32_t radius_m,
                     bool extended_features, bool use_weekly_features, int64_t latest_end_s,
                     int64_t* distance_evaluations) {
  std::vector<const Segment*> pointers;
  // A negative count would turn into a huge size; with 0 reserved, the loops simply do nothing.
  pointers.reserve(count > 0 ? count : 0);
  for (int i = 0; i < count; ++i) pointers.push_back(&segments[i]);
  ClusterSegments(pointers.data(), count, state, counters, user_zone, radius_m, extended_features,
                  use_weekly_features, latest_end_s, distance_evaluations);
}

void ClusterSegments(const Segment* const* segments, int count, DetectorState* state,
                     LogCounters* counters, const absl::TimeZone& user_zone, int32_t radius_m,
                     bool extended_features, bool use_weekly_features, int64_t latest_end_s,
                     int64_t* distance_evaluations) {
  // Built once from the stored clusters and kept in step by AddToClusters, so later segments of
  // the batch can join clusters made by earlier ones.
  ClusterGrid grid(state->clusters(), radius_m);
  for (int s = 0; s < count; ++s) {
    const Segment& segment = *segments[s];
    const int rejection = SegmentRejection(segment, *state, latest_end_s);
    if (rejection != 0) {
      if (rejection > 0) counters->Increment(rejection);
      continue;
    }

    const int chosen = AddToClusters(segment, state, counters, &grid, extended_features,
                                     use_weekly_features);
    int place_type = PLACE_TYPE_NONE;
    bool chosen_has_buckets = false;
    if (chosen >= 0) {
      place_type = state->clusters(chosen).place_type();
      chosen_has_buckets = state->clusters(chosen).features().time_buckets_size() > 0;
    }

    if (!UpdateCommuteBuckets(segment, place_type, chosen_has_buckets, state, user_zone).ok()) {
      counters->Increment(kBadInput);
      continue;
    }

    // Must follow UpdateCommuteBuckets, which reads the old values. Clearing the type after a stay
    // elsewhere keeps the next stay from being counted as leaving home or work.
    state->set_last_end_s(segment.interval().end_s());
    if (place_type != PLACE_TYPE_NONE) {
      state->set_last_place_type(place_type);
    } else {
      state->clear_last_place_type();
    }
  }
  if (distance_evaluations != nullptr) *distance_evaluations = grid.distance_evaluations();
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location
