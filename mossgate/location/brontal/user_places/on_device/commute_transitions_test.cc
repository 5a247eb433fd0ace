/*
 * Checks the extraction of commute transitions through a real detector built from a handmade
 * state. A helper fills the home cluster's buckets from a sparse map, and the tests compare the
 * resulting percentages and histograms with numbers worked out by hand. They cover how runs are
 * cut, which inputs are counted as bad, and what negative or huge stored counts lead to.
 */
#include "location/brontal/user_places/on_device/commute_transitions.h"

#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

// One week of hourly buckets, 7 * 24, matching the 60 minutes set in the state below.
constexpr int kBuckets = 168;

// Per-bucket counts of the start place; buckets not listed are empty.
struct BucketCounts {
  // The defaults and the implicit conversion let a case name only what it needs: {5} is five
  // departures with no presence, other departures or travel times.
  BucketCounts(int32_t d = 0, int32_t p = 0, int32_t o = 0, std::vector<int32_t> t = {})
      : departures(d), presence(p), other(o), travel(std::move(t)) {}
  int32_t departures;
  int32_t presence;
  int32_t other;
  std::vector<int32_t> travel;
};

// A valid state with home at cluster 0 and work at cluster 1, hourly buckets,
// and the given counts in the home cluster's buckets.
DetectorState HomeWithBuckets(const std::map<int, BucketCounts>& counts) {
  DetectorState state;
  state.set_version(2);
  state.set_bucket_minutes(60);
  for (int i = 0; i < 2; ++i) {
    Cluster* cluster = state.add_clusters();
    cluster->set_index(i);
    cluster->mutable_state();
    cluster->set_place_type(i == 0 ? PLACE_TYPE_HOME : PLACE_TYPE_WORK);
    // Both clusters get the full week of empty buckets, so the indexes in `counts` must lie in 0
    // to 167 for the lookup below to be valid.
    for (int b = 0; b < kBuckets; ++b) cluster->mutable_features()->add_time_buckets();
  }
  state.set_home_cluster_index(0);
  state.set_work_cluster_index(1);
  for (const auto& [index, c] : counts) {
    TimeBucketClusterStats* bucket =
        state.mutable_clusters(0)->mutable_features()->mutable_time_buckets(index);
    bucket->set_commute_departures(c.departures);
    bucket->set_presence_count(c.presence);
    bucket->set_other_departures(c.other);
    for (int32_t t : c.travel) bucket->add_travel_buckets(t);
  }
  return state;
}

// What one transition should hold. Both histograms are expected to start at `start_bucket`, and an
// empty `travel` means a histogram without values.
struct Expected {
  int start_bucket;
  int32_t percent;
  std::vector<int32_t> peak;
  std::vector<int32_t> travel;
};

// Copies the repeated field into a vector so that it compares directly with the expected lists.
std::vector<int32_t> Values(const quality::destination::TimeHistogram& h) {
  return std::vector<int32_t>(h.values().begin(), h.values().end());
}

TEST(CommuteTransitionsTest, RunsAroundPeaksOfDepartures) {
  struct Case {
    const char* name;
    std::map<int, BucketCounts> counts;
    // Percentages round down. In the second case 20 departures among 28 counts give 71 percent. In
    // the travel case the sums 2, 6 and 4 of 12 give 16, 50 and 33, and 20 departures among 40
    // counts give 50 percent.
    std::vector<Expected> expected;
  } cases[] = {
      {"fewer than 20 departures", {{8, {19, 0, 0, {19}}}}, {}},
      {"one bucket of 20", {{30, {20, 5, 3, {20}}}}, {{30, 2000 / 28, {100}, {100}}}},
      {"5, 10, 5 is one run",
       {{40, {5}}, {41, {10}}, {42, {5}}},
       {{40, 100, {25, 50, 25}, {}}}},
      {"10, 0, 10 are two runs", {{40, {10}}, {42, {10}}}, {{40, 100, {100}, {}}, {42, 100, {100}, {}}}},
      {"a peak in bucket 0 stands alone",
       {{0, {12}}, {1, {5}}, {2, {8}}},
       {{0, 100, {100}, {}}, {1, 100, {38, 61}, {}}}},
      {"runs never wrap around the week",
       {{0, {10}}, {167, {10}}},
       {{0, 100, {100}, {}}, {167, 100, {100}, {}}}},
      {"travel times summed over the run",
       {{50, {10, 10, 0, {2, 2}}}, {51, {10, 0, 10, {0, 4, 4}}}},
       {{50, 50, {50, 50}, {16, 50, 33}}}},
      {"a plateau peaks at its last bucket, below 6% is no peak",
       {{60, {1}}, {70, {20}}, {71, {20}}},
       {{70, 100, {50, 50}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserPlacesDetector detector(HomeWithBuckets(c.counts), UserPlacesDetectorOptions());
    // A rejected state could also yield no transitions, and the case that expects none would then
    // pass for the wrong reason.
    ASSERT_EQ(detector.counters().value(kStateRejected), 0);
    const std::vector<Transition> transitions =
        ExtractCommuteTransitions(&detector, PLACE_TYPE_HOME, PLACE_TYPE_WORK);
    // The sizes must agree before the loop indexes `c.expected` by the position of a transition.
    ASSERT_EQ(transitions.size(), c.expected.size());
    for (size_t i = 0; i < transitions.size(); ++i) {
      const Transition& t = transitions[i];
      const Expected& e = c.expected[i];
      EXPECT_EQ(t.from_type(), PLACE_TYPE_HOME);
      EXPECT_EQ(t.to_type(), PLACE_TYPE_WORK);
      EXPECT_EQ(t.percent(), e.percent);
      for (const auto* h : {&t.peak_histogram(), &t.travel_histogram()}) {
        EXPECT_EQ(h->type(), quality::destination::TimeHistogram::TYPE_PERCENTAGES);
        EXPECT_EQ(h->start_minute(), e.start_bucket * 60);
        EXPECT_EQ(h->bucket_minutes(), 60);
      }
      EXPECT_EQ(Values(t.peak_histogram()), e.peak);
      EXPECT_EQ(Values(t.travel_histogram()), e.travel);
    }
    // None of these cases counts as bad input, not even the one with too few departures.
    EXPECT_EQ(detector.counters().value(kBadInput), 0);
  }
}

TEST(CommuteTransitionsTest, InvalidPairsAreCountedAndMissingPlacesGiveNothing) {
  UserPlacesDetector detector(HomeWithBuckets({{8, {30}}}), UserPlacesDetectorOptions());
  EXPECT_TRUE(ExtractCommuteTransitions(&detector, PLACE_TYPE_HOME, PLACE_TYPE_HOME).empty());
  EXPECT_TRUE(ExtractCommuteTransitions(&detector, PLACE_TYPE_NONE, PLACE_TYPE_WORK).empty());
  // One count for the equal pair and one for the pair with no start type. The valid pairs that
  // follow give an empty result without being counted.
  EXPECT_EQ(detector.counters().value(kBadInput), 2);
  // Work has buckets, but no departures.
  EXPECT_TRUE(ExtractCommuteTransitions(&detector, PLACE_TYPE_WORK, PLACE_TYPE_HOME).empty());

  // A default state has no departures to report, which is an ordinary empty answer and not bad
  // input.
  UserPlacesDetector fresh{DetectorState(), UserPlacesDetectorOptions()};
  EXPECT_TRUE(ExtractCommuteTransitions(&fresh, PLACE_TYPE_HOME, PLACE_TYPE_WORK).empty());
  EXPECT_EQ(fresh.counters().value(kBadInput), 0);
}

TEST(CommuteTransitionsTest, StoredCountsNoDetectorWritesStayHarmless) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  // Negative presence leaves no activity to share; travel counts that sum
  // to nothing give no travel percentages; huge counts saturate.
  UserPlacesDetector detector(
      HomeWithBuckets({{10, {25, -25, 0, {1, -1}}}, {20, {kMax, kMax, kMax, {kMax, kMax}}}}),
      UserPlacesDetectorOptions());
  const std::vector<Transition> transitions =
      ExtractCommuteTransitions(&detector, PLACE_TYPE_HOME, PLACE_TYPE_WORK);
  ASSERT_EQ(transitions.size(), 1u);  // bucket 10 is below 6% of the saturated total
  // The three sums each stay at the int32 maximum, but their total is taken in 64 bits, so the
  // share is one third and not an overflowed value.
  EXPECT_EQ(transitions[0].percent(), 33);
  // The travel total saturates too, so each full bucket reads as all of it.
  EXPECT_EQ(Values(transitions[0].travel_histogram()), (std::vector<int32_t>{100, 100}));

  // The same odd bucket on its own: the total is now 25 and the threshold 1, so it does become a
  // peak and its zero activity, 25 - 25, is reached.
  UserPlacesDetector negative(HomeWithBuckets({{10, {25, -25, 0, {1, -1}}}}),
                              UserPlacesDetectorOptions());
  const std::vector<Transition> lone =
      ExtractCommuteTransitions(&negative, PLACE_TYPE_HOME, PLACE_TYPE_WORK);
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_EQ(lone[0].percent(), 0);
  EXPECT_TRUE(lone[0].travel_histogram().values().empty());
  // The single count comes from the activity of zero; travel counts without a positive sum are not
  // counted.
  EXPECT_EQ(negative.counters().value(kBadInput), 1);
}

}  // namespace
}  // namespace on_device
}  // namespace brontal
}  // namespace location
