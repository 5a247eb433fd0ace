// Reads the expiration date from the rectified date field: confident digit
// positions, text lines through them, the three date layouts fitted along
// each line, a closer re-read of the best fits' digit cells, the most
// probable legal calendar date of each, and the choice of the reported one
// (the later of a start and an end date).
#ifndef CARDLENS_OCR_RESEARCH_VISION_CARD_EXP_DATE_RECOGNIZER_H_
#define CARDLENS_OCR_RESEARCH_VISION_CARD_EXP_DATE_RECOGNIZER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "ocr/research_vision/card_recognizer.h"
#include "ocr/research_vision/date_models.h"
#include "ocr/research_vision/date_selection.h"
#include "ocr/research_vision/legal_date.h"

namespace research_vision {

class CardExpDateRecognizer : public CardRecognizer {
 public:
  // Results of RecognizeExpDate.
  static constexpr int kRecognized = 1;
  // kTooFewPoints (-1) and kNoTextLine (-2): see CardRecognizer.
  // Every line too short, or no candidate gave a date.
  static constexpr int kNoDateModel = -3;
  // The model cannot drive the recognizer: see CardRecognizer, and a date
  // model has exactly the 13 classes (digits, '.', '/', background) and a
  // finite, bounded scale and translation grid.
  static constexpr int kMalformedModel = -4;
  static constexpr int kNoImage = -5;
  // The current year lies outside kEarliestYear .. kLatestYear.
  static constexpr int kImplausibleYear = -6;

  // Current years that are read at all. A phone clock shows a four-digit year;
  // one that lost its time comes back at 1970 (the epoch), or at 1901 with a
  // 32-bit time_t, and none shows a year beyond 9999. Anything else (-1, 0,
  // INT_MAX, ...) is no clock's answer and would only make up legal years.
  static constexpr int32_t kEarliestYear = 1900;
  static constexpr int32_t kLatestYear = 9999;

  static constexpr int32_t kDateClasses = 13;
  // Lines of the RANSAC search that are examined; further ones are ignored.
  static constexpr int32_t kMaxLines = 3;
  static constexpr int32_t kFitsPerLine = 2;

  static constexpr const char* kParamEntry = "params_expdate.txt";

  CardExpDateRecognizer(std::unique_ptr<ModelBundle> bundle, const PlaneDims& dims);
  ~CardExpDateRecognizer() override;

  // Sets the current calendar year and recomputes the legal year range. A
  // year outside kEarliestYear .. kLatestYear makes RecognizeExpDate answer
  // kImplausibleYear (date status 0).
  void SetCurrentYear(int32_t year);
  int32_t current_year() const { return current_year_; }
  const LegalYearRange& legal_years() const { return legal_years_; }

  // Reads the date from the planar image (not smoothed) into the result's
  // date fields.
  int RecognizeExpDate(uint8_t* image);

  // The candidate of fit `fit` on line `line` of the last recognition.
  const DateCandidate& candidate(int32_t line, int32_t fit) const {
    return candidates_[line * kFitsPerLine + fit];
  }
  // Digit class confidences of the last re-read: digit i, class k at i x 10 + k.
  const float* digit_confidences() const { return digit_confidences_; }

 private:
  int FindDateModel();
  void GetTopTwoDates();
  void ComputeDateConfidences(int32_t digit_count, const int32_t* columns, const int32_t* rows);
  void ComputeBestLegalDate(int32_t digit_count, int32_t* digits, float* confidence);
  // Re-classifies window (column q, row j) into the retained raw matrix.
  void ReclassifyWindow(int32_t q, int32_t j);
  void ReportDate(const AcceptedDate& date, int32_t status);

  std::unique_ptr<DateModels> date_models_;
  bool date_model_valid_ = false;
  int32_t date_text_length_ = 0;
  float relative_threshold_ = 0;
  float four_digit_threshold_ = 0;
  float six_digit_threshold_ = 0;
  int32_t current_year_ = 0;
  bool year_plausible_ = false;
  int32_t past_span_ = 0;
  LegalYearRange legal_years_;
  int32_t card_duration_ = 0;
  float digit_confidences_[DateModels::kMaxDigits * 10] = {};
  bool reject_illegal_dual_date_ = false;
  DateCandidate candidates_[kMaxLines * kFitsPerLine];
  // Scratch sized once: the separator profiles of a line.
  std::vector<float> separator_profile_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_CARD_EXP_DATE_RECOGNIZER_H_
