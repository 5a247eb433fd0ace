#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_FEATURE_COMPUTER_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_FEATURE_COMPUTER_H_

#include <array>
#include <cstdint>
#include <vector>

#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "util/task/statusor.h"

namespace location {
namespace brontal {
namespace on_device {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kSlotCount = 8;             // three-hour slots of a day
constexpr int kCandidateInputCount = 39;  // classifier inputs of a candidate

// Calendar arithmetic. Weekdays run from 1 (Monday) to 7 (Sunday); seconds of
// day from 0 to 86400. Results are seconds or counts; they are 64-bit so that
// no stay, however long, overflows on the way.

// Seconds shared by a stay over seconds [a, b] of weekdays p to q and a window
// over seconds [e, f] of weekdays x to y.
util::StatusOr<int64_t> OverlapWithinDay(int64_t a, int64_t b, int p, int q, int64_t e,
                                         int64_t f, int x, int y);

// The same for a stay within one week, from second a of weekday p to second b
// of weekday q, spanning k calendar days.
util::StatusOr<int64_t> OverlapWithinWeek(int64_t a, int64_t b, int p, int q, int64_t k,
                                          int64_t e, int64_t f, int x, int y);

// Seconds of the stay [start, end] (civil seconds of one zone), touching
// `days` calendar days and `weeks` calendar weeks, that fall into the daily
// window [window_start_s, window_end_s] on weekdays first_weekday to
// last_weekday.
util::StatusOr<int64_t> OverlapWithWeeklyWindow(absl::CivilSecond start, absl::CivilSecond end,
                                                int64_t days, int64_t weeks,
                                                int64_t window_start_s, int64_t window_end_s,
                                                int first_weekday, int last_weekday);

// Calendar days of [start, end], both counted.
util::StatusOr<int64_t> DaysBetweenInclusive(absl::CivilDay start, absl::CivilDay end);
// Calendar weeks (Monday to Sunday) that [start, end] touches.
util::StatusOr<int64_t> WeeksBetweenInclusive(absl::CivilDay start, absl::CivilDay end);
// Days of [start, end] that lie after `last`.
util::StatusOr<int64_t> DaysInRangeFrom(absl::CivilDay last, absl::CivilDay start,
                                        absl::CivilDay end);
// base plus the whole weeks from week_start to day.
util::StatusOr<int64_t> AddWeeksBetween(absl::CivilDay week_start, absl::CivilDay day,
                                        int64_t base);
// The last day strictly before `day` whose weekday is `weekday` (1 to 7).
absl::CivilDay PreviousWeekday(absl::CivilDay day, int weekday);
// Unix seconds of Monday 00:00, in `zone`, of the week holding `day`. Fails
// when that time does not fit the stored 32-bit seconds.
util::StatusOr<int32_t> WeekStartSeconds(absl::CivilDay day, const absl::TimeZone& zone);

// Sums of feature records over all clusters, the divisors of the classifier
// inputs. Index meanings: 0 days, 1 inner_duration_s, 2 wifi_s,
// 3 segment_count, 4 visit_days, 5 visits, 6-13 weekday slots, 14-21 weekend
// slots, 22 A1, 23 B1, 24 A0, 25 B0, 26 A0+A1, 27 B0+B1, 28 A1+B1, 29 A0+B0,
// 30 total_s; A0/B0 are weekday/weekend slots 0-1 (00:00-06:00), A1/B1 slots
// 2-7. Sums saturate at the int32 range.
class FeatureTotals {
 public:
  static constexpr int kCount = 31;

  FeatureTotals() { Reset(); }
  void Reset();
  // Slot totals (6 to 29) only count records whose two slot arrays both hold
  // exactly eight entries.
  void Add(const ClusterFeatures& features);
  int32_t operator[](int index) const { return totals_[index]; }

 private:
  std::array<int32_t, kCount> totals_;
};

// The sum of a cluster's weekly records (time buckets are not summed).
ClusterFeatures SumClusterFeatures(const Cluster& cluster);

// A home/work candidate: a copy of its cluster and its classifier inputs.
struct Candidate {
  Cluster cluster;
  std::array<float, kCandidateInputCount> inputs{};
};

// Fills the inputs of every candidate, in list order.
void BuildCandidateInputs(std::vector<Candidate>* candidates, bool extended_features,
                          bool use_weekly_features, const FeatureTotals& totals);

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_FEATURE_COMPUTER_H_
