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
  if (!IsModelValid()) return;
  const ModelParams& p = this->bundle().params();
  relative_threshold_ = p.date_conf_relative_thresh;
  four_digit_threshold_ = 4 * p.expdate_conf_thresh_4digit;
  six_digit_threshold_ = 6 * p.expdate_conf_thresh_6digit;
  reject_illegal_dual_date_ = p.reject_illegal_dual_date != 0;
  SetCurrentYear(ClockYear());
  date_models_ = std::make_unique<DateModels>(p);
  date_model_valid_ = num_classes_ == kDateClasses && date_models_->IsValid();
  if (!date_model_valid_) LogLine("Invalid model data.");
  samples_.assign(2 * (static_cast<size_t>(grid_cols_) + 1), 0);
  digit_profile_.assign(grid_cols_ + 1, 0.0f);
  separator_profile_.assign(2 * (static_cast<size_t>(grid_cols_) + 1), 0.0f);
  neighbourhood_.assign(static_cast<size_t>(grid_cols_) * grid_rows_, 0.0f);
}

CardExpDateRecognizer::~CardExpDateRecognizer() { date_models_.reset(); }

void CardExpDateRecognizer::SetCurrentYear(int32_t year) {
  current_year_ = year;
  year_plausible_ = year >= kEarliestYear && year <= kLatestYear;
  if (!IsModelValid()) return;
  const ModelParams& p = bundle().params();
  if (p.legal_year_bound_past < 0) past_span_ = p.legal_year_span_past;
  card_duration_ = p.max_card_duration_year;
  legal_years_ = ComputeLegalYearRange(year, p.legal_year_span_past, p.legal_year_bound_past,
                                       p.legal_year_bound_future, p.max_card_duration_year);
}

int CardExpDateRecognizer::RecognizeExpDate(uint8_t* image) {
  StageTimer timer("RecognizeExpDate");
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
  hog_->SetImage(image);
  LogLine("Computing gradient orientations...");
  hog_->ComputeGradients(bins_.get(), magnitudes_.get());
  LogLine("Computing raw confidnece matrix...");
  {
    StageTimer stage("ComputeConfidenceMatrix");
    ComputeConfidenceMatrix(true);
  }
  LogLine("Smoothing confidence matrix...");
  std::memcpy(unsmoothed_.get(), confidences_.get(), sizeof(float) * num_confidences_);
  {
    StageTimer stage("SmoothConfidenceMatrix");
    SmoothConfidenceMatrix(confidences_.get(), matrix_dims_, sigma_conf_, matrix_scratch_.get());
  }
  LogLine("Searching for possible digit locations...");
  int found;
  {
    StageTimer stage("FindPointsForLineFitting");
    found = FindPointsForLineFitting();
  }
  LogLine("Found sufficient number of points?");
  if (!found) {
    LogLine("failed to find points for line fitting");
    return kTooFewPoints;
  }
  LogLine("Yes. Entering line fitting...");
  {
    StageTimer stage("Find2DLine");
    found = fitter_->Find2DLine(points_.data(), num_points_, point_weights_.data());
  }
  LogLine("Exiting line fitting. Found a line?");
  if (!found) {
    LogLine("failed to fit a line");
    return kNoTextLine;
  }
  LogLine("Yes.");
  LogLine("Entering date models search...");
  found = FindDateModel();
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
  return result_->date_status == 0 ? kNoDateModel : kRecognized;
}

int CardExpDateRecognizer::FindDateModel() {
  StageTimer timer("FindDateModel");
  LogLine("++++++++++++++++++++++++++++++++++++++++++++++++");
  LogLine("+++++++++++++++ Find Date Model ++++++++++++++++");
  LogLine("++++++++++++++++++++++++++++++++++++++++++++++++");
  for (DateCandidate& c : candidates_) c = DateCandidate();
  const int32_t num_lines = std::min(fitter_->GetNumLines(), kMaxLines);
  bool any_used = false;
  for (int32_t l = 0; l < num_lines; ++l) {
    const FittedLine& line = fitter_->GetLine(l);
    const int32_t n = line.SamplePoints(samples_.data(), grid_cols_ - 1, grid_rows_ - 1);
    if (n < min_line_length_ || n < 1) {
      LogLine("Line too short... Discarded.");
      continue;
    }
    any_used = true;
    const int32_t first_column = samples_[0];
    LogLine("Collecting best confidences along each line.");
    // Each line gets its own profile: sample i of one line and of another
    // lie at different places of the field.
    std::fill(digit_profile_.begin(), digit_profile_.begin() + n, 0.0f);
    float* separators = separator_profile_.data();
    std::fill(separators, separators + 2 * static_cast<size_t>(n), 0.0f);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t x = samples_[2 * i], y = samples_[2 * i + 1];
      if (confidences_[MatrixIndex(0, x, y)] == 0.0f) continue;
      for (int32_t k = 0; k <= num_classes_ - 4; ++k) {
        digit_profile_[i] = std::max(digit_profile_[i], confidences_[MatrixIndex(k, x, y)]);
      }
      separators[i] = confidences_[MatrixIndex(num_classes_ - 3, x, y)];
      separators[n + i] = confidences_[MatrixIndex(num_classes_ - 2, x, y)];
    }
    LogLine("Fitting a date model to a line...");
    date_models_->FitTopTwoDates(digit_profile_.data(), separators, n);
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
  result_->date_status = date.date_confidence < threshold ? -status : status;
  result_->date_text = text;
  result_->date_confidence = date.date_confidence;
  result_->num_date_digits = date.digit_count;
  result_->date_center_x = static_cast<int32_t>(date.mean_column * static_cast<float>(step_x_));
  result_->date_center_y = static_cast<int32_t>(date.mean_row * static_cast<float>(step_y_));
  result_->SetDatePositions(step_x_, step_y_, date.digit_columns, date.digit_rows);
}

void CardExpDateRecognizer::ReclassifyWindow(int32_t q, int32_t j) {
  const int stage = third_stage_ ? 3 : 2;
  const int32_t characters = num_classes_ - 1;
  if (!soft_max_) {
    ClassifyWindow(q, j, false, stage, characters, unsmoothed_.get());
    return;
  }
  hog_->ComputeWindowFeatures(q * step_x_, j * step_y_, bins_.get(), magnitudes_.get(),
                              workspace_.get());
  classifier_->Classify(workspace_.get(), false, stage);
  const float* scores = workspace_->GetScores();
  // Shifted by the largest argument, so that large scores cannot overflow
  // exp (inf / inf); the quotients are the same.
  float largest = -std::numeric_limits<float>::infinity();
  for (int32_t k = 0; k < characters; ++k) largest = std::max(largest, scores[k] * sigmoid_alpha_);
  float sum = 0.0f;
  for (int32_t k = 0; k < characters; ++k) sum += std::exp(scores[k] * sigmoid_alpha_ - largest);
  for (int32_t k = 0; k < characters; ++k) {
    unsmoothed_[MatrixIndex(k, q, j)] = std::exp(scores[k] * sigmoid_alpha_ - largest) / sum;
  }
}

void CardExpDateRecognizer::ComputeDateConfidences(int32_t digit_count, const int32_t* columns,
                                                   const int32_t* rows) {
  StageTimer timer("ComputeDateConfidences");
  std::memset(digit_confidences_, 0, sizeof(digit_confidences_));
  const int32_t count = std::min(std::max(digit_count, 0), DateModels::kMaxDigits);
  const int32_t r = fine_grained_char_search_range_;
  auto range = [r](int32_t centre, int32_t size, int32_t* first, int32_t* last) {
    *first = static_cast<int32_t>(std::max<int64_t>(int64_t{centre} - r, 0));
    *last = static_cast<int32_t>(std::min<int64_t>(int64_t{centre} + r, size - 1));
  };
  for (int32_t d = 0; d < count; ++d) {
    int32_t q0, q1, j0, j1;
    range(columns[d], grid_cols_, &q0, &q1);
    range(rows[d], grid_rows_, &j0, &j1);
    for (int32_t q = q0; q <= q1; ++q) {
      for (int32_t j = j0; j <= j1; ++j) {
        // Windows the gate rejected were never scored; stage 3 re-reads all.
        if (!third_stage_ && unsmoothed_[MatrixIndex(0, q, j)] > 0.0f) continue;
        ReclassifyWindow(q, j);
      }
    }
  }
  {
    StageTimer stage("SmoothConfidenceMatrix");
    SmoothConfidenceMatrix(unsmoothed_.get(), matrix_dims_, sigma_conf_, matrix_scratch_.get());
  }
  for (int32_t d = 0; d < count; ++d) {
    int32_t q0, q1, j0, j1;
    range(columns[d], grid_cols_, &q0, &q1);
    range(rows[d], grid_rows_, &j0, &j1);
    for (int32_t k = 0; k < 10; ++k) {
      size_t n = 0;
      for (int32_t q = q0; q <= q1; ++q) {
        for (int32_t j = j0; j <= j1; ++j) neighbourhood_[n++] = unsmoothed_[MatrixIndex(k, q, j)];
      }
      // A window wholly outside the grid has no values: confidence 0.
      if (n == 0) continue;
      std::sort(neighbourhood_.begin(), neighbourhood_.begin() + n);
      const size_t top = n / 2 + 1;
      float sum = 0.0f;
      for (size_t i = n - top; i < n; ++i) sum += neighbourhood_[i];
      digit_confidences_[d * 10 + k] = sum / static_cast<float>(top);
    }
  }
}

void CardExpDateRecognizer::ComputeBestLegalDate(int32_t digit_count, int32_t* digits,
                                                 float* confidence) {
  if (!research_vision::ComputeBestLegalDate(digit_confidences_, digit_count, legal_years_, digits,
                                             confidence)) {
    LogLine("I only process 4-digit or 6-digit dates!");
    ExitOnModelError();
  }
}

}  // namespace research_vision
