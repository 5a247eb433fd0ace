/*
 * Checks the clustering by feeding hand-made stays through ClusterSegments and reading the
 * resulting state and counters. The fixture keeps both across its runs, so stays within a test
 * have to move forward in time unless a refusal is what is tested. Hours, buckets and ring slots
 * are compared with values worked out by hand, while the larger tests compare with a plain scan
 * over the centres or bound the number of distances measured. Other cases feed spoilt segments,
 * stored state that does not fit, and counts at the int32 limit.
 */
#include "location/brontal/user_places/on_device/clustering.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "location/brontal/user_places/on_device/civil_time.h"
#include "location/brontal/user_places/on_device/log_counters.h"
#include "location/brontal/user_places/on_device/state_limits.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

constexpr int32_t kMonday = 1704067200;  // 2024-01-01 00:00 UTC, a Monday
constexpr int32_t kHour = 3600;
constexpr int32_t kWeek = 7 * 86400;
// 47.37 N, 8.54 E has a solar offset of 2050 s, so solar hours at this place run some 34 minutes
// ahead of the UTC hours in the tests.
constexpr int32_t kLat = 473700000;
constexpr int32_t kLng = 85400000;

// Marker 1 gets the stay past the location check, and with no weight set it counts as 2. Times
// come in as 64 bits, so tests can add weeks and hours freely, and are cut to 32 bits here.
Segment Stay(int32_t lat_e7, int32_t lng_e7, int64_t start_s, int64_t end_s) {
  Segment segment;
  segment.mutable_location()->set_latitude_e7(lat_e7);
  segment.mutable_location()->set_longitude_e7(lng_e7);
  segment.mutable_location()->set_marker(1);
  segment.mutable_interval()->set_start_s(static_cast<int32_t>(start_s));
  segment.mutable_interval()->set_end_s(static_cast<int32_t>(end_s));
  return segment;
}

// Latitude offset, in degrees * 10^7, of a point `meters` north.
double NorthE7(double meters) { return meters / kEarthRadiusMeters * 180.0 / M_PI * 1e7; }

// Number of counters above 0.
int SerializedSize(const LogCounters& counters) {
  DetectorLogCounters proto;
  counters.ToProto(&proto);
  return proto.counters_size();
}

class ClusteringTest : public testing::Test {
 protected:
  // The user zone is UTC, so hourly bucket numbers can be read as UTC hours counted from Monday. A
  // stay that starts before the end of an earlier run is refused and counted.
  void Run(const std::vector<Segment>& segments, bool extended = false, bool weekly = false) {
    ClusterSegments(segments.data(), static_cast<int>(segments.size()), &state_, &counters_,
                    FixedZoneForOffset(0), 175, extended, weekly);
  }

  // Home at cluster 0 and work at cluster 1, both with weekly buckets.
  void SetUpHomeAndWork() {
    // 200000 units north is about 2.2 km, far outside the radius, so the second stay starts
    // cluster 1. Three weeks before kMonday keeps both stays clear of the departure window of
    // stays placed from kMonday on.
    Run({Stay(kLat, kLng, kMonday - 3 * kWeek, kMonday - 3 * kWeek + kHour),
         Stay(kLat + 200000, kLng, kMonday - 3 * kWeek + 2 * kHour,
              kMonday - 3 * kWeek + 3 * kHour)});
    ASSERT_EQ(state_.clusters_size(), 2);
    state_.set_home_cluster_index(0);
    state_.mutable_clusters(0)->set_place_type(PLACE_TYPE_HOME);
    state_.set_work_cluster_index(1);
    state_.mutable_clusters(1)->set_place_type(PLACE_TYPE_WORK);
    // Place types and buckets come after the run, so the two setup stays leave no presence and no
    // last place type behind.
    ASSERT_TRUE(EnsureWeekBuckets(state_.bucket_minutes(), state_.mutable_clusters(0)).ok());
    ASSERT_TRUE(EnsureWeekBuckets(state_.bucket_minutes(), state_.mutable_clusters(1)).ok());
  }

  const ClusterFeatures& Features(int i) const { return state_.clusters(i).features(); }

  // Hourly buckets make a week of 168, and bucket 8 starts on Monday at 08:00.
  DetectorState state_ = [] {
    DetectorState state;
    state.set_version(2);
    state.set_bucket_minutes(60);
    return state;
  }();
  LogCounters counters_;
};

TEST_F(ClusteringTest, JoinsOnlyClustersCloserThanTheRadius) {
  // 174 m is about 15648 units and 175 m about 15739. Rounding down and up keeps the first point
  // inside and the second at no less than the radius, which must not join because the comparison
  // is strict.
  const int32_t near = kLat + static_cast<int32_t>(std::floor(NorthE7(174)));
  const int32_t far = kLat + static_cast<int32_t>(std::ceil(NorthE7(175)));
  Run({Stay(kLat, kLng, kMonday, kMonday + kHour), Stay(near, kLng, kMonday + 2 * kHour,
                                                        kMonday + 3 * kHour)});
  ASSERT_EQ(state_.clusters_size(), 1);
  Run({Stay(far, kLng, kMonday + 4 * kHour, kMonday + 5 * kHour)});
  // The far point lies about a metre from the near one, so it would have joined had that stay
  // shifted the centre.
  ASSERT_EQ(state_.clusters_size(), 2);
  // Clusters never move: each keeps the location of the stay that made it.
  EXPECT_EQ(state_.clusters(0).location().latitude_e7(), kLat);
  EXPECT_EQ(state_.clusters(1).location().latitude_e7(), far);
  EXPECT_EQ(state_.clusters(1).index(), 1);
  EXPECT_EQ(Features(0).total_s(), 2 * kHour);
  EXPECT_EQ(state_.clusters(0).state().weight_sum(), 4);
  EXPECT_EQ(state_.clusters(0).state().first_start_s(), kMonday);
  EXPECT_EQ(state_.clusters(0).state().last_end_s(), kMonday + 3 * kHour);
  EXPECT_EQ(state_.last_end_s(), kMonday + 5 * kHour);
  EXPECT_EQ(SerializedSize(counters_), 0);
}

TEST(SolarOffsetTest, LongitudeGivesMeanSolarTime) {
  EXPECT_EQ(SolarOffsetSeconds(75000000), 1800);
  EXPECT_EQ(SolarOffsetSeconds(-1800000000), -43200);
  EXPECT_EQ(SolarOffsetSeconds(1800000000), 43200);
  EXPECT_EQ(SolarOffsetSeconds(0), 0);
}

TEST_F(ClusteringTest, NewClusterTakesItsSolarZone) {
  // 7.5 degrees east is half an hour ahead of UTC, while the user zone stays UTC; the features
  // must follow the longitude.
  Run({Stay(kLat, 75000000, kMonday + 10 * kHour, kMonday + 12 * kHour)});
  ASSERT_EQ(state_.clusters_size(), 1);
  const Cluster& cluster = state_.clusters(0);
  EXPECT_EQ(cluster.state().solar_offset_s(), 1800);
  // The weekly ring is off: no empty records for it.
  EXPECT_EQ(cluster.weekly_features_size(), 0);
  // Monday 00:00 half an hour east of UTC.
  EXPECT_EQ(cluster.ring_week_start_s(), kMonday - 1800);
  // 10:30 to 12:30 solar time: all of it by day.
  EXPECT_EQ(cluster.features().day_s(), 2 * kHour);
}

TEST_F(ClusteringTest, RejectedSegmentsAreCountedAndChangeNothing) {
  state_.set_last_end_s(kMonday);
  const Segment good = Stay(kLat, kLng, kMonday + kHour, kMonday + 2 * kHour);
  // Each case spoils one thing in an otherwise acceptable stay, so the counter that rises can be
  // put down to it.
  struct Case {
    const char* name;
    void (*spoil)(Segment*);
    int counter;  // 0: skipped without counting
  };
  const Case kCases[] = {
      {"no location", [](Segment* s) { s->clear_location(); }, kSegmentLocationRejected},
      {"marker 0", [](Segment* s) { s->mutable_location()->set_marker(0); },
       kSegmentLocationRejected},
      {"no marker", [](Segment* s) { s->mutable_location()->clear_marker(); },
       kSegmentLocationRejected},
      {"null island",
       [](Segment* s) {
         s->mutable_location()->set_latitude_e7(0);
         s->mutable_location()->set_longitude_e7(0);
       },
       kSegmentLocationRejected},
      {"latitude past the pole", [](Segment* s) { s->mutable_location()->set_latitude_e7(900000001); },
       kSegmentLocationRejected},
      {"longitude past the antimeridian",
       [](Segment* s) { s->mutable_location()->set_longitude_e7(-1800000001); },
       kSegmentLocationRejected},
      {"no interval", [](Segment* s) { s->clear_interval(); }, kSegmentTimingRejected},
      {"no end", [](Segment* s) { s->mutable_interval()->clear_end_s(); }, 0},
      {"no start", [](Segment* s) { s->mutable_interval()->clear_start_s(); }, 0},
      {"end before start", [](Segment* s) { s->mutable_interval()->set_end_s(kMonday + 1800); },
       kSegmentTimingRejected},
      {"before the last stay", [](Segment* s) { s->mutable_interval()->set_start_s(kMonday - 1); },
       kSegmentTimingRejected},
      {"negative inner duration", [](Segment* s) { s->set_inner_duration_s(-1); },
       kSegmentTimingRejected},
      {"inner duration past the stay", [](Segment* s) { s->set_inner_duration_s(kHour + 1); },
       kSegmentTimingRejected},
      {"negative wifi", [](Segment* s) { s->add_wifi()->set_duration_s(-5); },
       kSegmentTimingRejected},
      {"wifi past the stay",
       [](Segment* s) {
         // Each connection fits the hour by itself; the sum of 3601 s does not.
         s->add_wifi()->set_duration_s(kHour);
         s->add_wifi()->set_duration_s(1);
       },
       kSegmentTimingRejected},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Segment segment = good;
    c.spoil(&segment);
    // Compared as serialised bytes, with extended features and the ring switched on, so a stray
    // write to a cluster or to the last stay shows up.
    const DetectorState before = state_;
    LogCounters counters;
    ClusterSegments(&segment, 1, &state_, &counters, FixedZoneForOffset(0), 175, true, true);
    EXPECT_EQ(state_.SerializeAsString(), before.SerializeAsString());
    for (int i = 0; i < kLogCounterCount; ++i) {
      // A skipped case has counter 0, and the extra test keeps that from being read as counter
      // number 0: none may rise.
      EXPECT_EQ(counters.value(i), c.counter != 0 && i == c.counter ? 1 : 0) << "counter " << i;
    }
  }
  // The unspoilt segment, with an inner duration and wifi that fill the stay.
  Segment full = good;
  full.set_inner_duration_s(kHour);
  full.add_wifi()->set_duration_s(kHour);
  // Values equal to the stay's length are still accepted, and the single cluster shows that the
  // refused segments left none behind.
  Run({full});
  ASSERT_EQ(state_.clusters_size(), 1);
  EXPECT_EQ(Features(0).inner_duration_s(), kHour);
  EXPECT_EQ(Features(0).wifi_s(), kHour);
}

TEST_F(ClusteringTest, OutOfOrderAndOverlongStaysAreRejected) {
  Run({Stay(kLat, kLng, kMonday + 5 * kHour, kMonday + 6 * kHour),
       Stay(kLat, kLng, kMonday + 2 * kHour, kMonday + 3 * kHour)});
  EXPECT_EQ(counters_.value(kSegmentTimingRejected), 1);
  EXPECT_EQ(Features(0).total_s(), kHour);

  // Longer than a 32-bit count of seconds.
  DetectorState fresh;
  // The new state has no last end, so the stay gets past the order check and is refused for its
  // length.
  fresh.set_bucket_minutes(60);
  state_ = fresh;
  Segment huge = Stay(kLat, kLng, 0, 0);
  // The span is 4294967295 s, which fits the 64-bit difference but not an int32.
  huge.mutable_interval()->set_start_s(std::numeric_limits<int32_t>::min());
  huge.mutable_interval()->set_end_s(std::numeric_limits<int32_t>::max());
  Run({huge});
  EXPECT_EQ(counters_.value(kSegmentTimingRejected), 2);
  EXPECT_EQ(state_.clusters_size(), 0);
}

TEST_F(ClusteringTest, CountsSaturateInsteadOfWrapping) {
  Run({Stay(kLat, kLng, kMonday, kMonday + kHour)});
  ClusterFeatures* f = state_.mutable_clusters(0)->mutable_features();
  // Ten seconds short of the limit, the 7200 s of the next stay would wrap; day_s and the weight
  // start right at it.
  f->set_total_s(std::numeric_limits<int32_t>::max() - 10);
  f->set_day_s(std::numeric_limits<int32_t>::max());
  state_.mutable_clusters(0)->mutable_state()->set_weight_sum(std::numeric_limits<int32_t>::max());
  Run({Stay(kLat, kLng, kMonday + 10 * kHour, kMonday + 12 * kHour)});
  EXPECT_EQ(Features(0).total_s(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Features(0).day_s(), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(state_.clusters(0).state().weight_sum(), std::numeric_limits<int32_t>::max());
}

TEST_F(ClusteringTest, DepartureFromHomeWithinThreeHoursIsACommute) {
  SetUpHomeAndWork();
  // Leaving at 08:00 and arriving at 08:40 fall in the same hourly bucket, so the trip has length
  // 0 and one travel entry is enough.
  const int32_t home_end = kMonday + 8 * kHour;
  Run({Stay(kLat, kLng, kMonday + 1 * kHour, home_end),
       Stay(kLat + 200000, kLng, home_end + 40 * 60, kMonday + 17 * kHour)});
  EXPECT_EQ(SerializedSize(counters_), 0);
  const TimeBucketClusterStats& bucket = Features(0).time_buckets(8);
  EXPECT_EQ(bucket.commute_departures(), 1);
  ASSERT_EQ(bucket.travel_buckets_size(), 1);
  EXPECT_EQ(bucket.travel_buckets(0), 1);
  // Presence: home 01:00-08:00, work 08:40-17:00.
  EXPECT_EQ(Features(0).time_buckets(1).presence_count(), 1);
  EXPECT_EQ(Features(0).time_buckets(7).presence_count(), 1);
  EXPECT_EQ(Features(0).time_buckets(8).presence_count(), 0);
  EXPECT_EQ(Features(1).time_buckets(8).presence_count(), 1);
  EXPECT_EQ(Features(1).time_buckets(16).presence_count(), 1);
  EXPECT_EQ(Features(1).time_buckets(17).presence_count(), 0);
  EXPECT_EQ(state_.last_place_type(), PLACE_TYPE_WORK);

  // Leaving home and arriving more than three hours later is no departure.
  state_.Clear();
  state_.set_bucket_minutes(60);
  counters_ = LogCounters();
  SetUpHomeAndWork();
  // Work starts at 11:05, which is 11100 s after home ended and past the window of 10800 s.
  Run({Stay(kLat, kLng, kMonday + 1 * kHour, home_end),
       Stay(kLat + 200000, kLng, kMonday + 11 * kHour + 300, kMonday + 17 * kHour)});
  int64_t departures = 0;
  for (const TimeBucketClusterStats& b : Features(0).time_buckets()) {
    departures += b.commute_departures() + b.other_departures();
  }
  EXPECT_EQ(departures, 0);
}

TEST_F(ClusteringTest, DepartureToAnotherPlaceIsCountedAsOther) {
  SetUpHomeAndWork();
  // 300000 units south is about 3.3 km away, a third cluster without a place type. That makes
  // leaving home an other departure in bucket 8 and leaves the state with no last place type.
  Run({Stay(kLat, kLng, kMonday + 1 * kHour, kMonday + 8 * kHour),
       Stay(kLat - 300000, kLng, kMonday + 9 * kHour, kMonday + 10 * kHour)});
  EXPECT_EQ(Features(0).time_buckets(8).other_departures(), 1);
  EXPECT_EQ(Features(0).time_buckets(8).commute_departures(), 0);
  EXPECT_FALSE(state_.has_last_place_type());
}

TEST_F(ClusteringTest, BucketWidthsThatDoNotTileTheWeekAreCountedNotUsed) {
  // 10080 % 50 is 30, the next two widths exceed the week, and the last one is negative.
  for (int32_t width : {50, 10081, 20000, -60}) {
    SCOPED_TRACE(width);
    EXPECT_FALSE(WeekBucketCount(width).ok());
    Cluster cluster;
    EXPECT_FALSE(EnsureWeekBuckets(width, &cluster).ok());
    EXPECT_EQ(cluster.features().time_buckets_size(), 0);
  }
  EXPECT_EQ(WeekBucketCount(10080).value(), 1);
  EXPECT_EQ(WeekBucketCount(7).value(), 1440);

  SetUpHomeAndWork();  // 168 buckets each
  // The 168 stored buckets stay while the width changes under them. Both stays fail in
  // AddPresence, giving one count each.
  for (int32_t width : {50, 20000, 10081}) {
    SCOPED_TRACE(width);
    state_.set_bucket_minutes(width);
    counters_ = LogCounters();
    // A stay that fails there does not move the state's last end, so each width starts from the
    // same time.
    const int64_t start = state_.last_end_s() + 6 * kHour;
    // Home stay across Sunday night into Monday, then work within an hour.
    Run({Stay(kLat, kLng, start, start + 30 * kHour),
         Stay(kLat + 200000, kLng, start + 31 * kHour, start + 40 * kHour)});
    EXPECT_EQ(counters_.value(kBadInput), 2);
  }
}

TEST_F(ClusteringTest, TooFewStoredBucketsAreCounted) {
  SetUpHomeAndWork();
  // Leaves 10 of the 168 buckets, too few for the 60-minute width, so AddPresence refuses before
  // raising one.
  state_.mutable_clusters(0)->mutable_features()->mutable_time_buckets()->DeleteSubrange(10, 158);
  const int64_t start = state_.last_end_s() + 6 * kHour;
  Run({Stay(kLat, kLng, start, start + 2 * kHour)});
  EXPECT_EQ(counters_.value(kBadInput), 1);
  // The stay itself still counts in the features.
  EXPECT_EQ(Features(0).total_s(), 3 * kHour);
}

TEST_F(ClusteringTest, WeeklyRingKeepsTheLastEightWeeks) {
  const auto stay_in_week = [](int week, int32_t hours) {
    // Wednesday at 10:00, well inside the week. Longitude 1 rounds to a solar offset of 0, so ring
    // weeks begin exactly at kMonday.
    const int64_t start = int64_t{kMonday} + int64_t{week} * kWeek + 2 * 86400 + 10 * kHour;
    return Stay(kLat, 1, start, start + hours * kHour);
  };
  // Week 2 is skipped; its record has to be empty after the move from slot 1 to slot 3.
  Run({stay_in_week(0, 1), stay_in_week(1, 2), stay_in_week(3, 3)}, false, true);
  ASSERT_EQ(state_.clusters_size(), 1);
  const Cluster& cluster = state_.clusters(0);
  EXPECT_EQ(cluster.ring_slot(), 3);
  EXPECT_EQ(cluster.weekly_features(0).total_s(), kHour);
  EXPECT_EQ(cluster.weekly_features(1).total_s(), 2 * kHour);
  EXPECT_EQ(cluster.weekly_features(2).total_s(), 0);
  EXPECT_EQ(cluster.weekly_features(3).total_s(), 3 * kHour);
  EXPECT_FALSE(cluster.has_features());

  // Ten weeks later every entry is reset before the stay is counted.
  Run({stay_in_week(13, 4)}, false, true);
  EXPECT_EQ(cluster.ring_slot(), 13 % 8);
  // Ten weeks on from slot 3 gives 13, so slot 5 holds the new 4 h and the 3 h of slot 3 are gone.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(cluster.weekly_features(i).total_s(), i == 13 % 8 ? 4 * kHour : 0) << i;
  }
  EXPECT_EQ(cluster.ring_week_start_s(), kMonday + 13 * kWeek);
}

TEST_F(ClusteringTest, ARingIsStartedWhenFirstUsed) {
  Run({Stay(kLat, kLng, kMonday, kMonday + kHour)}, false, true);
  EXPECT_EQ(state_.clusters(0).weekly_features_size(), 8);
  // A cluster started while the ring was off gets it with its next stay.
  Run({Stay(kLat + 200000, kLng, kMonday + 2 * kHour, kMonday + 3 * kHour)});
  ASSERT_EQ(state_.clusters(1).weekly_features_size(), 0);
  Run({Stay(kLat + 200000, kLng, kMonday + 4 * kHour, kMonday + 6 * kHour)}, false, true);
  const Cluster& cluster = state_.clusters(1);
  ASSERT_EQ(cluster.weekly_features_size(), 8);
  // 2 h and not 3, as the stay from before the ring was on is not carried over. Slot 0 is right
  // because the week start was stored when the cluster began.
  EXPECT_EQ(cluster.weekly_features(0).total_s(), 2 * kHour);
  EXPECT_EQ(counters_.value(kBadInput), 0);
}

TEST_F(ClusteringTest, AFullClusterListStartsNoNewCluster) {
  // Every cluster at one place; the stay lands far from it.
  for (int i = 0; i < kMaxClusters; ++i) {
    // Filled by hand, as stays at one place would all join a single cluster.
    Cluster* cluster = state_.add_clusters();
    cluster->set_index(i);
    cluster->mutable_location()->set_latitude_e7(kLat);
    cluster->mutable_location()->set_longitude_e7(kLng);
  }
  Run({Stay(kLat + 200000, kLng, kMonday, kMonday + kHour),
       Stay(kLat, kLng, kMonday + 2 * kHour, kMonday + 3 * kHour)});
  EXPECT_EQ(state_.clusters_size(), kMaxClusters);
  EXPECT_EQ(counters_.value(kBadInput), 1);
  // The refused stay still moves the last stay on; the next one joins.
  EXPECT_EQ(state_.last_end_s(), kMonday + 3 * kHour);
  EXPECT_EQ(state_.clusters(0).state().weight_sum(), 2);
}

// Each stay joins the first centre closer than the radius, scanning them
// all, or starts one: the assignment the clustering must reproduce.
std::vector<int> AssignByScan(const std::vector<Segment>& stays, int32_t radius_m,
                              std::vector<Location>* centres) {
  std::vector<int> assigned;
  for (const Segment& stay : stays) {
    int chosen = -1;
    // Stops at the first match, not the nearest. `centres` may come in filled and grows by one for
    // each stay that finds none.
    for (size_t i = 0; i < centres->size() && chosen < 0; ++i) {
      if (DistanceMeters((*centres)[i], stay.location()) < radius_m) chosen = static_cast<int>(i);
    }
    if (chosen < 0) {
      chosen = static_cast<int>(centres->size());
      centres->push_back(stay.location());
    }
    assigned.push_back(chosen);
  }
  return assigned;
}

TEST_F(ClusteringTest, JoinsTheClustersAScanOfAllCentresWouldChoose) {
  std::mt19937 random(7);
  // A town of 3 km, stays on a grid of 20 m so that many land near 175 m.
  std::uniform_int_distribution<int32_t> step(0, 150);
  for (int round = 0; round < 3; ++round) {
    std::vector<Segment> stays;
    for (int i = 0; i < 2000; ++i) {
      // One stay an hour, each half an hour long, with the rounds following on from one another,
      // so none is refused for its order.
      const int64_t start = int64_t{kMonday} + int64_t{round * 2000 + i} * kHour;
      // 1800 units of latitude and 2700 of longitude are each about 20 m here.
      stays.push_back(Stay(kLat + step(random) * 1800, kLng + step(random) * 2700, start,
                           start + 1800));
    }
    std::vector<Location> centres;
    // From the second round on, the scan starts from the stored clusters, just as the clustering
    // builds its grid from them.
    for (const Cluster& cluster : state_.clusters()) centres.push_back(cluster.location());
    const std::vector<int> expected = AssignByScan(stays, 175, &centres);
    // Sized after the scan, so new centres have an entry too; each stay then adds the default
    // weight of 2.
    std::vector<int32_t> weights(centres.size(), 0);
    for (const Cluster& cluster : state_.clusters()) weights[cluster.index()] = cluster.state().weight_sum();
    for (int chosen : expected) weights[chosen] += 2;

    Run(stays);
    ASSERT_EQ(state_.clusters_size(), static_cast<int>(centres.size()));
    for (int i = 0; i < state_.clusters_size(); ++i) {
      EXPECT_EQ(state_.clusters(i).location().SerializeAsString(), centres[i].SerializeAsString());
      // The assignment itself is not returned, so it is checked through the weight each cluster
      // has gathered.
      EXPECT_EQ(state_.clusters(i).state().weight_sum(), weights[i]) << i;
    }
    EXPECT_EQ(counters_.value(kBadInput), 0);
  }
}

TEST_F(ClusteringTest, DistancesMeasuredGrowLinearlyWithTheStays) {
  // 5000 stays at places of their own, 200 m apart; then 5000 returns to them.
  std::vector<Segment> stays;
  for (int i = 0; i < 10000; ++i) {
    // 7919 shares no factor with 5000, so the returns visit each place exactly once, in a
    // scattered order.
    const int place = i < 5000 ? i : (i * 7919) % 5000;
    // Rows of 70 places. Towards the north the 26500 units of longitude shrink to about 199 m,
    // still more than the radius, so no two places merge.
    const int32_t lat = kLat + static_cast<int32_t>(std::ceil(NorthE7(200))) * (place / 70);
    const int32_t lng = kLng + 26500 * (place % 70);  // 200 m east at 47.37 N
    const int64_t start = int64_t{kMonday} + int64_t{i} * kHour;
    stays.push_back(Stay(lat, lng, start, start + 1800));
  }
  int64_t new_places = -1;
  ClusterSegments(stays.data(), 5000, &state_, &counters_, FixedZoneForOffset(0), 175, false,
                  false, std::numeric_limits<int64_t>::max(), &new_places);
  ASSERT_EQ(state_.clusters_size(), 5000);
  int64_t returns = -1;
  ClusterSegments(stays.data() + 5000, 5000, &state_, &counters_, FixedZoneForOffset(0), 175,
                  false, false, std::numeric_limits<int64_t>::max(), &returns);
  ASSERT_EQ(state_.clusters_size(), 5000);
  // A scan of every centre would measure 12.5 million distances for the new
  // places alone; a handful of neighbours per stay is what linear means.
  EXPECT_LE(new_places, 10 * 5000);
  EXPECT_LE(returns, 10 * 5000);
  EXPECT_GE(returns, 5000);  // every return measures at least its own centre
}

TEST_F(ClusteringTest, StoredRingsThatCannotBeIndexedAreCounted) {
  Run({Stay(kLat, kLng, kMonday, kMonday + kHour)}, false, true);
  Cluster* cluster = state_.mutable_clusters(0);
  // Three of the eight records remain, so the ring is refused before a slot is used.
  cluster->mutable_weekly_features()->DeleteSubrange(3, 5);
  Run({Stay(kLat, kLng, kMonday + 2 * kHour, kMonday + 3 * kHour)}, false, true);
  EXPECT_EQ(counters_.value(kBadInput), 1);

  while (cluster->weekly_features_size() < 8) cluster->add_weekly_features();
  // With the ring back at eight records it is the slot that is wrong: below 0, one past the end,
  // and the int32 limit.
  for (int32_t slot : {-3, 8, std::numeric_limits<int32_t>::max()}) {
    cluster->set_ring_slot(slot);
    // The start is read from the state each time, as a stay whose counts are refused still moves
    // the last end on.
    Run({Stay(kLat, kLng, state_.last_end_s() + kWeek, state_.last_end_s() + kWeek + 1)}, false,
        true);
  }
  EXPECT_EQ(counters_.value(kBadInput), 4);
}

}  // namespace
}  // namespace on_device
}  // namespace brontal
}  // namespace location
