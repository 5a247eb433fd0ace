/*
 * Runs the date search as a chain of steps that pass their data through members. RecognizeExpDate
 * has the base class compute confidences and fit text lines, then FindDateModel stores up to two
 * layout fits per line in candidates_. GetTopTwoDates hands these to SelectTopTwoDates, which
 * calls back to re-read the digit cells of a candidate and turn them into a legal date; ReportDate
 * writes the chosen one into result_. The callback's two halves share digit_confidences_, so they
 * must run as a pair for each candidate. The legal years have to be set before a recognition,
 * which the constructor does from the clock and SetCurrentYear can redo.
 */
#include "ocr/research_vision/card_exp_date_recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "ocr/research_vision/char_classifier.h"
#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/hog_extractor.h"
#include "ocr/research_vision/log_sink.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/ransac_line_fitter.h"
#include "ocr/research_vision/smoothing.h"
#include "ocr/research_vision/stage_timer.h"

namespace research_vision {
namespace {

// tm_year counts from 1900, so 126 gives 2026. If the local time cannot be computed, the answer is
// 1970, which still lies in the accepted range, so recognition goes on with legal years around
// 1970.
int32_t ClockYear() {
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 1970;
  return local.tm_year + 1900;
}

}  // namespace

CardExpDateRecognizer::CardExpDateRecognizer(std::unique_ptr<ModelBundle> bundle,
                                             const PlaneDims& dims)
    : CardRecognizer(std::move(bundle), kParamEntry, dims) {
  // Leaving here keeps date_model_valid_ false and date_models_ null; RecognizeExpDate checks for
  // this before it uses either.
  if (!IsModelValid()) return;
  const ModelParams& p = this->bundle().params();
  relative_threshold_ = p.date_conf_relative_thresh;
  // The parameters are per digit, while ReportDate compares with the confidence of a whole date:
  // 0.5 becomes 2.0 for four digits and 3.0 for six.
  four_digit_threshold_ = 4 * p.expdate_conf_thresh_4digit;
  six_digit_threshold_ = 6 * p.expdate_conf_thresh_6digit;
  reject_illegal_dual_date_ = p.reject_illegal_dual_date != 0;
  SetCurrentYear(ClockYear());
  date_models_ = std::make_unique<DateModels>(p);
  // The class count must be exact because FindDateModel finds the separator rows by counting back
  // from num_classes_: with 13 classes, 13 - 3 = 10 is '.' and 13 - 2 = 11 is '/'.
  date_model_valid_ = num_classes_ == kDateClasses && date_models_->IsValid();
  if (!date_model_valid_) LogLine("Invalid model data.");
  // Room for two profiles, '.' and '/', of at most grid_cols_ samples each. FindDateModel relies
  // on a line never giving more samples than that.
  separator_profile_.assign(2 * static_cast<size_t>(grid_cols_), 0.0f);
}

CardExpDateRecognizer::~CardExpDateRecognizer() { date_models_.reset(); }

void CardExpDateRecognizer::SetCurrentYear(int32_t year) {
  current_year_ = year;
  year_plausible_ = year >= kEarliestYear && year <= kLatestYear;
  // Without a valid model there may be no bundle to take parameters from. The year and its
  // plausibility are already stored by then.
  if (!IsModelValid()) return;
  const ModelParams& p = bundle().params();
  if (p.legal_year_bound_past < 0) past_span_ = p.legal_year_span_past;
  card_duration_ = p.max_card_duration_year;
  // For 2026 with a past span of 6, a past bound of -1 and a card duration of 5, the range is 2020
  // to 2031. A past bound of 2010 replaces the span, and a duration of -1 leaves only the future
  // bound to limit the range.
  legal_years_ = ComputeLegalYearRange(year, p.legal_year_span_past, p.legal_year_bound_past,
                                       p.legal_year_bound_future, p.max_card_duration_year);
}

int CardExpDateRecognizer::RecognizeExpDate(uint8_t* image) {
  StageTimer timer("RecognizeExpDate");
  // Reset before the first check, so that an early return cannot leave the date of an earlier
  // image behind. The digit count and positions are not reset here; they belong to a date only
  // when ReportDate has run.
  result_->date_status = 0;
  result_->date_text = "NULL";
  result_->date_confidence = 0;
  result_->date_center_x = -1;
  result_->date_center_y = -1;
  if (!IsModelValid() || !date_model_valid_) return kMalformedModel;
  if (image == nullptr) return kNoImage;
  if (!year_plausible_) {
    LogLine("Current year %d is no calendar year of a clock", current_year_);
    return kImplausibleYear;
  }
  image_ = image;

  LogLine("Setting HoG extractor...");
  // The extractor needs the image before the gradient votes are computed, and both the line search
  // and the later re-read classify windows from those votes.
  hog_->SetImage(image);
  LogLine("Computing gradient orientations...");
  ComputeGradientVotes();
  LogLine("Computing raw confidnece matrix...");
  const int lines = FindTextLines(true);
  if (lines == kTooFewPoints) LogLine("failed to find points for line fitting");
  if (lines == kNoTextLine) LogLine("failed to fit a line");
  if (lines != kTextLinesFound) return lines;
  LogLine("Entering date models search...");
  const int found = FindDateModel();
  LogLine("Exiting date models search. Found a model?");
  if (!found) {
    LogLine("failed to find date models");
    return kNoDateModel;
  }
  LogLine("Yes.");
  LogLine("Computing expiration date...");
  GetTopTwoDates();
  LogLine("Finish getting expiration date...");
  LogLine("expdate: %s", result_->date_text.c_str());
  // Status 0 here means that there were fits but no candidate gave a date. An illegal pair of
  // dates has a nonzero status and so returns kRecognized; callers must look at date_status too.
  return result_->date_status == 0 ? kNoDateModel : kRecognized;
}

// Returns 1 as soon as one line had samples, even if no layout fitted it; the empty slots then
// carry score 0 and the selection decides. It returns 0 only when no line could be sampled.
int CardExpDateRecognizer::FindDateModel() {
  StageTimer timer("FindDateModel");
  LogLine("++++++++++++++++++++++++++++++++++++++++++++++++");
  LogLine("+++++++++++++++ Find Date Model ++++++++++++++++");
  LogLine("++++++++++++++++++++++++++++++++++++++++++++++++");
  // Skipped lines do not touch their slots, so fits of the previous image would otherwise survive
  // into the selection.
  for (DateCandidate& c : candidates_) c = DateCandidate();
  const int32_t num_lines = std::min(fitter_->GetNumLines(), kMaxLines);
  bool any_used = false;
  for (int32_t l = 0; l < num_lines; ++l) {
    const FittedLine& line = fitter_->GetLine(l);
    // With 13 classes this passes 9, the last digit class, which keeps the separators and the
    // background out of the digit profile.
    const int32_t n = SampleLineProfile(line, num_classes_ - 4);
    if (n == 0) continue;
    any_used = true;
    const int32_t first_column = line_samples_[0];
    LogLine("Collecting best confidences along each line.");
    // The two profiles are packed by the sample count n, not by grid_cols_: '.' fills 0 to n - 1
    // and '/' fills n to 2n - 1, so with 50 samples '/' starts at index 50.
    float* separators = separator_profile_.data();
    std::fill(separators, separators + 2 * static_cast<size_t>(n), 0.0f);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t x = line_samples_[2 * i], y = line_samples_[2 * i + 1];
      if (confidences_[MatrixIndex(0, x, y)] == 0.0f) continue;
      separators[i] = confidences_[MatrixIndex(num_classes_ - 3, x, y)];
      separators[n + i] = confidences_[MatrixIndex(num_classes_ - 2, x, y)];
    }
    LogLine("Fitting a date model to a line...");
    date_models_->FitTopTwoDates(line_profile_.data(), separators, n);
    LogLine("Storing the candidate dates...");
    for (int32_t k = 0; k < kFitsPerLine; ++k) {
      DateCandidate& c = candidates_[l * kFitsPerLine + k];
      const int32_t format = date_models_->GetFitFormat(k);
      if (format < 0) {
        c.score = 0.0f;
        continue;
      }
      c.format = format;
      c.score = date_models_->GetFitScore(k);
      c.separator_char = static_cast<uint8_t>(DateModels::GetSeparatorChar(format));
      c.digit_count = DateModels::GetNumDigits(format);
      c.separator_count = DateModels::GetNumSeparators(format);
      c.separator_row = DateModels::GetSeparatorClass(format);
      const float scale = date_models_->GetFitScale(k);
      // Any fraction of the translation is dropped before the cells are placed, so 12.7 counts as
      // 12; the scale keeps its fraction.
      const float translation =
          static_cast<float>(static_cast<int32_t>(date_models_->GetFitTranslation(k)));
      date_models_->GetCellPositions(line, first_column, 'd', format, scale, translation,
                                     c.digit_columns, c.digit_rows);
      date_models_->GetCellPositions(line, first_column, 's', format, scale, translation,
                                     c.separator_columns, c.separator_rows);
    }
    LogLine("finish storing the candidate dates...");
  }
  LogLine("+++++++++++++++++++++++++++++++++++++++++++++++");
  if (!any_used) {
    LogLine("Failed to recognize expiration date.");
    LogLine("Too less line pixels inside the image area.");
    return 0;
  }
  return 1;
}

void CardExpDateRecognizer::GetTopTwoDates() {
  DateSelectionParams params;
  params.relative_threshold = relative_threshold_;
  params.highest_legal_year = legal_years_.highest;
  params.reject_illegal_dual_date = reject_illegal_dual_date_;
  // The callback first fills digit_confidences_ for the candidate and then picks the best legal
  // date from it. Swapping the calls would judge a candidate by the digits of the one before.
  const DateSelection selection = SelectTopTwoDates(
      candidates_, kMaxLines * kFitsPerLine, params,
      [this](const DateCandidate& c, int32_t* digits, float* confidence) {
        ComputeDateConfidences(c.digit_count, c.digit_columns, c.digit_rows);
        ComputeBestLegalDate(c.digit_count, digits, confidence);
      });
  switch (selection.outcome) {
    case DateSelection::kNone:
      break;  // the result keeps status 0 and "NULL"
    case DateSelection::kOneDate:
    case DateSelection::kLaterOfTwo:
      // The outcome doubles as the reported status, so the numeric values of these enumerators are
      // part of the result's contract.
      ReportDate(selection.date, selection.outcome);
      break;
    case DateSelection::kIllegalDualDate:
      result_->date_status = DateSelection::kIllegalDualDate;
      result_->date_text = "illegal dual date";
      result_->date_confidence = 0;
      break;
  }
}

void CardExpDateRecognizer::ReportDate(const AcceptedDate& date, int32_t status) {
  char text[32];
  const int32_t* d = date.digits;
  if (date.digit_count == 6) {
    date_text_length_ = 8;
    std::snprintf(text, sizeof(text), "%d%d%c%d%d%c%d%d", d[0], d[1], date.separator, d[2], d[3],
                  date.separator, d[4], d[5]);
  } else {
    date_text_length_ = 5;
    std::snprintf(text, sizeof(text), "%d%d%c%d%d", d[0], d[1], date.separator, d[2], d[3]);
  }
  const float threshold = date.digit_count == 6 ? six_digit_threshold_ : four_digit_threshold_;
  // A weak date is still reported in full and only its status turns negative: with a four-digit
  // threshold of 2.0, a single date of confidence 1.8 gets status -1.
  result_->date_status = date.date_confidence < threshold ? -status : status;
  result_->date_text = text;
  result_->date_confidence = date.date_confidence;
  result_->num_date_digits = date.digit_count;
  // Grid columns become pixels: a mean column of 38 at a step of 2 gives 76. The cast drops the
  // fraction.
  result_->date_center_x = static_cast<int32_t>(date.mean_column * static_cast<float>(step_x_));
  result_->date_center_y = static_cast<int32_t>(date.mean_row * static_cast<float>(step_y_));
  result_->SetDatePositions(step_x_, step_y_, date.digit_columns, date.digit_rows);
}

void CardExpDateRecognizer::ReclassifyWindow(int32_t q, int32_t j) {
  const int stage = third_stage_ ? 3 : 2;
  // Leaves out the background, the last class, whose row keeps its earlier value.
  const int32_t characters = num_classes_ - 1;
  if (!soft_max_) {
    ClassifyWindow(q, j, false, stage, characters, unsmoothed_.get());
    return;
  }
  hog_->ComputeWindowFeatures(q * step_x_, j * step_y_, votes_.data(), workspace_.get());
  classifier_->Classify(workspace_.get(), false, stage);
  const float* scores = workspace_->GetScores();
  // Shifted by the largest argument, so that large scores cannot overflow
  // exp (inf / inf); the quotients are the same.
  float largest = -std::numeric_limits<float>::infinity();
  for (int32_t k = 0; k < characters; ++k) largest = std::max(largest, scores[k] * sigmoid_alpha_);
  float sum = 0.0f;
  // With alpha 1, scores of 200 and 198 give exp(0) = 1 and exp(-2) = 0.135, hence 0.881 and
  // 0.119. The largest score adds exactly 1, so for finite scores the sum cannot be zero.
  for (int32_t k = 0; k < characters; ++k) sum += std::exp(scores[k] * sigmoid_alpha_ - largest);
  for (int32_t k = 0; k < characters; ++k) {
    unsmoothed_[MatrixIndex(k, q, j)] = std::exp(scores[k] * sigmoid_alpha_ - largest) / sum;
  }
}

// Works in three passes: re-read the windows of all digit cells, smooth once, then pool each cell.
// Smoothing mixes neighbouring windows, so pooling a cell before its neighbours are re-read would
// blend old and new values.
void CardExpDateRecognizer::ComputeDateConfidences(int32_t digit_count, const int32_t* columns,
                                                   const int32_t* rows) {
  StageTimer timer("ComputeDateConfidences");
  std::memset(digit_confidences_, 0, sizeof(digit_confidences_));
  // The clamp keeps the writes inside digit_confidences_, which holds ten values for each of
  // kMaxDigits digits.
  const int32_t count = std::min(std::max(digit_count, 0), DateModels::kMaxDigits);
  for (int32_t d = 0; d < count; ++d) {
    const CellWindow w = SearchWindow(columns[d], rows[d]);
    for (int32_t q = w.first_column; q <= w.last_column; ++q) {
      for (int32_t j = w.first_row; j <= w.last_row; ++j) {
        if (NeedsReread(q, j)) ReclassifyWindow(q, j);
      }
    }
  }
  {
    StageTimer stage("SmoothConfidenceMatrix");
    SmoothConfidenceMatrix(unsmoothed_.get(), matrix_dims_, sigma_conf_, matrix_scratch_.get());
  }
  for (int32_t d = 0; d < count; ++d) {
    const CellWindow w = SearchWindow(columns[d], rows[d]);
    for (int32_t k = 0; k < 10; ++k) digit_confidences_[d * 10 + k] = TopValuesMean(k, w);
  }
}

void CardExpDateRecognizer::ComputeBestLegalDate(int32_t digit_count, int32_t* digits,
                                                 float* confidence) {
  // The qualified name is needed: inside the class the plain name finds this member, which hides
  // the free function. That function returns false for a digit count it does not handle.
  if (!research_vision::ComputeBestLegalDate(digit_confidences_, digit_count, legal_years_, digits,
                                             confidence)) {
    LogLine("I only process 4-digit or 6-digit dates!");
    ExitOnModelError();
  }
}

}  // namespace research_vision
