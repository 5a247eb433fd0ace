/*
 * Measures how long stays overlap daily windows, counts calendar days and weeks, and turns feature
 * records into classifier inputs. An overlap is split in layers: a long stay into first week, full
 * weeks and last week, a week into first day, whole days and last day, and a single day by
 * intersecting two intervals. For the inputs, totals are gathered over the records first and each
 * candidate's own numbers are then divided by them, so the totals must be complete before the
 * inputs are built. Calendar functions report bad arguments as a status, while feature sums
 * saturate and zero divisors give 0.
 */
#include "location/brontal/user_places/on_device/feature_computer.h"

#include <algorithm>

#include "location/brontal/user_places/on_device/civil_time.h"
#include "location/brontal/user_places/on_device/saturating.h"
#include "util/task/canonical_errors.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

util::Status BadArgument() { return util::InvalidArgumentStatus(""); }

// A Monday is returned as it is, because PreviousWeekday looks strictly before the day and would
// land a week too early.
absl::CivilDay MondayOfWeek(absl::CivilDay day) {
  return WeekdayNumber(day) == 1 ? day : PreviousWeekday(day, 1);
}

// Slot k of a stored slot array; slots missing from a short array count as 0.
int64_t SlotAt(const google::protobuf::RepeatedField<int32_t>& slots, int k) {
  return k < slots.size() ? slots.Get(k) : 0;
}

// num / den in single precision, 0 for a zero divisor.
float Ratio(int64_t num, int64_t den) {
  if (den == 0) return 0.0f;
  return static_cast<float>(num) / static_cast<float>(den);
}

// min(1, num / den) in double precision, 0 for a zero divisor.
float CappedRatio(double num, double den) {
  if (den == 0.0) return 0.0f;
  return static_cast<float>(std::min(1.0, num / den));
}

// The fields are 64-bit because up to six 32-bit slots are added into one.
struct SlotSums {
  int64_t a0 = 0;  // weekday slots 0-1 (00:00-06:00)
  int64_t a1 = 0;  // weekday slots 2-7 (06:00-24:00)
  int64_t b0 = 0;  // weekend slots 0-1
  int64_t b1 = 0;  // weekend slots 2-7
};

// Reads exactly eight slots: missing ones count as 0 and extra ones are ignored. Weekday slots 1
// to 8 give a0 = 3 and a1 = 33.
SlotSums SumSlots(const ClusterFeatures& f) {
  SlotSums sums;
  for (int k = 0; k < kSlotCount; ++k) {
    (k < 2 ? sums.a0 : sums.a1) += SlotAt(f.weekday_slot_s(), k);
    (k < 2 ? sums.b0 : sums.b1) += SlotAt(f.weekend_slot_s(), k);
  }
  return sums;
}

// Leaves the slot arrays to the caller. Each setter also marks its field present, even when the
// sum is 0.
void AddScalarCounts(const ClusterFeatures& from, ClusterFeatures* to) {
  to->set_total_s(SaturatingAdd(to->total_s(), from.total_s()));
  to->set_days(SaturatingAdd(to->days(), from.days()));
  to->set_day_s(SaturatingAdd(to->day_s(), from.day_s()));
  to->set_night_s(SaturatingAdd(to->night_s(), from.night_s()));
  to->set_inner_duration_s(SaturatingAdd(to->inner_duration_s(), from.inner_duration_s()));
  to->set_wifi_s(SaturatingAdd(to->wifi_s(), from.wifi_s()));
  to->set_segment_count(SaturatingAdd(to->segment_count(), from.segment_count()));
  to->set_visit_days(SaturatingAdd(to->visit_days(), from.visit_days()));
  to->set_visits(SaturatingAdd(to->visits(), from.visits()));
  to->set_deep_night_s(SaturatingAdd(to->deep_night_s(), from.deep_night_s()));
}

}  // namespace

// Returns one day's intersection and does not multiply by the number of shared weekdays, so the
// callers here pass a single day at a time. A stay 08:00-10:00 against a window 09:00-21:00 gives
// 36000 - 32400 = 3600.
util::StatusOr<int64_t> OverlapWithinDay(int64_t a, int64_t b, int p, int q, int64_t e,
                                         int64_t f, int x, int y) {
  if (b < a || q < p || f < e || y < x) return BadArgument();
  if (y < p || q < x) return int64_t{0};
  // Intervals that are apart or only touch end here; otherwise the difference below could be
  // negative.
  if (a >= f || e >= b) return int64_t{0};
  return std::min(f, b) - std::max(a, e);
}

// Adds the first day up to midnight, the last day from midnight and the whole days between. Friday
// 20:00 to Sunday 24:00 against 02:00-05:00 on all days gives 0 + 10800 + one whole Saturday of
// 10800.
util::StatusOr<int64_t> OverlapWithinWeek(int64_t a, int64_t b, int p, int q, int64_t k,
                                          int64_t e, int64_t f, int x, int y) {
  // A one-day stay must leave here: below, the same day would be handled as both first and last.
  if (k == 1) return OverlapWithinDay(a, b, p, q, e, f, x, y);
  util::StatusOr<int64_t> first = OverlapWithinDay(a, kSecondsPerDay, p, p, e, f, x, y);
  if (!first.ok()) return first.status();
  util::StatusOr<int64_t> last = OverlapWithinDay(0, b, q, q, e, f, x, y);
  if (!last.ok()) return last.status();
  int64_t whole_days = 0;
  // Counts the days strictly between p and q that are also in x to y. The guard prevents negative
  // counts: Monday to Tuesday against Saturday to Sunday would give 1 - 6 + 1 = -4. Adjacent days
  // give 0.
  if (x < q && p < y) whole_days = std::min(y, q - 1) - std::max(p + 1, x) + 1;
  return first.value() + last.value() + whole_days * (f - e);
}

// days and weeks are taken as given and must match the calendar span of start and end; days
// matters only when weeks is 1.
util::StatusOr<int64_t> OverlapWithWeeklyWindow(absl::CivilSecond start, absl::CivilSecond end,
                                                int64_t days, int64_t weeks,
                                                int64_t window_start_s, int64_t window_end_s,
                                                int first_weekday, int last_weekday) {
  const int64_t o = window_start_s;
  const int64_t r = window_end_s;
  const int t = first_weekday;
  const int u = last_weekday;
  if (weeks < 1 || days < 1 || start > end || r < o || o < 0 || r < 0 || u < 1 || t < 1 ||
      t > 7 || u < t) {
    return BadArgument();
  }
  // Comes after the argument checks, so an invalid window is refused even for an empty stay.
  if (start == end || o == r) return int64_t{0};

  const int64_t h0 = SecondOfDay(start);
  const int64_t h1 = SecondOfDay(end);
  const int p = WeekdayNumber(absl::CivilDay(start));
  const int q = WeekdayNumber(absl::CivilDay(end));
  if (weeks == 1) return OverlapWithinWeek(h0, h1, p, q, days, o, r, t, u);

  // From the start to Sunday 24:00, which spans 8 - p days. A Sunday start gives 1 and so takes
  // the one-day path.
  util::StatusOr<int64_t> first = OverlapWithinWeek(h0, kSecondsPerDay, p, 7, 8 - p, o, r, t, u);
  if (!first.ok()) return first.status();
  // From Monday 00:00 to the end; since Monday is 1, the last weekday q is also the number of
  // days.
  util::StatusOr<int64_t> last = OverlapWithinWeek(0, h1, 1, q, q, o, r, t, u);
  if (!last.ok()) return last.status();
  // Weeks between the first and last count in full. With three weeks, a 12-hour window on all
  // seven days adds 1 * 43200 * 7 = 302400.
  const int64_t full_weeks = (weeks - 2) * (r - o) * (u - t + 1);
  return first.value() + full_weeks + last.value();
}

util::StatusOr<int64_t> DaysBetweenInclusive(absl::CivilDay start, absl::CivilDay end) {
  if (start > end) return BadArgument();
  return int64_t{end - start} + 1;
}

util::StatusOr<int64_t> WeeksBetweenInclusive(absl::CivilDay start, absl::CivilDay end) {
  if (start > end) return BadArgument();
  // Comparing the Mondays counts calendar weeks, not spans of seven days: Sunday to the next day
  // is 7 / 7 + 1 = 2.
  return int64_t{MondayOfWeek(end) - MondayOfWeek(start)} / 7 + 1;
}

// Lets a caller add a range without counting days up to last again. With last on 1 January, the
// range 1 to 3 January adds 2.
util::StatusOr<int64_t> DaysInRangeFrom(absl::CivilDay last, absl::CivilDay start,
                                        absl::CivilDay end) {
  if (start > end) return BadArgument();
  if (end <= last) return int64_t{0};
  if (start > last) return int64_t{end - start} + 1;
  return int64_t{end - last};
}

util::StatusOr<int64_t> AddWeeksBetween(absl::CivilDay week_start, absl::CivilDay day,
                                        int64_t base) {
  if (day < week_start) return BadArgument();
  const int64_t result = base + int64_t{day - week_start} / 7;
  // base may be negative, but the result may not: -2 plus one week is refused.
  if (result < 0) return BadArgument();
  return result;
}

absl::CivilDay PreviousWeekday(absl::CivilDay day, int weekday) {
  static constexpr absl::Weekday kWeekdays[] = {
      absl::Weekday::monday, absl::Weekday::tuesday,  absl::Weekday::wednesday,
      absl::Weekday::thursday, absl::Weekday::friday, absl::Weekday::saturday,
      absl::Weekday::sunday};
  // Clamping keeps the table index in range, so 0 acts as Monday and 9 as Sunday.
  return absl::PrevWeekday(day, kWeekdays[std::clamp(weekday, 1, 7) - 1]);
}

util::StatusOr<int32_t> WeekStartSeconds(absl::CivilDay day, const absl::TimeZone& zone) {
  const int64_t seconds =
      absl::ToUnixSeconds(absl::FromCivil(absl::CivilSecond(MondayOfWeek(day)), zone));
  // Saturating changes the value only when it does not fit in 32 bits, so a difference means the
  // cast below would lose data.
  if (seconds != SaturateToInt32(seconds)) return BadArgument();
  return static_cast<int32_t>(seconds);
}

void FeatureTotals::Reset() { totals_.fill(0); }

// The indexes here are a contract with BuildCandidateInputs, which divides by them by number.
void FeatureTotals::Add(const ClusterFeatures& f) {
  auto add = [this](int index, int64_t amount) {
    totals_[index] = SaturatingAdd(totals_[index], amount);
  };
  add(0, f.days());
  add(1, f.inner_duration_s());
  add(2, f.wifi_s());
  add(3, f.segment_count());
  add(4, f.visit_days());
  add(5, f.visits());
  // A record with a short or long slot array still counts in the other totals, but adds nothing to
  // any slot total.
  if (f.weekday_slot_s_size() == kSlotCount && f.weekend_slot_s_size() == kSlotCount) {
    for (int k = 0; k < kSlotCount; ++k) {
      add(6 + k, f.weekday_slot_s(k));
      add(14 + k, f.weekend_slot_s(k));
    }
    // Groups are added in 64 bits from this record's slots, so only the final addition to the
    // total saturates.
    const SlotSums s = SumSlots(f);
    add(22, s.a1);
    add(23, s.b1);
    add(24, s.a0);
    add(25, s.b0);
    add(26, s.a0 + s.a1);
    add(27, s.b0 + s.b1);
    add(28, s.a1 + s.b1);
    add(29, s.a0 + s.b0);
  }
  add(30, f.total_s());
}

// The result's slot arrays grow to the longest weekday array among the records. A record without
// weekday slots therefore adds no weekend slots either.
ClusterFeatures SumClusterFeatures(const Cluster& cluster) {
  ClusterFeatures sum;
  AddScalarCounts(ClusterFeatures(), &sum);  // every count present, at 0
  for (const ClusterFeatures& entry : cluster.weekly_features()) {
    AddScalarCounts(entry, &sum);
    // Slots follow the entry's weekday array; a shorter weekend array reads
    // as zeros past its end.
    const int slots = entry.weekday_slot_s_size();
    while (sum.weekday_slot_s_size() < slots) sum.add_weekday_slot_s(0);
    while (sum.weekend_slot_s_size() < slots) sum.add_weekend_slot_s(0);
    for (int k = 0; k < slots; ++k) {
      sum.set_weekday_slot_s(k, SaturatingAdd(sum.weekday_slot_s(k), entry.weekday_slot_s(k)));
      sum.set_weekend_slot_s(
          k, SaturatingAdd(sum.weekend_slot_s(k), SlotAt(entry.weekend_slot_s(), k)));
    }
  }
  return sum;
}

// The vector order matters, because a candidate's position is itself an input. The source of the
// numerators is chosen here, but the divisors are whatever the caller has summed.
void BuildCandidateInputs(std::vector<Candidate>* candidates, bool extended_features,
                          bool use_weekly_features, const FeatureTotals& totals) {
  const int n = static_cast<int>(candidates->size());
  for (int position = 0; position < n; ++position) {
    Candidate& candidate = (*candidates)[position];
    const ClusterFeatures f = use_weekly_features ? SumClusterFeatures(candidate.cluster)
                                                  : candidate.cluster.features();
    std::array<float, kCandidateInputCount>& x = candidate.inputs;
    // Clears values from an earlier call, since the short form below sets only inputs 1 and 2.
    x.fill(0.0f);
    x[1] = Ratio(f.day_s(), f.total_s());
    x[2] = Ratio(f.night_s(), f.total_s());
    if (!extended_features) continue;

    x[0] = Ratio(f.days(), totals[0]);
    x[3] = Ratio(f.segment_count(), totals[3]);
    // The product is formed in double, so a large segment count cannot overflow. 8000 seconds in 4
    // segments give 8000 / 230400, about 0.035.
    x[4] = CappedRatio(f.total_s(), static_cast<double>(f.segment_count()) * 57600.0);
    x[5] = CappedRatio(f.visit_days(), static_cast<double>(f.visits()) * 7.0);
    // The cap keeps the writes inside inputs 6-13 and 14-21. Weekend inputs follow the weekday
    // length, so without weekday slots both groups stay 0.
    const int weekday_slots = std::min(f.weekday_slot_s_size(), kSlotCount);
    for (int j = 0; j < weekday_slots; ++j) {
      // Short arrays are read here although the totals skip them, so this ratio is not bound to
      // stay at or below 1.
      x[6 + j] = Ratio(f.weekday_slot_s(j), totals[6 + j]);
      x[14 + j] = Ratio(SlotAt(f.weekend_slot_s(), j), totals[14 + j]);
    }
    const SlotSums s = SumSlots(f);
    x[22] = Ratio(s.a1, totals[22]);
    // Inputs 23 and 24 use totals 24 and 23: A0 comes before B1 in the inputs but after it in the
    // totals. Lining up the indexes would swap the divisors.
    x[23] = Ratio(s.a0, totals[24]);
    x[24] = Ratio(s.b1, totals[23]);
    x[25] = Ratio(s.b0, totals[25]);
    x[26] = Ratio(s.a0 + s.a1, totals[26]);
    x[27] = Ratio(s.b0 + s.b1, totals[27]);
    x[28] = Ratio(s.a1 + s.b1, totals[28]);
    x[29] = Ratio(s.a0 + s.b0, totals[29]);
    // Apart from input 31, the time ratios from here divide by the candidate's own total, giving
    // shares of its time instead of shares among all clusters.
    x[30] = Ratio(f.deep_night_s(), f.total_s());
    x[31] = Ratio(f.total_s(), totals[30]);
    x[32] = Ratio(s.a1 + s.b1, f.total_s());
    x[33] = Ratio(s.a0 + s.b0, f.total_s());
    x[34] = Ratio(s.a0 + s.a1, f.total_s());
    x[35] = Ratio(s.b0 + s.b1, f.total_s());
    // Slots 3 and 4 together cover 09:00-15:00 on weekdays.
    x[36] = Ratio(SlotAt(f.weekday_slot_s(), 3) + SlotAt(f.weekday_slot_s(), 4), f.total_s());
    // Counted from 1, so the first candidate gets 0.2. Neither this nor the next input is capped:
    // the last of eight gets 1.6.
    x[37] = static_cast<float>(position + 1) / 5.0f;
    x[38] = static_cast<float>(n) / 5.0f;
  }
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location
