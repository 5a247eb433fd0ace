/*
 * Turns the departure counts of one place's weekly buckets into commute transitions. The counts
 * are totalled first, because a small total ends the work and the peak threshold is a share of it.
 * A loop then finds a peak, widens it to a run and turns the run's sums into percentages. The end
 * of each run feeds the next search, so runs come out in bucket order and share no bucket.
 */
#include "location/brontal/user_places/on_device/commute_transitions.h"

#include <utility>

#include "location/brontal/user_places/on_device/clustering.h"
#include "location/brontal/user_places/on_device/saturating.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

// Share of all departures that a peak must reach, rounded down: a total of 41 gives 246 / 100 = 2,
// so a bucket of 1 is no peak.
constexpr int kPeakSharePercent = 6;

void SetHistogramFrame(int first_bucket, int32_t bucket_minutes,
                       quality::destination::TimeHistogram* histogram) {
  histogram->set_type(quality::destination::TimeHistogram::TYPE_PERCENTAGES);
  histogram->set_start_minute(SaturateToInt32(int64_t{first_bucket} * bucket_minutes));
  histogram->set_bucket_minutes(bucket_minutes);
}

}  // namespace

// The two comparisons differ so that a plateau gives one peak, at its last bucket: in 20, 20 the
// first is not above its successor.
int DepartureRuns::FindNextPeak(int after, int64_t threshold) const {
  for (int j = after + 1; j < Size(); ++j) {
    const int64_t v = At(j);
    if (v >= threshold && v >= At(j - 1) && v > At(j + 1)) return j;
  }
  return -1;
}

// Going back stops at an empty bucket. The `previous_end` limit matters after a peak in bucket 0:
// with 12, 5, 8 the peak in bucket 2 reaches back to 1, not 0.
int DepartureRuns::RunStart(int peak, int previous_end) const {
  int i = peak;
  while (i > 0 && i != previous_end + 1 && At(i - 1) > 0) --i;
  return i;
}

int DepartureRuns::RunEnd(int peak) const {
  // A peak in bucket 0 is a run of its own, even when bucket 1 has departures.
  if (peak == 0) return 0;
  int i = peak;
  while (i < Size() - 1 && At(i + 1) > 0) ++i;
  return i;
}

std::vector<Transition> ExtractCommuteTransitions(UserPlacesDetector* detector, int from_type,
                                                  int to_type) {
  std::vector<Transition> transitions;
  if (from_type == to_type || from_type == PLACE_TYPE_NONE || to_type == PLACE_TYPE_NONE) {
    detector->mutable_counters()->Increment(kBadInput);
    return transitions;
  }
  DetectorState* state = detector->mutable_state();
  const Cluster* cluster = ClusterForPlaceType(from_type, state);
  if (cluster == nullptr) return transitions;
  const auto& buckets = cluster->features().time_buckets();
  const int n = buckets.size();

  // Sums saturate at the int32 range, as every stored count does, which
  // keeps the percentages below free of overflow.
  std::vector<int64_t> departures(n);
  int32_t total = 0;
  for (int j = 0; j < n; ++j) {
    departures[j] = buckets.Get(j).commute_departures();
    total = SaturatingAdd(total, departures[j]);
  }
  if (total < detector->options().min_commute_count) return transitions;
  const int64_t threshold = int64_t{total} * kPeakSharePercent / 100;
  const DepartureRuns runs(std::move(departures));
  const int32_t bucket_minutes = state->bucket_minutes();

  int previous_end = -1;
  for (int p = runs.FindNextPeak(-1, threshold); p >= 0;
       p = runs.FindNextPeak(previous_end, threshold)) {
    const int s = runs.RunStart(p, previous_end);
    const int e = runs.RunEnd(p);
    int32_t d = 0;
    int32_t presence = 0;
    int32_t other = 0;
    std::vector<int32_t> travel;
    for (int j = s; j <= e; ++j) {
      const TimeBucketClusterStats& bucket = buckets.Get(j);
      d = SaturatingAdd(d, bucket.commute_departures());
      presence = SaturatingAdd(presence, bucket.presence_count());
      other = SaturatingAdd(other, bucket.other_departures());
      // Travel lists may differ in length, so the sum grows to the longest: {2, 2} and {0, 4, 4}
      // give {2, 6, 4}.
      if (travel.size() < static_cast<size_t>(bucket.travel_buckets_size())) {
        travel.resize(bucket.travel_buckets_size(), 0);
      }
      for (int k = 0; k < bucket.travel_buckets_size(); ++k) {
        travel[k] = SaturatingAdd(travel[k], bucket.travel_buckets(k));
      }
    }

    Transition& transition = transitions.emplace_back();
    transition.set_from_type(static_cast<PlaceType>(from_type));
    transition.set_to_type(static_cast<PlaceType>(to_type));
    // Every bucket of a run has departures and its peak at least one, so d
    // is positive; a stored state with negative counts may still leave no
    // activity to divide by.
    const int64_t activity = int64_t{presence} + other + d;
    if (activity > 0) {
      transition.set_percent(SaturateToInt32(int64_t{d} * 100 / activity));
    } else {
      transition.set_percent(0);
      detector->mutable_counters()->Increment(kBadInput);
    }
    quality::destination::TimeHistogram* peak = transition.mutable_peak_histogram();
    SetHistogramFrame(s, bucket_minutes, peak);
    for (int j = s; j <= e; ++j) {
      // Each share rounds down, so they may sum to less than 100: 5 and 8 of 13 give 38 and 61.
      peak->add_values(SaturateToInt32(buckets.Get(j).commute_departures() * int64_t{100} / d));
    }
    quality::destination::TimeHistogram* travel_histogram = transition.mutable_travel_histogram();
    SetHistogramFrame(s, bucket_minutes, travel_histogram);
    int32_t travel_total = 0;
    for (int32_t w : travel) travel_total = SaturatingAdd(travel_total, w);
    // Only a stored state can hold travel counts that sum to nothing; they
    // give no percentages.
    if (travel_total > 0) {
      for (int32_t w : travel) {
        travel_histogram->add_values(SaturateToInt32(int64_t{w} * 100 / travel_total));
      }
    }
    // Searching on from the end of the run means a second peak inside it adds no transition.
    previous_end = e;
  }
  return transitions;
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location
