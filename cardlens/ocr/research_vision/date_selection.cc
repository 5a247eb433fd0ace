/*
 * Picks candidates by falling fit score, turns them into dates through the caller's reader, and
 * stops once two distinct ones are accepted. The cheap checks on score and position come before
 * the read, and those on the date itself after it. With two dates in hand, the later one is
 * reported if it stands far enough to the right; otherwise the params decide between an illegal
 * outcome and the first accepted date.
 */
#include "ocr/research_vision/date_selection.h"

#include <cmath>
#include <vector>

#include "ocr/research_vision/log_sink.h"

namespace research_vision {
namespace {

// The year's two digits, moved a century back when above the highest legal
// year's, so that 45 orders before 30 when 2031 is the highest.
int32_t ReducedYear(const AcceptedDate& date, int32_t highest_legal_year) {
  // The year follows the month directly, or the day when there are six digits. With 2031 the
  // highest, 31 stays 31 and 45 becomes -55.
  const int32_t at = date.digit_count == 6 ? 4 : 2;
  int32_t year = date.digits[at] * 10 + date.digits[at + 1];
  if (year > highest_legal_year % 100) year -= 100;
  return year;
}

int32_t Month(const AcceptedDate& date) { return date.digits[0] * 10 + date.digits[1]; }

}  // namespace

DateSelection SelectTopTwoDates(const DateCandidate* candidates, int32_t count,
                                const DateSelectionParams& params, const DateReader& read) {
  LogLine("get top two dates");
  std::vector<bool> available(count, true);
  AcceptedDate accepted[2];
  int32_t num_accepted = 0;
  for (int32_t pass = 0; pass < count && num_accepted < 2; ++pass) {
    int32_t pick = -1;
    float best = 0.0f;
    for (int32_t c = 0; c < count; ++c) {
      // The strict comparison gives ties to the lower index and leaves out scores of 0 or less,
      // among them the -1 of an empty candidate, whose digit count of -1 must not reach the
      // averages below.
      if (available[c] && candidates[c].score > best) {
        best = candidates[c].score;
        pick = c;
      }
    }
    if (pick < 0) break;
    available[pick] = false;
    const DateCandidate& candidate = candidates[pick];
    const AcceptedDate& first = accepted[0];
    // Later picks cannot score higher, so the search ends here instead of skipping one candidate.
    if (num_accepted == 1 && candidate.score < first.fit_score * params.relative_threshold) {
      LogLine("No good dates anymore. Stop searching for the 2nd top date.");
      break;
    }
    AcceptedDate date;
    date.digit_count = candidate.digit_count;
    float column_sum = 0, row_sum = 0;
    for (int32_t d = 0; d < candidate.digit_count; ++d) {
      column_sum += static_cast<float>(candidate.digit_columns[d]);
      row_sum += static_cast<float>(candidate.digit_rows[d]);
      date.digit_columns[d] = candidate.digit_columns[d];
      date.digit_rows[d] = candidate.digit_rows[d];
    }
    date.mean_column = column_sum / static_cast<float>(candidate.digit_count);
    date.mean_row = row_sum / static_cast<float>(candidate.digit_count);
    // Both distances must be small: a date 10 columns away but 8 rows lower is still read.
    if (num_accepted == 1 && std::fabs(date.mean_column - first.mean_column) < kSameDateColumns &&
        std::fabs(date.mean_row - first.mean_row) < kSameDateRows) {
      LogLine("current date too close to the first one.");
      LogLine("Discarded!.");
      continue;
    }
    LogLine("computing date confidence");
    read(candidate, date.digits, &date.date_confidence);
    if (num_accepted == 1) {
      // The day of a six-digit date plays no part in this comparison.
      if (ReducedYear(date, params.highest_legal_year) ==
              ReducedYear(first, params.highest_legal_year) &&
          Month(date) == Month(first)) {
        LogLine("Current date is identical to the first one. Discard!");
        continue;
      }
      // Date confidence does not follow the fit order, so a later candidate may still pass.
      if (date.date_confidence < first.date_confidence * params.relative_threshold) continue;
    }
    date.fit_score = candidate.score;
    date.separator = static_cast<char>(candidate.separator_char);
    accepted[num_accepted++] = date;
  }

  DateSelection selection;
  if (num_accepted == 0) {
    LogLine("I find an illegal case: no valid date is detected!");
    return selection;
  }
  if (num_accepted == 1) {
    selection.outcome = DateSelection::kOneDate;
    selection.date = accepted[0];
    return selection;
  }
  const int32_t year0 = ReducedYear(accepted[0], params.highest_legal_year);
  const int32_t year1 = ReducedYear(accepted[1], params.highest_legal_year);
  // Equal dates were discarded above, so when this is false the first date is strictly later.
  const bool second_later =
      year1 > year0 || (year1 == year0 && Month(accepted[1]) > Month(accepted[0]));
  const AcceptedDate& later = second_later ? accepted[1] : accepted[0];
  const AcceptedDate& earlier = second_later ? accepted[0] : accepted[1];
  // The difference is signed, so a later date on the left always fails.
  if (later.mean_column - earlier.mean_column >= kMinDualDateColumnGap) {
    selection.outcome = DateSelection::kLaterOfTwo;
    selection.date = later;
    return selection;
  }
  LogLine("illegal dual date positions detected!");
  if (params.reject_illegal_dual_date) {
    selection.outcome = DateSelection::kIllegalDualDate;
    return selection;
  }
  selection.outcome = DateSelection::kOneDate;
  selection.date = accepted[0];
  return selection;
}

}  // namespace research_vision
