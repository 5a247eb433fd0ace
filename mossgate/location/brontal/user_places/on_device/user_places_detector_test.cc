/*
 * Checks how the detector adopts stored states, limits its zone offset, counts problems, clusters
 * stays and copes with clocks that disagree. The adoption tests compare serialized bytes with
 * fixtures, while the clustering tests build stays with Stay, pass them through ProcessSegments
 * and read the clusters back. Two spots recur in those stays, home near 47.37 degrees north and
 * work near 47.39, so they never form more than two clusters. Some tests use the real clock and
 * others pass a fixed time to the constructor, which makes the one-day limit exact to the second.
 */
#include "location/brontal/user_places/on_device/user_places_detector.h"

#include <ctime>
#include <string>
#include <vector>

#include "absl/strings/match.h"
#include "gtest/gtest.h"
#include "location/brontal/user_places/on_device/clustering.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "state_fixtures.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

// Comparing bytes covers all reported counters at once: an unexpected counter fails a test just as
// a missing one does.
std::string SerializedCounters(const LogCounters& counters) {
  DetectorLogCounters proto;
  counters.ToProto(&proto);
  return proto.SerializeAsString();
}

// Stored states against what the detector must hold after adopting them, both
// encoded by an independent runtime.
TEST(UserPlacesDetectorStateTest, AdoptsUpgradesOrResetsStoredStates) {
  const std::vector<StateFixture> fixtures = StateFixtures();
  // Without this, an empty fixture list would let the loop pass with nothing checked.
  ASSERT_GE(fixtures.size(), 10u);
  for (const StateFixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    DetectorState stored;
    ASSERT_TRUE(stored.ParseFromString(fixture.stored));
    UserPlacesDetectorOptions options;
    // The fixture's name carries the option: a name ending in _strict runs with strict_version,
    // the others with the defaults.
    options.strict_version = absl::EndsWith(fixture.name, "_strict");
    // Uses the real clock, so a fixture whose last end lay more than a day ahead would get a
    // different last end on each run.
    UserPlacesDetector detector(stored, options);
    EXPECT_EQ(detector.state().SerializeAsString(), fixture.state);
    EXPECT_EQ(SerializedCounters(detector.counters()), fixture.counters);
  }
}

TEST(UserPlacesDetectorStateTest, UnknownFieldsAndEnumValuesSurvive) {
  for (const StateFixture& fixture : StateFixtures()) {
    if (std::string(fixture.name) != "unknown_fields") continue;
    DetectorState stored;
    ASSERT_TRUE(stored.ParseFromString(fixture.stored));
    ASSERT_EQ(stored.clusters_size(), 2);
    // A proto2 parser does not store an enum value it has no name for: the field stays unset and
    // the raw bytes move to the unknown fields, from where they are written out again.
    EXPECT_FALSE(stored.clusters(1).has_place_type());
    EXPECT_NE(stored.clusters(1).unknown_fields().find("\x28\x05"), std::string::npos);
    EXPECT_FALSE(stored.unknown_fields().empty());
    return;
  }
  FAIL() << "fixture missing";
}

TEST(DetectorMessagesTest, DefaultsPresenceAndTypeName) {
  DetectorState state;
  // ValidateState relies on this default: an unset index must not equal any cluster's position.
  EXPECT_EQ(state.home_cluster_index(), -1);
  EXPECT_EQ(state.work_cluster_index(), -1);
  EXPECT_EQ(state.SerializeAsString(), "");
  EXPECT_EQ(state.GetTypeName(), "location.brontal.on_device.DetectorState");
  EXPECT_TRUE(state.IsInitialized());
  // The generated C++ class joins the nested name with an underscore, while the protobuf type name
  // uses a dot.
  Place_Metadata metadata;
  EXPECT_EQ(metadata.GetTypeName(), "location.brontal.on_device.Place.Metadata");
}

TEST(DetectorMessagesTest, HistogramValuesArePackedOnOutputAndAcceptedUnpacked) {
  for (const auto& [name, bytes] : HistogramFixtures()) {
    SCOPED_TRACE(name);
    std::string reserialized;
    // The name selects the message type to parse. Any name other than the two tested here is read
    // as Place_Metadata and must hold 12 days.
    if (std::string(name) == "histogram") {
      quality::destination::TimeHistogram histogram;
      ASSERT_TRUE(histogram.ParseFromString(bytes));
      reserialized = histogram.SerializeAsString();
      // The same values written one by one (unpacked) read the same way.
      const std::string unpacked("\x08\x01\x10\xe0\x03\x18\x3c\x20\x19\x20\x32\x20\x19\x20\xac\x02",
                                 16);
      quality::destination::TimeHistogram from_unpacked;
      // Parsers accept a repeated number field in either form, but it is written back packed, so
      // the output must equal the fixture and not the input.
      ASSERT_TRUE(from_unpacked.ParseFromString(unpacked));
      EXPECT_EQ(from_unpacked.SerializeAsString(), bytes);
    } else if (std::string(name) == "transition") {
      Transition transition;
      ASSERT_TRUE(transition.ParseFromString(bytes));
      reserialized = transition.SerializeAsString();
    } else {
      Place_Metadata metadata;
      ASSERT_TRUE(metadata.ParseFromString(bytes));
      EXPECT_EQ(metadata.days(), 12);
      reserialized = metadata.SerializeAsString();
    }
    EXPECT_EQ(reserialized, bytes);
  }
}

TEST(LogCountersTest, IncrementsSaturateAndOutOfRangeGoesToBadInput) {
  LogCounters counters;
  // Increment returns the value before the addition: 0 here, then 1 while the counter moves on to
  // 3.
  EXPECT_EQ(counters.Increment(1), 0);
  EXPECT_EQ(counters.Increment(1, 2), 1);
  // Neither 9 nor -1 is a valid index, so each adds one to counter 4. The amount of 50 is dropped,
  // which leaves 2 and not 51.
  EXPECT_EQ(counters.Increment(9), 0);
  EXPECT_EQ(counters.Increment(-1, 50), 1);
  EXPECT_EQ(counters.value(4), 2);
  counters.Increment(0);
  EXPECT_EQ(counters.value(0), 1);
  // Counter 0 and counters at 0 are never reported; the rest in index order.
  EXPECT_EQ(SerializedCounters(counters),
            std::string("\x0a\x04\x08\x01\x10\x03\x0a\x04\x08\x04\x10\x02", 12));

  LogCounters full;
  full.Increment(5, 2147483600);
  // 2147483600 + 1000 would pass the int32 maximum of 2147483647, so the counter stops there, and
  // one more increment leaves it unchanged.
  full.Increment(5, 1000);
  EXPECT_EQ(full.value(5), 2147483647);
  EXPECT_EQ(full.Increment(5), 2147483647);
  EXPECT_EQ(full.value(5), 2147483647);
}

TEST(UserPlacesDetectorTest, TimezoneOffsetWithinADay) {
  // Braces are needed: with parentheses this line would declare a function. The temporary state
  // may end here because this constructor copies it.
  UserPlacesDetector detector{DetectorState(), UserPlacesDetectorOptions()};
  EXPECT_EQ(detector.timezone_offset_seconds(), 0);
  // The cases share one detector and build on each other: a refused offset leaves the previous one
  // in place, and bad_input is the running total. For example, 86400 keeps -3600 and raises the
  // count to 1, and 86399 is then accepted with the count still at 1.
  const struct {
    int32_t offset;
    int32_t kept;
    int32_t bad_input;
  } kCases[] = {{-3600, -3600, 0}, {86400, -3600, 1},  {86399, 86399, 1},
                {-86400, 86399, 2}, {-86399, -86399, 2}, {INT32_MIN, -86399, 3}};
  for (const auto& c : kCases) {
    detector.SetTimezoneOffsetSeconds(c.offset);
    EXPECT_EQ(detector.timezone_offset_seconds(), c.kept) << c.offset;
    EXPECT_EQ(detector.counters().value(kBadInput), c.bad_input) << c.offset;
  }
}

// --- A month of synthetic stays, fed at once or one day per call.

constexpr int32_t kMonday = 1704067200;  // 2024-01-01 00:00 UTC, a Monday
constexpr int32_t kHour = 3600;
// int32 seconds are enough for the month: the last midnight is 1704067200 + 30 * 86400 =
// 1706659200.
constexpr int32_t kDay = 86400;

// Coordinates are in units of 1e-7 degrees, so 473700000 is 47.37 degrees.
Segment Stay(int32_t lat_e7, int32_t lng_e7, int32_t start_s, int32_t end_s) {
  Segment segment;
  segment.mutable_location()->set_latitude_e7(lat_e7);
  segment.mutable_location()->set_longitude_e7(lng_e7);
  segment.mutable_location()->set_marker(1);
  segment.mutable_interval()->set_start_s(start_s);
  segment.mutable_interval()->set_end_s(end_s);
  return segment;
}

// One day: the night at home, a working day on weekdays, sometimes an errand.
std::vector<Segment> DayOfStays(int day) {
  // Day 0 is a Monday, so day % 7 runs from 0 for Monday to 6 for Sunday, and values below 5 are
  // weekdays.
  const int32_t midnight = kMonday + day * kDay;
  const bool weekday = day % 7 < 5;
  std::vector<Segment> stays;
  stays.push_back(Stay(473700000, 85400000, midnight, midnight + 7 * kHour + 1800));
  if (weekday) {
    // Work lasts from 08:15 to 17:00 UTC, 45 minutes after home is left at 07:30. The gap puts the
    // arrival in the hour after the departure.
    Segment work = Stay(473900000, 85200000, midnight + 8 * kHour + 900, midnight + 17 * kHour);
    work.set_inner_duration_s(3600);
    work.add_wifi()->set_duration_s(7200);
    stays.push_back(work);
  }
  if (day % 3 == 0) {
    // The errand is about 11 m north and 8 m east of home, well within the 175 m radius. It joins
    // the home cluster, so no third cluster appears.
    stays.push_back(Stay(473701000, 85401000, midnight + 18 * kHour, midnight + 18 * kHour + 900));
  }
  // Back home for the evening: stays within 175 m of the first home stay.
  stays.push_back(Stay(473700500, 85400500, midnight + 19 * kHour, midnight + 22 * kHour));
  // The stays are pushed in order of time, because the detector refuses a stay that comes before
  // the last end it already holds.
  return stays;
}

// Does by hand what classification would do. Index and place type are set together, since
// ValidateState rejects a typed cluster its index does not name, and the next detector would then
// reset the state. Returns void, as the ASSERT macros require.
void MarkHomeAndWork(DetectorState* state) {
  // Day 0 starts with the night at home and is a weekday, so cluster 0 is home and cluster 1 is
  // work.
  ASSERT_GE(state->clusters_size(), 2);
  state->set_home_cluster_index(0);
  state->mutable_clusters(0)->set_place_type(PLACE_TYPE_HOME);
  state->set_work_cluster_index(1);
  state->mutable_clusters(1)->set_place_type(PLACE_TYPE_WORK);
  ASSERT_TRUE(EnsureWeekBuckets(state->bucket_minutes(), state->mutable_clusters(0)).ok());
  ASSERT_TRUE(EnsureWeekBuckets(state->bucket_minutes(), state->mutable_clusters(1)).ok());
}

// The state must carry everything clustering needs from one call to the next: a month fed in one
// call and the same month fed through 30 detectors, with the state serialized in between, have to
// end in equal bytes.
TEST(UserPlacesDetectorTest, OneBatchOrOneDayAtATimeGiveTheSameState) {
  UserPlacesDetectorOptions options;
  options.compute_hw_v2_features = true;
  constexpr int kDays = 31;
  for (bool weekly : {false, true}) {
    SCOPED_TRACE(weekly);
    options.use_weekly_features = weekly;

    // Day 0 creates home and work; they are then marked so that weekly
    // buckets and commute departures are kept too.
    UserPlacesDetector first(DetectorState(), options);
    const std::vector<Segment> day0 = DayOfStays(0);
    first.ProcessSegments(day0.data(), static_cast<int>(day0.size()));
    DetectorState start = first.state();
    MarkHomeAndWork(&start);
    const std::string start_bytes = start.SerializeAsString();

    std::vector<Segment> month;
    for (int day = 1; day < kDays; ++day) {
      for (const Segment& s : DayOfStays(day)) month.push_back(s);
    }
    DetectorState parsed;
    ASSERT_TRUE(parsed.ParseFromString(start_bytes));
    UserPlacesDetector batch(parsed, options);
    // At one hour east of UTC the last stay of a day ends at 23:00 local time, so no stay crosses
    // midnight and each day counts once.
    batch.SetTimezoneOffsetSeconds(3600);
    batch.ProcessSegments(month.data(), static_cast<int>(month.size()));

    std::string bytes = start_bytes;
    LogCounters summed;
    for (int day = 1; day < kDays; ++day) {
      DetectorState stored;
      ASSERT_TRUE(stored.ParseFromString(bytes));
      UserPlacesDetector daily(stored, options);
      // The offset lives in the detector and not in the state, so each new detector has to be told
      // again.
      daily.SetTimezoneOffsetSeconds(3600);
      const std::vector<Segment> stays = DayOfStays(day);
      daily.ProcessSegments(stays.data(), static_cast<int>(stays.size()));
      bytes = daily.state().SerializeAsString();
      // Each daily detector starts with its counters at zero, so they are added up before the
      // comparison with the single batch.
      for (int i = 0; i < kLogCounterCount; ++i) summed.Increment(i, daily.counters().value(i));
    }

    EXPECT_EQ(bytes, batch.state().SerializeAsString());
    EXPECT_EQ(SerializedCounters(summed), SerializedCounters(batch.counters()));
    EXPECT_EQ(SerializedCounters(batch.counters()), "");

    const DetectorState& state = batch.state();
    ASSERT_EQ(state.clusters_size(), 2);
    const ClusterFeatures& home = state.clusters(0).features();
    const ClusterFeatures& work = state.clusters(1).features();
    if (!weekly) {
      EXPECT_EQ(home.days(), kDays);
      // Four full weeks give 20 weekdays, and days 28 to 30 add a Monday, a Tuesday and a
      // Wednesday. Day 0 is among the 23 because its features were kept in the starting state.
      EXPECT_EQ(work.days(), 23);  // the weekdays of January 2024
      EXPECT_EQ(work.inner_duration_s(), 23 * 3600);
      EXPECT_EQ(work.wifi_s(), 23 * 7200);
    }
    // Every weekday morning is a home-to-work commute leaving 07:30 UTC (08:30
    // in the user's zone) and arriving one bucket later; every weekday evening
    // one back. Day 0 came before the buckets existed.
    int64_t to_work = 0;
    int64_t to_home = 0;
    int64_t other = 0;
    for (const TimeBucketClusterStats& bucket : home.time_buckets()) {
      to_work += bucket.commute_departures();
      other += bucket.other_departures();
    }
    for (const TimeBucketClusterStats& bucket : work.time_buckets()) {
      to_home += bucket.commute_departures();
    }
    // The 23 weekdays less day 0. On errand days the way back ends at the 18:00 errand, itself a
    // home stay, so each evening still counts once.
    EXPECT_EQ(to_work, 22);
    EXPECT_EQ(to_home, 22);
    // Some home stays are followed by another home stay, as on weekends, so not every departure is
    // a commute.
    EXPECT_GT(other, 0);
    // Mondays 08:30: January 8, 15, 22 and 29.
    EXPECT_EQ(home.time_buckets(8).commute_departures(), 4);
    // The position is the number of buckets between departure and arrival: leaving at 08:30 and
    // arriving at 09:15 goes from bucket 8 to 9, which is position 1.
    ASSERT_EQ(home.time_buckets(8).travel_buckets_size(), 2);
    EXPECT_EQ(home.time_buckets(8).travel_buckets(1), 4);
    // Home from 01:00 to 08:30 local time every day from day 1.
    EXPECT_EQ(home.time_buckets(1).presence_count(), 4);
    // Home is left at 08:30, halfway through this bucket, and the covered half does not count as
    // presence.
    EXPECT_EQ(home.time_buckets(8).presence_count(), 0);
  }
}

// --- The device clock against stays and stored states from the future.

// Two stays at home, the second ending `last_end_s`, as a stored state.
DetectorState StateEndingAt(int32_t last_end_s) {
  UserPlacesDetector detector{DetectorState(), UserPlacesDetectorOptions()};
  const Segment stays[] = {Stay(473700000, 85400000, kMonday, kMonday + kHour),
                           Stay(473700000, 85400000, kMonday + 2 * kHour, kMonday + 3 * kHour)};
  detector.ProcessSegments(stays, 2);
  DetectorState state = detector.state();
  // Written in afterwards, because the detector would refuse a stay that really ended that far
  // ahead.
  state.set_last_end_s(last_end_s);
  return state;
}

TEST(UserPlacesDetectorClockTest, AFutureStayIsRefusedAndLaterRealStaysStillCluster) {
  const int32_t now = static_cast<int32_t>(std::time(nullptr));
  UserPlacesDetector detector{DetectorState(), UserPlacesDetectorOptions()};
  // A stay stamped in 2036 among real ones from the last hours.
  const Segment stays[] = {Stay(473700000, 85400000, now - 5 * kHour, now - 4 * kHour),
                           Stay(473900000, 85200000, 2082758400, 2082758400 + kHour),
                           Stay(473700000, 85400000, now - 3 * kHour, now - 2 * kHour),
                           Stay(473900000, 85200000, now - kHour, now)};
  detector.ProcessSegments(stays, 4);
  EXPECT_EQ(detector.counters().value(kSegmentTimingRejected), 1);
  // The refused stay must not move the last end; if it did, the two real stays after it would be
  // refused as out of order.
  EXPECT_EQ(detector.state().last_end_s(), now);
  ASSERT_EQ(detector.state().clusters_size(), 2);
  // Each accepted stay adds 2 to the weight: two at home make 4, and one at work makes 2. The
  // refused stay would have raised work to 4.
  EXPECT_EQ(detector.state().clusters(0).state().weight_sum(), 4);
  EXPECT_EQ(detector.state().clusters(1).state().weight_sum(), 2);
}

TEST(UserPlacesDetectorClockTest, StaysMayEndUpToADayAhead) {
  constexpr int64_t kNow = kMonday + 30 * kDay;
  // kNow has to be a constant: braces accept an int64 for the int32 end_s only when its value is
  // known at compile time and fits.
  const struct {
    int32_t end_s;
    int refused;
  } kCases[] = {{kNow, 0}, {kNow + kDay, 0}, {kNow + kDay + 1, 1}, {INT32_MAX, 1}};
  for (const auto& c : kCases) {
    UserPlacesDetector detector{DetectorState(), UserPlacesDetectorOptions(), kNow};
    const Segment stay = Stay(473700000, 85400000, kNow - kHour, c.end_s);
    detector.ProcessSegments(&stay, 1);
    EXPECT_EQ(detector.counters().value(kSegmentTimingRejected), c.refused) << c.end_s;
    // A refused stay starts no cluster, so the count is 0 when refused is 1.
    EXPECT_EQ(detector.state().clusters_size(), 1 - c.refused) << c.end_s;
  }
}

TEST(UserPlacesDetectorClockTest, AStoredLastEndFromTheFutureIsBroughtBackToNow) {
  // The constructor reads the clock itself, so the replaced last end can only be bounded by
  // readings taken before and after it.
  const int64_t before = std::time(nullptr);
  const DetectorState stored = StateEndingAt(2082758400);  // 2036
  UserPlacesDetector detector{stored, UserPlacesDetectorOptions()};
  const int64_t after = std::time(nullptr);
  EXPECT_EQ(detector.counters().value(kBadInput), 1);
  // Pulling back the last end is counted as bad input, not as a rejected state, since the clusters
  // are kept.
  EXPECT_EQ(detector.counters().value(kStateRejected), 0);
  EXPECT_GE(detector.state().last_end_s(), before);
  EXPECT_LE(detector.state().last_end_s(), after);
  // Everything else is the stored state's.
  DetectorState expected = stored;
  // Takes over the one value that may differ, so the byte comparison proves that nothing else
  // changed.
  expected.set_last_end_s(detector.state().last_end_s());
  EXPECT_EQ(detector.state().SerializeAsString(), expected.SerializeAsString());

  // The next real stay clusters again.
  const int32_t start = detector.state().last_end_s();
  // A stay may start exactly at the last end without counting as out of order.
  const Segment stay = Stay(473700000, 85400000, start, start + 60);
  detector.ProcessSegments(&stay, 1);
  EXPECT_EQ(detector.counters().value(kSegmentTimingRejected), 0);
  // The two stored stays bring 4, and the new one adds 2.
  EXPECT_EQ(detector.state().clusters(0).state().weight_sum(), 6);

  // A last end within a day ahead is kept as it is.
  constexpr int64_t kNow = kMonday + 30 * kDay;
  // kNow + kDay is exactly the latest end allowed; only a later one is pulled back.
  UserPlacesDetector near{StateEndingAt(kNow + kDay), UserPlacesDetectorOptions(), kNow};
  EXPECT_EQ(near.state().last_end_s(), kNow + kDay);
  EXPECT_EQ(near.counters().value(kBadInput), 0);
}

}  // namespace
}  // namespace on_device
}  // namespace brontal
}  // namespace location
