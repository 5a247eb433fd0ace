/*
 * Checks home and work classification from the scoring functions up to the detector. The first
 * tests call PlaceConfidence and ClassifyWithLinearModel directly; later ones build a state from
 * hand-made stay records, run ClassifyCandidates and inspect the places, cluster indices, types
 * and counters left in it. The commute tests classify the same state repeatedly, because bucket
 * handling depends on what the previous run stored. The last test goes through UserPlacesDetector
 * to cover the map lookup.
 */
#include "location/brontal/user_places/on_device/place_classifier.h"

#include <cmath>
#include <limits>
#include <vector>

#include "gtest/gtest.h"
#include "location/brontal/user_places/on_device/user_places_detector.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

constexpr int32_t kLat = 473700000;

// Sets all four fields that a usable record needs, so even a zero counts as present. Deep-night
// time stays unset.
ClusterFeatures Stay(int32_t total_s, int32_t days, int32_t day_s, int32_t night_s) {
  ClusterFeatures f;
  f.set_total_s(total_s);
  f.set_days(days);
  f.set_day_s(day_s);
  f.set_night_s(night_s);
  return f;
}

// A valid state whose clusters carry the given feature records, each at
// its own location.
DetectorState StateWith(const std::vector<ClusterFeatures>& features) {
  DetectorState state;
  state.set_version(2);
  state.set_bucket_minutes(60);
  for (size_t i = 0; i < features.size(); ++i) {
    Cluster* cluster = state.add_clusters();
    // Must equal the position in the list, because classification uses the stored index to find
    // the cluster again.
    cluster->set_index(static_cast<int32_t>(i));
    // Steps of 0.01 degree let a test tell from a place's latitude which cluster it came from.
    cluster->mutable_location()->set_latitude_e7(kLat + static_cast<int32_t>(i) * 100000);
    cluster->mutable_location()->set_marker(1);
    // Start and end differ per cluster as well: cluster 1 runs from 1000 to 5001.
    cluster->mutable_state()->set_first_start_s(1000 * static_cast<int32_t>(i));
    cluster->mutable_state()->set_last_end_s(5000 + static_cast<int32_t>(i));
    *cluster->mutable_features() = features[i];
  }
  return state;
}

// Candidates with total stay 100000 s over 5 days and these night shares.
constexpr int32_t kTotal = 100000;

// The two extreme cases trace as follows. With everything at the maximum, a and b cap at 80 and
// the negative day share adds 0, giving 80. With the lowest possible days, the base is about minus
// ten billion, so even e = 20 ends at 0.
TEST(PlaceConfidenceTest, ScoresFromDaysHoursAndShares) {
  struct Case {
    ClusterFeatures features;
    int kind;
    int expected;
  } cases[] = {
      // 30 days, 200 h, night share 0.7: 80 + 80, and e = 22 clamped to 20.
      {Stay(720000, 30, 0, 504000), kConfidenceHome, 100},
      // 2 days, 12 h, day share 0.75: a = 30, b = 24, base 27, e = 10.
      {Stay(43200, 2, 32400, 0), kConfidenceWork, 37},
      // A night share below 0.33 adds nothing.
      {Stay(43200, 2, 0, 3600), kConfidenceHome, 27},
      // An unknown kind adds nothing either.
      {Stay(43200, 2, 43200, 43200), 7, 27},
      // Values no detector writes clamp instead of overflowing.
      {Stay(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()),
       kConfidenceWork, 80},
      {Stay(1, std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max()),
       kConfidenceHome, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.features.DebugString());
    util::StatusOr<int> confidence = PlaceConfidence(c.features, c.kind);
    ASSERT_TRUE(confidence.ok());
    EXPECT_EQ(confidence.value(), c.expected);
  }
  // A total of 0 is the one input that gives an error instead of a score.
  EXPECT_EQ(PlaceConfidence(Stay(0, 5, 0, 0), kConfidenceHome).status().code(),
            util::error::INVALID_ARGUMENT);
}

TEST(LinearModelTest, ClassesAndSoftmaxProbability) {
  std::array<float, kCandidateInputCount> x{};
  // Only the biases: work wins with exp(b1) / sum exp(b).
  LinearModelResult result = ClassifyWithLinearModel(x);
  EXPECT_EQ(result.place_class, kClassWork);
  // The expected value is computed without subtracting the maximum first, which gives the same
  // ratio, about 0.436.
  const double e0 = std::exp(-0.58133197), e1 = std::exp(0.36981988), e2 = std::exp(0.27255315);
  EXPECT_NEAR(result.probability, e1 / (e0 + e1 + e2), 1e-6);

  // For input 37 alone the scores are about -1.26 for home, -0.91 for work and 2.07 for neither.
  // Input 30 alone leaves just the biases, so work wins as it does with no input.
  struct Case {
    std::vector<int> ones;  // inputs set to 1
    int expected;
  } cases[] = {
      {{28, 29, 31}, kClassHome},           // most of all stay, day and night
      {{0, 7, 8, 9, 10, 11, 13}, kClassWork},  // weekday office hours
      {{37}, kClassNeither},                // a late, small candidate
      {{30}, kClassWork},                   // input 30 carries no weight
  };
  for (const Case& c : cases) {
    // The array is shared between cases, so ones from the previous case must be wiped first.
    x.fill(0.0f);
    for (int i : c.ones) x[i] = 1.0f;
    EXPECT_EQ(ClassifyWithLinearModel(x).place_class, c.expected) << c.ones.front();
  }
  // A NaN input leaves no class above the others: neither.
  x.fill(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(ClassifyWithLinearModel(x).place_class, kClassNeither);
}

// The night shares are 0.412, 0.41, 1 and 0, so the default threshold must lie above 0.41 and at
// most at 0.412. A share of 0 still becomes work, as this heuristic has no third class.
TEST(ClassifyCandidatesTest, FirstHeuristicSplitsAtTheNightShareThreshold) {
  struct Case {
    int32_t night_s;
    bool home;
  } cases[] = {{41200, true}, {41000, false}, {100000, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.night_s);
    DetectorState state = StateWith({Stay(kTotal, 5, 0, c.night_s)});
    LogCounters counters;
    ClassifyCandidates(UserPlacesDetectorOptions(), &state, &counters);
    EXPECT_EQ(state.home_places_size(), c.home ? 1 : 0);
    EXPECT_EQ(state.work_places_size(), c.home ? 0 : 1);
    EXPECT_EQ(state.clusters(0).place_type(), c.home ? PLACE_TYPE_HOME : PLACE_TYPE_WORK);
    EXPECT_EQ(c.home ? state.home_cluster_index() : state.work_cluster_index(), 0);
    EXPECT_FALSE(c.home ? state.has_work_cluster_index() : state.has_home_cluster_index());
  }
}

TEST(ClassifyCandidatesTest, SecondHeuristicUsesTheDeepNightShare) {
  ClusterFeatures deep = Stay(kTotal, 5, 0, 0);
  deep.set_deep_night_s(10000);  // share 0.1: home
  // One second less stay ranks this cluster second. By plain night share the outcome would be
  // reversed: the first cluster has 0 and would be work, this one has 1 and would be home.
  ClusterFeatures shallow = Stay(kTotal - 1, 5, 0, kTotal - 1);
  shallow.set_deep_night_s(9000);  // night share high, deep-night share 0.09: work
  DetectorState state = StateWith({deep, shallow});
  UserPlacesDetectorOptions options;
  options.compute_hw_v2_features = true;
  options.use_hw_v2_heuristics = true;
  LogCounters counters;
  ClassifyCandidates(options, &state, &counters);
  EXPECT_EQ(state.home_cluster_index(), 0);
  EXPECT_EQ(state.work_cluster_index(), 1);
}

TEST(ClassifyCandidatesTest, TheLargestCandidateOfAClassWinsAndPlacesAreWritten) {
  // Clusters 2 and 3 fall to the minimums, and the rest rank 1, 4, 0. Cluster 1 has a night share
  // of 0.75 and takes home, cluster 4 has 0.0125 and takes work, and the loop stops before cluster
  // 0.
  DetectorState state = StateWith({
      Stay(50000, 4, 0, 40000),         // home-like, smaller
      Stay(200000, 9, 0, 150000),       // home-like, largest
      Stay(30000, 9, 0, 30000),         // too little stay
      Stay(90000, 2, 80000, 0),         // too few days
      Stay(80000, 6, 70000, 1000),      // work
  });
  state.mutable_clusters(0)->mutable_features()->add_time_buckets();
  LogCounters counters;
  ClassifyCandidates(UserPlacesDetectorOptions(), &state, &counters);

  EXPECT_EQ(state.home_cluster_index(), 1);
  // Cluster 3 has more stay than cluster 4 and looks like work, so this also shows that the
  // minimum of days is applied.
  EXPECT_EQ(state.work_cluster_index(), 4);
  EXPECT_EQ(state.clusters(0).place_type(), PLACE_TYPE_NONE);
  ASSERT_EQ(state.home_places_size(), 1);
  const Place& home = state.home_places(0);
  EXPECT_EQ(home.location().latitude_e7(), kLat + 100000);
  // 9 days cap a at 80, and 55.6 hours give 111 points, which cap b at 80. The base is 80 and the
  // night share of 0.75 adds the full 20.
  EXPECT_EQ(home.confidence(), 100);  // a = 80, b = 55, base 67, e = 20: capped
  ASSERT_EQ(home.intervals_size(), 1);
  EXPECT_EQ(home.intervals(0).start_s(), 1000);
  EXPECT_EQ(home.intervals(0).end_s(), 5001);
  EXPECT_EQ(home.metadata().days(), 9);
  ASSERT_EQ(state.work_places_size(), 1);
  EXPECT_EQ(state.work_places(0).metadata().days(), 6);
  // Clusters dropped for too little stay or too few days are not problems, so nothing is counted.
  EXPECT_EQ(counters.value(kBadInput), 0);
}

TEST(ClassifyCandidatesTest, WithoutCandidatesPlacesGoAndIndicesStay) {
  DetectorState state = StateWith({Stay(100, 1, 0, 0), Stay(100, 1, 0, 0)});
  state.set_home_cluster_index(0);
  state.mutable_clusters(0)->set_place_type(PLACE_TYPE_HOME);
  state.add_home_places()->set_confidence(50);
  state.add_work_places()->set_confidence(50);
  // Only this cluster is counted; cluster 0 has a complete record and is dropped silently for its
  // 100 s.
  state.mutable_clusters(1)->clear_features();  // unusable: counted
  LogCounters counters;
  ClassifyCandidates(UserPlacesDetectorOptions(), &state, &counters);
  EXPECT_EQ(state.home_places_size(), 0);
  EXPECT_EQ(state.work_places_size(), 0);
  // The index and type change only when a new cluster is chosen, so the earlier home cluster is
  // still remembered although its place is gone.
  EXPECT_EQ(state.home_cluster_index(), 0);
  EXPECT_EQ(state.clusters(0).place_type(), PLACE_TYPE_HOME);
  EXPECT_EQ(counters.value(kBadInput), 1);
}

TEST(ClassifyCandidatesTest, WeeklyRecordsAreSummedAndAFailedScoreLeavesAnEmptyPlace) {
  DetectorState state = StateWith({ClusterFeatures()});
  Cluster* cluster = state.mutable_clusters(0);
  // Only the first two records carry stay, 60000 s together, but all eight carry 2 days, which
  // makes the 16 days expected below.
  for (int w = 0; w < 8; ++w) *cluster->add_weekly_features() = Stay(w < 2 ? 30000 : 0, 2, 0, 0);
  UserPlacesDetectorOptions options;
  options.use_weekly_features = true;
  LogCounters counters;
  ClassifyCandidates(options, &state, &counters);
  ASSERT_EQ(state.work_places_size(), 1);  // 60000 s over 4 days, no night
  EXPECT_EQ(state.work_places(0).metadata().days(), 16);

  // A minimum of 0 lets an empty cluster through, whose score fails.
  options.use_weekly_features = false;
  // With the default minimums the empty cluster would be dropped silently, before the check for a
  // total of 0.
  options.min_total_seconds = 0;
  options.min_days = 0;
  DetectorState empty = StateWith({Stay(0, 0, 0, 0)});
  ClassifyCandidates(options, &empty, &counters);
  // The same counters serve both runs. The weekly run adds nothing; in the second, BuildCandidates
  // counts the cluster for its total of 0 and drops it, so no place is added.
  EXPECT_EQ(counters.value(kBadInput), 1);
  EXPECT_EQ(empty.home_places_size() + empty.work_places_size(), 0);
}

// Clusters 0 and 2 look like home, 1 and 3 like work, and in each pair the first has the longer
// stay, so a first Classify picks 0 and 1. State, options and counters persist between calls,
// which lets a test change one thing and classify again.
class CommuteBucketsTest : public testing::Test {
 protected:
  void SetUp() override {
    state_ = StateWith({Stay(200000, 9, 0, 150000), Stay(80000, 6, 70000, 1000),
                        Stay(150000, 8, 0, 140000), Stay(60000, 5, 55000, 0)});
  }
  void Classify() { ClassifyCandidates(options_, &state_, &counters_); }
  int Buckets(int i) const { return state_.clusters(i).features().time_buckets_size(); }

  DetectorState state_;
  UserPlacesDetectorOptions options_;
  LogCounters counters_;
};

TEST_F(CommuteBucketsTest, BucketsExistOnlyWhileBothPlacesStayAndStatsAreOn) {
  options_.hw_commute_stats_enabled = true;
  Classify();
  // A week of 60-minute buckets is 7 * 24 = 168. Both sets are created once work completes the
  // pair.
  EXPECT_EQ(Buckets(0), 168);
  EXPECT_EQ(Buckets(1), 168);
  // A marked bucket shows whether the next run keeps the buckets or builds them anew.
  state_.mutable_clusters(0)->mutable_features()->mutable_time_buckets(3)->set_presence_count(7);

  Classify();  // same places: the buckets keep their counts
  EXPECT_EQ(state_.clusters(0).features().time_buckets(3).presence_count(), 7);

  options_.hw_commute_stats_enabled = false;
  // Setting the same home index again goes through RefreshCommuteBuckets, which clears both
  // clusters at once.
  Classify();  // same places, statistics off: buckets go
  EXPECT_EQ(Buckets(0), 0);
  EXPECT_EQ(Buckets(1), 0);
  EXPECT_EQ(counters_.value(kBadInput), 0);
}

TEST_F(CommuteBucketsTest, ANewHomeDropsTheBucketsOfBothPlaces) {
  options_.hw_commute_stats_enabled = true;
  Classify();
  state_.mutable_clusters(0)->mutable_features()->mutable_time_buckets(3)->set_presence_count(7);
  // Cluster 2 outgrows cluster 0 as a home.
  state_.mutable_clusters(2)->mutable_features()->set_total_s(300000);
  // Cluster 2 now ranks first, and its night share, 140000 of 300000 or 0.467, is still above the
  // threshold. Cluster 0 also looks like home but comes second, so it gets no place.
  Classify();
  EXPECT_EQ(state_.home_cluster_index(), 2);
  EXPECT_EQ(state_.clusters(0).place_type(), PLACE_TYPE_NONE);
  EXPECT_EQ(state_.clusters(2).place_type(), PLACE_TYPE_HOME);
  // Cluster 0 lost its buckets when it was released, and nothing recreates them because it is no
  // longer home or work.
  EXPECT_EQ(Buckets(0), 0);
  EXPECT_EQ(Buckets(2), 168);
  EXPECT_EQ(state_.clusters(1).features().time_buckets(3).presence_count(), 0);  // started again
}

TEST_F(CommuteBucketsTest, SwappedPlacesKeepBothTypes) {
  Classify();
  ASSERT_EQ(state_.home_cluster_index(), 0);
  ASSERT_EQ(state_.work_cluster_index(), 1);
  // The old work place now looks like home, the old home like work.
  *state_.mutable_clusters(0)->mutable_features() = Stay(300000, 9, 250000, 0);
  *state_.mutable_clusters(1)->mutable_features() = Stay(400000, 9, 0, 300000);
  // Cluster 1 ranks first and becomes home while the work index still points to it. When work then
  // moves to cluster 0, cluster 1 is the old work cluster but is typed home, so its type must not
  // be cleared.
  Classify();
  EXPECT_EQ(state_.home_cluster_index(), 1);
  EXPECT_EQ(state_.work_cluster_index(), 0);
  EXPECT_EQ(state_.clusters(1).place_type(), PLACE_TYPE_HOME);
  EXPECT_EQ(state_.clusters(0).place_type(), PLACE_TYPE_WORK);
  // Loading the state into a detector checks it as a whole; a count in kStateRejected would mean
  // that the swap left it inconsistent.
  UserPlacesDetector reloaded(state_, options_);
  EXPECT_EQ(reloaded.counters().value(kStateRejected), 0);
}

TEST(ClassifyPlacesTest, OffersTheNewPlacesToTheLookupAndCopiesIdAndText) {
  UserPlacesDetector detector(StateWith({Stay(200000, 9, 0, 150000), Stay(80000, 6, 70000, 0)}),
                              UserPlacesDetectorOptions());
  std::vector<int32_t> asked;
  // Records each location it is asked about, so the test can check the order and number of
  // lookups.
  detector.ClassifyPlaces([&asked](const Location& location) {
    asked.push_back(location.latitude_e7());
    Feature feature;
    feature.mutable_id()->set_id_a(11);
    feature.mutable_id()->set_id_b(12);
    feature.set_text5("Main Street");
    // This and the location are filled in only to show below that they are not copied.
    feature.set_bytes4("not copied");
    feature.mutable_location()->set_latitude_e7(1);
    return feature;
  });
  // Home is looked up before work, each exactly once.
  EXPECT_EQ(asked, (std::vector<int32_t>{kLat, kLat + 100000}));
  ASSERT_NE(detector.LatestHome(), nullptr);
  const Feature& feature = detector.LatestHome()->feature();
  EXPECT_EQ(feature.id().id_a(), 11u);
  EXPECT_EQ(feature.id().id_b(), 12u);
  EXPECT_EQ(feature.text5(), "Main Street");
  EXPECT_FALSE(feature.has_bytes4());
  EXPECT_FALSE(feature.has_location());

  // An empty looked-up feature leaves the place without one.
  detector.ClassifyPlaces([](const Location&) { return Feature(); });
  EXPECT_FALSE(detector.LatestWork()->has_feature());
}

}  // namespace
}  // namespace on_device
}  // namespace brontal
}  // namespace location
