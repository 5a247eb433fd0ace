/*
 * Checks the calendar and feature arithmetic against values worked out by hand. Overlap cases are
 * tables of stays and windows, with day and week counts derived from the stay by the functions
 * under test. The feature tests build small records, add them into totals or weekly sums, and
 * compare single slots and ratios. Most dates lie in January 2024, which starts on a Monday, so
 * day numbers 1 to 7 are also weekday numbers in the first week.
 */
#include "location/brontal/user_places/on_device/feature_computer.h"

#include <vector>

#include "absl/time/civil_time.h"
#include "gtest/gtest.h"
#include "location/brontal/user_places/on_device/civil_time.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

using absl::CivilDay;
using absl::CivilSecond;

// Seconds in an hour; window bounds in the overlap table are whole hours and are scaled by this.
constexpr int64_t kH = 3600;

// Overlap of the stay [start, end] with a window, as the feature update asks
// for it (days and weeks from the stay's own calendar days).
int64_t Overlap(CivilSecond start, CivilSecond end, int64_t from_h, int64_t to_h, int first_day,
                int last_day) {
  // The values are taken without checking the status, so this helper is for valid stays only; bad
  // arguments are tested by direct calls.
  const int64_t days = DaysBetweenInclusive(CivilDay(start), CivilDay(end)).value();
  const int64_t weeks = WeeksBetweenInclusive(CivilDay(start), CivilDay(end)).value();
  return OverlapWithWeeklyWindow(start, end, days, weeks, from_h * kH, to_h * kH, first_day,
                                 last_day)
      .value();
}

// Covers stays within one day, across two calendar weeks and across three, so each layer of the
// overlap calculation is reached.
TEST(OverlapWithWeeklyWindowTest, StaysAgainstWindows) {
  const CivilSecond monday_8(2024, 1, 1, 8);  // 2024-01-01 is a Monday
  const CivilSecond monday_10(2024, 1, 1, 10);
  const CivilSecond friday_20(2024, 1, 5, 20);
  // In the following week, so the Friday stay crosses a Sunday-to-Monday border. It holds 4 hours
  // of Friday, three whole days and 2 hours of Tuesday, the 3 * 86400 + 6 hours expected below.
  const CivilSecond tuesday_2(2024, 1, 9, 2);
  const CivilSecond sunday_12(2024, 1, 7, 12);
  // Two Mondays after the first week's start. From Sunday noon, the 09:00-21:00 window gives 9
  // hours that Sunday, 7 * 12 in the middle week and 3 on the last Monday; limited to weekends,
  // the last part drops out.
  const CivilSecond next_monday_12(2024, 1, 15, 12);
  struct Case {
    CivilSecond start, end;
    int64_t from_h, to_h;
    int first_day, last_day;
    int64_t expected;
  };
  // The first three rows share one stay: the 09-21 window takes its second hour, 00-09 its first
  // and 21-24 nothing. The last two rows have an empty stay and an empty window, both valid with
  // result 0.
  const Case kCases[] = {
      {monday_8, monday_10, 9, 21, 1, 7, 3600},
      {monday_8, monday_10, 0, 9, 1, 7, 3600},
      {monday_8, monday_10, 21, 24, 1, 7, 0},
      {monday_8, monday_10, 9, 21, 6, 7, 0},
      // Friday evening to Tuesday night: deep night on Saturday, Sunday and
      // Monday; late evening on weekdays on Friday and Monday.
      {friday_20, tuesday_2, 2, 5, 1, 7, 3 * 10800},
      {friday_20, tuesday_2, 21, 24, 1, 5, 2 * 10800},
      {friday_20, tuesday_2, 0, 24, 1, 7, 3 * 86400 + 6 * kH},
      // Three calendar weeks: the middle one counts whole.
      {sunday_12, next_monday_12, 9, 21, 1, 7, 9 * kH + 7 * 12 * kH + 3 * kH},
      {sunday_12, next_monday_12, 9, 21, 6, 7, 9 * kH + 2 * 12 * kH},
      {monday_8, monday_8, 0, 24, 1, 7, 0},
      {monday_8, monday_10, 5, 5, 1, 7, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Overlap(c.start, c.end, c.from_h, c.to_h, c.first_day, c.last_day), c.expected)
        << c.start << " " << c.end << " " << c.from_h << "-" << c.to_h << " days "
        << c.first_day << "-" << c.last_day;
  }
}

// The rows vary a valid call for a two-hour stay on one day in one week. Window bounds are plain
// seconds here; their size hardly matters, because the checks run before any overlap is computed.
TEST(OverlapWithWeeklyWindowTest, RejectsInvalidArguments) {
  const CivilSecond s(2024, 1, 1, 8);
  const CivilSecond e(2024, 1, 1, 10);
  struct Case {
    CivilSecond start, end;
    int64_t days, weeks, from, to;
    int first, last;
  };
  const Case kCases[] = {
      {s, e, 1, 0, 0, 10, 1, 7},  {s, e, 0, 1, 0, 10, 1, 7},  {e, s, 1, 1, 0, 10, 1, 7},
      {s, e, 1, 1, 10, 5, 1, 7},  {s, e, 1, 1, -5, 10, 1, 7}, {s, e, 1, 1, 0, 10, 0, 7},
      {s, e, 1, 1, 0, 10, 8, 8},  {s, e, 1, 1, 0, 10, 5, 4},  {s, e, 1, 1, 0, 10, 1, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_FALSE(
        OverlapWithWeeklyWindow(c.start, c.end, c.days, c.weeks, c.from, c.to, c.first, c.last)
            .ok());
  }
  // The one-day function has its own checks and is called directly: first with seconds running
  // backwards, then with weekdays running backwards.
  EXPECT_FALSE(OverlapWithinDay(10, 5, 1, 1, 0, 10, 1, 7).ok());
  EXPECT_FALSE(OverlapWithinDay(0, 10, 3, 2, 0, 10, 1, 7).ok());
}

TEST(CalendarTest, DayAndWeekCounts) {
  const CivilDay monday(2024, 1, 1);
  const CivilDay wednesday(2024, 1, 3);
  const CivilDay thursday(2024, 1, 4);
  const CivilDay sunday(2024, 1, 7);
  const CivilDay next_monday(2024, 1, 8);

  // Monday is already counted, which leaves Tuesday and Wednesday.
  EXPECT_EQ(DaysInRangeFrom(monday, monday, wednesday).value(), 2);
  EXPECT_EQ(DaysInRangeFrom(monday, thursday, thursday).value(), 1);
  EXPECT_EQ(DaysInRangeFrom(wednesday, monday, wednesday).value(), 0);
  // A last day well before the range must not add the gap: only the three days of the range count.
  EXPECT_EQ(DaysInRangeFrom(monday - 10, monday, wednesday).value(), 3);
  EXPECT_FALSE(DaysInRangeFrom(monday, wednesday, monday).ok());

  // One day apart, yet two calendar weeks are touched.
  EXPECT_EQ(WeeksBetweenInclusive(sunday, next_monday).value(), 2);
  EXPECT_EQ(WeeksBetweenInclusive(monday, sunday).value(), 1);
  EXPECT_EQ(WeeksBetweenInclusive(monday, next_monday + 7).value(), 3);
  EXPECT_FALSE(WeeksBetweenInclusive(sunday, monday).ok());

  EXPECT_EQ(DaysBetweenInclusive(monday, sunday).value(), 7);
  EXPECT_FALSE(DaysBetweenInclusive(sunday, monday).ok());

  // Six days are not a full week, so the base stays 3.
  EXPECT_EQ(AddWeeksBetween(monday, sunday, 3).value(), 3);
  // The day is 21 January, 20 days after the week start: 20 / 7 is 2 whole weeks on top of 6.
  EXPECT_EQ(AddWeeksBetween(monday, next_monday + 13, 6).value(), 8);
  EXPECT_FALSE(AddWeeksBetween(next_monday, monday, 0).ok());
  // One week on top of -2 is -1, and a negative result is refused.
  EXPECT_FALSE(AddWeeksBetween(monday, next_monday, -2).ok());

  // Strictly before: asking for a Monday on a Monday goes back a full week.
  EXPECT_EQ(PreviousWeekday(monday, 1), monday - 7);
  EXPECT_EQ(PreviousWeekday(thursday, 1), monday);
  EXPECT_EQ(PreviousWeekday(thursday, 7), CivilDay(2023, 12, 31));
}

TEST(CalendarTest, WeekStartSecondsInTheZone) {
  // Wednesday 2024-01-03 one hour east of UTC: Monday 00:00 local is
  // Sunday 23:00 UTC.
  EXPECT_EQ(WeekStartSeconds(CivilDay(2024, 1, 3), FixedZoneForOffset(3600)).value(),
            1704067200 - 3600);
  // A Monday maps to its own midnight, not to that of the week before.
  EXPECT_EQ(WeekStartSeconds(CivilDay(2024, 1, 1), FixedZoneForOffset(0)).value(), 1704067200);
  // The Monday before 1901-12-14 lies before the first 32-bit second.
  EXPECT_FALSE(WeekStartSeconds(CivilDay(1901, 12, 14), FixedZoneForOffset(0)).ok());
}

// Derives the day, night and deep-night seconds from the total as a quarter, a half and an eighth,
// in integer division. Wi-Fi and inner duration stay unset, which the summing test relies on.
ClusterFeatures Record(int32_t total_s, int32_t days, std::vector<int32_t> weekday,
                       std::vector<int32_t> weekend) {
  ClusterFeatures f;
  f.set_total_s(total_s);
  f.set_days(days);
  f.set_day_s(total_s / 4);
  f.set_night_s(total_s / 2);
  f.set_deep_night_s(total_s / 8);
  f.set_segment_count(4);
  f.set_visit_days(6);
  f.set_visits(2);
  for (int32_t v : weekday) f.add_weekday_slot_s(v);
  for (int32_t v : weekend) f.add_weekend_slot_s(v);
  return f;
}

TEST(FeatureTotalsTest, SlotTotalsOnlyFromEightSlotRecords) {
  FeatureTotals totals;
  totals.Add(Record(1000, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {10, 20, 30, 40, 50, 60, 70, 80}));
  // Only two weekday slots and no weekend slots: the record counts in days, segments and seconds
  // but in no slot total.
  totals.Add(Record(500, 1, {100, 100}, {}));
  EXPECT_EQ(totals[0], 3);
  EXPECT_EQ(totals[3], 8);
  // Would be 101 if the short record were let in.
  EXPECT_EQ(totals[6], 1);
  EXPECT_EQ(totals[21], 80);
  // Slots 2 to 7 of the first record: 3 + 4 + 5 + 6 + 7 + 8.
  EXPECT_EQ(totals[22], 33);   // A1
  EXPECT_EQ(totals[23], 330);  // B1
  EXPECT_EQ(totals[24], 3);    // A0
  EXPECT_EQ(totals[25], 30);   // B0
  EXPECT_EQ(totals[28], 363);
  // A0 + B0 is 3 + 30; that it equals A1 above is chance.
  EXPECT_EQ(totals[29], 33);
  EXPECT_EQ(totals[30], 1500);
  totals.Reset();
  EXPECT_EQ(totals[30], 0);
}

// The two filled weeks have array lengths 8 and 2, then 3 and 9, so each has one array longer than
// the other.
TEST(SumClusterFeaturesTest, SumsTheRingAndReadsShortSlotArraysAsZeros) {
  Cluster cluster;
  *cluster.add_weekly_features() = Record(100, 1, {1, 1, 1, 1, 1, 1, 1, 1}, {2, 2});
  *cluster.add_weekly_features() = Record(200, 2, {5, 5, 5}, {7, 7, 7, 7, 7, 7, 7, 7, 7});
  cluster.add_weekly_features();  // an empty week
  const ClusterFeatures sum = SumClusterFeatures(cluster);
  EXPECT_EQ(sum.total_s(), 300);
  EXPECT_EQ(sum.days(), 3);
  // No record sets Wi-Fi seconds, but the sum must still carry the field, with value 0.
  EXPECT_TRUE(sum.has_wifi_s());
  EXPECT_EQ(sum.wifi_s(), 0);
  ASSERT_EQ(sum.weekday_slot_s_size(), 8);
  ASSERT_EQ(sum.weekend_slot_s_size(), 8);
  EXPECT_EQ(sum.weekday_slot_s(0), 6);
  // The second week has no weekday slot 7, so only the first week's 1 remains.
  EXPECT_EQ(sum.weekday_slot_s(7), 1);
  EXPECT_EQ(sum.weekend_slot_s(0), 9);
  // The first week's weekend array ends before slot 2, so the 7 comes from the second week alone.
  EXPECT_EQ(sum.weekend_slot_s(2), 7);
  // The second week holds a 7 here, but it has only three weekday slots and its weekend slots are
  // read no further than that.
  EXPECT_EQ(sum.weekend_slot_s(3), 0);
}

// Home comes first in the list and work second. Work has no weekend array, so the slot totals hold
// home's values alone, while the plain counts include both.
TEST(BuildCandidateInputsTest, RatiosAgainstTotals) {
  const ClusterFeatures home = Record(8000, 6, {800, 800, 400, 0, 0, 400, 400, 800},
                                      {500, 500, 500, 500, 500, 500, 500, 500});
  const ClusterFeatures work = Record(2000, 4, {0, 0, 0, 500, 500, 0, 0, 0}, {});
  FeatureTotals totals;
  totals.Add(home);
  totals.Add(work);
  std::vector<Candidate> candidates(2);
  *candidates[0].cluster.mutable_features() = home;
  *candidates[1].cluster.mutable_features() = work;

  BuildCandidateInputs(&candidates, /*extended_features=*/true, /*use_weekly_features=*/false,
                       totals);
  const auto& x = candidates[0].inputs;
  // Six days out of 6 + 4 over both records.
  EXPECT_FLOAT_EQ(x[0], 6.0f / 10.0f);
  EXPECT_FLOAT_EQ(x[1], 0.25f);
  EXPECT_FLOAT_EQ(x[2], 0.5f);
  EXPECT_FLOAT_EQ(x[3], 0.5f);
  EXPECT_FLOAT_EQ(x[4], 8000.0f / (4 * 57600.0f));
  EXPECT_FLOAT_EQ(x[5], 6.0f / 14.0f);
  EXPECT_FLOAT_EQ(x[6], 1.0f);  // only home has eight-slot arrays
  EXPECT_FLOAT_EQ(x[22], 1.0f);
  EXPECT_FLOAT_EQ(x[30], 0.125f);
  // 8000 of 10000 seconds over both records.
  EXPECT_FLOAT_EQ(x[31], 0.8f);
  // Home's slots 2 to 7 add up to 2000 on weekdays and 3000 on weekends, divided by its own total.
  EXPECT_FLOAT_EQ(x[32], (2000.0f + 3000.0f) / 8000.0f);
  EXPECT_FLOAT_EQ(x[33], (1600.0f + 1000.0f) / 8000.0f);
  // Home has nothing in weekday slots 3 and 4.
  EXPECT_FLOAT_EQ(x[36], 0.0f);
  EXPECT_FLOAT_EQ(x[37], 0.2f);
  EXPECT_FLOAT_EQ(x[38], 0.4f);

  // A weekend array that is missing reads as zeros.
  const auto& y = candidates[1].inputs;
  EXPECT_FLOAT_EQ(y[9], 0.0f);  // weekday slot 3 over a zero slot total
  EXPECT_FLOAT_EQ(y[14], 0.0f);
  // Divides by work's own 2000 seconds, so its 500 + 500 counts even though the slot totals skip
  // this record.
  EXPECT_FLOAT_EQ(y[36], 0.5f);
  EXPECT_FLOAT_EQ(y[37], 0.4f);

  // Reuses the filled candidates on purpose: inputs 0 and 37 held values from the first call and
  // must be back at 0, while input 2 is computed again.
  BuildCandidateInputs(&candidates, /*extended_features=*/false, false, totals);
  EXPECT_FLOAT_EQ(candidates[0].inputs[2], 0.5f);
  EXPECT_FLOAT_EQ(candidates[0].inputs[0], 0.0f);
  EXPECT_FLOAT_EQ(candidates[0].inputs[37], 0.0f);
}

}  // namespace
}  // namespace on_device
}  // namespace brontal
}  // namespace location
