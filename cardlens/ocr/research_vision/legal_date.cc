/*
 * Picks the calendar date whose digit confidences sum highest, with the year limited to a range.
 * ComputeLegalYearRange forms that range, and ComputeBestLegalDate searches it, scoring month, day
 * and year candidates as pairs of digits through PairScore. The comparisons are strict, so a tie
 * goes to the candidate tried first, and the order of the loops is part of the result.
 */
#include "ocr/research_vision/legal_date.h"

#include <algorithm>
#include <limits>

namespace research_vision {
namespace {

// Year scores repeat every 400 years (two digits, leap rule), so the first
// best year of a longer range lies in its first 400 years.
constexpr int64_t kYearCycle = 400;

// Clamps before narrowing, so INT_MAX + 10 gives INT_MAX instead of a negative year; the caller
// has to form the sum in 64 bits first.
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(
      std::max<int64_t>(v, std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::max()));
}

// The two printed digits of a year, also for years before 0.
int32_t TwoDigits(int64_t year) { return static_cast<int32_t>(((year % 100) + 100) % 100); }

bool IsLeap(int64_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// Needs a value of 0 to 99. For first_digit 2 and value 29 it adds entry 22 (class 2 of row 2) and
// entry 39 (class 9 of row 3).
float PairScore(const float* confidences, int32_t first_digit, int32_t value) {
  return confidences[first_digit * 10 + value / 10] + confidences[(first_digit + 1) * 10 + value % 10];
}

}  // namespace

LegalYearRange ComputeLegalYearRange(int32_t year, int32_t span_past, int32_t bound_past,
                                     int32_t bound_future, int32_t max_duration) {
  LegalYearRange range;
  range.lowest = bound_past < 0 ? Saturate(int64_t{year} - span_past) : bound_past;
  range.highest = max_duration >= 0 ? Saturate(int64_t{year} + max_duration) : bound_future;
  return range;
}

bool ComputeBestLegalDate(const float* confidences, int32_t digit_count,
                          const LegalYearRange& range, int32_t* digits, float* confidence) {
  // Formed in 64 bits, since lowest + 399 can pass the int32 range. For 2026 to 2036 it stays
  // 2036; an empty range leaves it below lowest, so the year loops do not run.
  const int64_t last_year =
      std::min<int64_t>(range.highest, int64_t{range.lowest} + kYearCycle - 1);
  // Without a day every month is legal in every year, so month and year are maximised separately.
  if (digit_count == 4) {
    float best_month = 0.0f;
    int32_t month = 0;
    for (int32_t m = 1; m <= 12; ++m) {
      const float score = PairScore(confidences, 0, m);
      if (score > best_month) {
        best_month = score;
        month = m;
      }
    }
    float best_year = 0.0f;
    for (int64_t y = range.lowest; y <= last_year; ++y) {
      const int32_t two = TwoDigits(y);
      const float score = PairScore(confidences, 2, two);
      if (score > best_year) {
        best_year = score;
        digits[2] = two / 10;
        digits[3] = two % 10;
      }
    }
    digits[0] = month / 10;
    digits[1] = month % 10;
    digits[4] = -1;
    digits[5] = -1;
    *confidence = best_month + best_year;
    return true;
  }
  if (digit_count != 6) return false;

  static constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  float day_scores[32];
  for (int32_t d = 1; d <= 31; ++d) day_scores[d] = PairScore(confidences, 2, d);
  // Best total of each month with its first best day; February 29 apart.
  float month_totals[13];
  int32_t month_days[13];
  for (int32_t m = 1; m <= 12; ++m) {
    int32_t day = 1;
    for (int32_t d = 2; d <= kMonthDays[m - 1]; ++d) {
      if (day_scores[d] > day_scores[day]) day = d;
    }
    month_days[m] = day;
    month_totals[m] = PairScore(confidences, 0, m) + day_scores[day];
  }
  const float leap_day_total = PairScore(confidences, 0, 2) + day_scores[29];

  float best = 0.0f;
  // Printed as 02 00 00 when no date scores above 0.
  int32_t month = 2, day = 0, year = 0;
  for (int64_t y = range.lowest; y <= last_year; ++y) {
    const bool leap = IsLeap(y);
    // A leap year starts from February 29, so that day wins ties with other months; a larger total
    // still replaces it, even one from February 1 to 28. Other years start from January.
    int32_t m_best = leap ? 2 : 1;
    int32_t d_best = leap ? 29 : month_days[1];
    float md = leap ? leap_day_total : month_totals[1];
    for (int32_t m = 1; m <= 12; ++m) {
      if (month_totals[m] > md) {
        md = month_totals[m];
        m_best = m;
        d_best = month_days[m];
      }
    }
    const int32_t two = TwoDigits(y);
    const float total = md + PairScore(confidences, 4, two);
    if (total > best) {
      best = total;
      month = m_best;
      day = d_best;
      year = two;
    }
  }
  digits[0] = month / 10;
  digits[1] = month % 10;
  digits[2] = day / 10;
  digits[3] = day % 10;
  digits[4] = year / 10;
  digits[5] = year % 10;
  *confidence = best;
  return true;
}

}  // namespace research_vision
