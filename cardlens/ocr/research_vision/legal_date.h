// The most probable calendar date that the digit class confidences of an
// expiration date allow within the legal year range.
#ifndef CARDLENS_OCR_RESEARCH_VISION_LEGAL_DATE_H_
#define CARDLENS_OCR_RESEARCH_VISION_LEGAL_DATE_H_

#include <cstdint>

namespace research_vision {

struct LegalYearRange {
  int32_t lowest = 0;
  int32_t highest = -1;  // empty when below lowest
};

// The range for current year `year`: lowest = bound_past, or year -
// span_past when bound_past is negative; highest = year + max_duration when
// max_duration is 0 or more, else bound_future. Sums saturate at the int32
// range.
LegalYearRange ComputeLegalYearRange(int32_t year, int32_t span_past, int32_t bound_past,
                                     int32_t bound_future, int32_t max_duration);

// `confidences` holds digit_count rows of 10 class confidences. Four
// digits: MM YY; six digits: MM DD YY. `digits` (6 values) receives month,
// (day,) year as tens and units; year digits the range cannot fill keep
// their preset. Returns false for any other digit count.
bool ComputeBestLegalDate(const float* confidences, int32_t digit_count,
                          const LegalYearRange& range, int32_t* digits, float* confidence);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_LEGAL_DATE_H_
