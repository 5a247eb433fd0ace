#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_CLUSTERING_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_CLUSTERING_H_

#include <cstdint>
#include <limits>

#include "absl/time/time.h"
#include "location/brontal/user_places/on_device/log_counters.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "util/task/status.h"
#include "util/task/statusor.h"

namespace location {
namespace brontal {
namespace on_device {

constexpr int kMinutesPerWeek = 10080;
constexpr double kEarthRadiusMeters = 6371010.0;
// A stay at home or work followed within this many seconds by the next stay
// counts as a departure from it.
constexpr int64_t kDepartureWindowSeconds = 10800;

// Angle in radians between two points given in radians (haversine).
double S2LatLngDistance(double lat_a, double lng_a, double lat_b, double lng_b);
// Great-circle distance in metres between two stored locations.
double DistanceMeters(const Location& a, const Location& b);
// Mean solar time offset, in seconds, of a longitude in degrees * 10^7.
int32_t SolarOffsetSeconds(int32_t longitude_e7);

// Weekly buckets of `bucket_minutes` minutes counted from Monday 00:00: their
// number, or INVALID_ARGUMENT when the width does not divide the week.
util::StatusOr<int> WeekBucketCount(int32_t bucket_minutes);
// The bucket holding `time` in `zone`; bucket_minutes must be at least 1.
int64_t WeekBucketIndex(int64_t time, int32_t bucket_minutes, const absl::TimeZone& zone);
// Gives the cluster its weekly buckets when it has none.
util::Status EnsureWeekBuckets(int32_t bucket_minutes, Cluster* cluster);

// The current home (1) or work (2) cluster of the state, or null.
Cluster* ClusterForPlaceType(int place_type, DetectorState* state);

// Adds each stay segment, in order, to the first cluster closer than
// `radius_m` or to a new cluster, updating features, weekly buckets and the
// state's last stay. A stay ending after `latest_end_s` is refused for its
// timing. Problems only increment `counters`. The distances measured to
// cluster centres are counted into `*distance_evaluations` when given.
void ClusterSegments(const Segment* const* segments, int count, DetectorState* state,
                     LogCounters* counters, const absl::TimeZone& user_zone, int32_t radius_m,
                     bool extended_features, bool use_weekly_features,
                     int64_t latest_end_s = std::numeric_limits<int64_t>::max(),
                     int64_t* distance_evaluations = nullptr);
// The same over an array of segments.
void ClusterSegments(const Segment* segments, int count, DetectorState* state,
                     LogCounters* counters, const absl::TimeZone& user_zone, int32_t radius_m,
                     bool extended_features, bool use_weekly_features,
                     int64_t latest_end_s = std::numeric_limits<int64_t>::max(),
                     int64_t* distance_evaluations = nullptr);

// Building blocks of ClusterSegments.
// Without `use_weekly_features` the cluster gets no weekly ring records;
// SelectWeeklyFeatures adds them when the ring is first used.
util::Status InitClusterFromSegment(const Segment& segment, Cluster* cluster,
                                   bool use_weekly_features);
util::Status AddSegmentToCluster(const Segment& segment, Cluster* cluster,
                                 bool extended_features, bool use_weekly_features);
// The weekly record of the ring that a stay ending on `end_day` counts in.
util::StatusOr<ClusterFeatures*> SelectWeeklyFeatures(Cluster* cluster, absl::CivilDay end_day,
                                                      const absl::TimeZone& solar_zone);
// Zeroes every count of a record, keeping the slot arrays' lengths.
void ResetFeatureCounts(ClusterFeatures* features);

util::Status AddPresence(const Segment& segment, int32_t bucket_minutes, Cluster* cluster,
                         const absl::TimeZone& user_zone);
util::Status AddCommuteDeparture(Cluster* cluster, int64_t departure_s, int64_t arrival_s,
                                 int32_t bucket_minutes, const absl::TimeZone& user_zone);
util::Status AddOtherDeparture(Cluster* cluster, int64_t departure_s, int32_t bucket_minutes,
                               const absl::TimeZone& user_zone);

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_CLUSTERING_H_
