// Choosing the reported expiration date among the fitted candidates: the
// two best distinct legal dates, the later of a start and an end date, and
// the check that the later one stands to the right.
#ifndef CARDLENS_OCR_RESEARCH_VISION_DATE_SELECTION_H_
#define CARDLENS_OCR_RESEARCH_VISION_DATE_SELECTION_H_

#include <cstdint>
#include <functional>

#include "ocr/research_vision/date_models.h"

namespace research_vision {

// One fit of one text line, in window-grid cells. "None": format, counts,
// rows and columns -1, score -1, separator 255.
struct DateCandidate {
  int32_t format = -1;
  float score = -1.0f;
  int32_t digit_count = -1;
  int32_t digit_columns[DateModels::kMaxDigits] = {-1, -1, -1, -1, -1, -1};
  int32_t digit_rows[DateModels::kMaxDigits] = {-1, -1, -1, -1, -1, -1};
  uint8_t separator_char = 255;
  int32_t separator_row = -1;
  int32_t separator_count = -1;
  int32_t separator_columns[DateModels::kMaxSeparators] = {-1, -1};
  int32_t separator_rows[DateModels::kMaxSeparators] = {-1, -1};
};

// A date read from a candidate.
struct AcceptedDate {
  float mean_column = 0;
  float mean_row = 0;
  float fit_score = 0;
  int32_t digits[DateModels::kMaxDigits] = {-1, -1, -1, -1, -1, -1};
  int32_t digit_columns[DateModels::kMaxDigits] = {};
  int32_t digit_rows[DateModels::kMaxDigits] = {};
  int32_t digit_count = 0;
  char separator = 0;
  float date_confidence = 0;
};

struct DateSelection {
  enum Outcome { kNone = 0, kOneDate = 1, kLaterOfTwo = 2, kIllegalDualDate = -21 };
  Outcome outcome = kNone;
  AcceptedDate date;  // the reported date (kOneDate, kLaterOfTwo)
};

struct DateSelectionParams {
  float relative_threshold = 0;  // date_conf_relative_thresh
  int32_t highest_legal_year = 0;
  bool reject_illegal_dual_date = false;
};

// A later date at least this many cells right of the earlier one is legal.
constexpr float kMinDualDateColumnGap = 25.0f;
// A candidate closer than this to the first date in both directions is the
// same date.
constexpr float kSameDateColumns = 25.0f;
constexpr float kSameDateRows = 8.0f;

// Reads a candidate's digits (preset -1) and their date confidence.
using DateReader = std::function<void(const DateCandidate&, int32_t* digits, float* confidence)>;

// Passes over `count` candidates, best fit score first, until two dates are
// accepted. kNone when no candidate has a positive score.
DateSelection SelectTopTwoDates(const DateCandidate* candidates, int32_t count,
                                const DateSelectionParams& params, const DateReader& read);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_DATE_SELECTION_H_
