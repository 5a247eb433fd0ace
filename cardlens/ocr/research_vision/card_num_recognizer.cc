#include "ocr/research_vision/card_num_recognizer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ocr/research_vision/log_sink.h"
#include "ocr/research_vision/luhn.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/ransac_line_fitter.h"
#include "ocr/research_vision/smoothing.h"
#include "ocr/research_vision/stage_timer.h"

namespace research_vision {

CardNumRecognizer::CardNumRecognizer(std::unique_ptr<ModelBundle> bundle, const PlaneDims& dims,
                                     const CallerLayouts& layouts, bool checksum_disabled)
    : CardRecognizer(std::move(bundle), kParamEntry, dims), checksum_disabled_(checksum_disabled) {
  if (!IsModelValid()) return;
  layouts_ = std::make_unique<CardLayoutModels>(this->bundle().params(), layouts);
  samples_.assign(2 * static_cast<size_t>(grid_cols_), 0);
  profile_.assign(grid_cols_, 0.0f);
  neighbourhood_.assign(static_cast<size_t>(grid_cols_) * grid_rows_, 0.0f);
}

CardNumRecognizer::~CardNumRecognizer() = default;

int CardNumRecognizer::RecognizeCard(uint8_t* image) {
  StageTimer timer("RecognizeCard");
  result_->SetCount(0);
  // The digits are classes 0..9, followed by at least the non-digit class.
  if (!IsModelValid() || num_classes_ < kDigitClasses + 1 || !layouts_->ScalesValid()) {
    return kMalformedModel;
  }
  if (!layouts_->IsValid() || image == nullptr) return kInvalidInput;
  {
    StageTimer stage("SmoothImage");
    PrepareImage(image);
  }
  {
    StageTimer stage("ComputeConfidenceMatrix");
    ComputeConfidenceMatrix(gate_);
  }
  std::memcpy(unsmoothed_.get(), confidences_.get(), sizeof(float) * num_confidences_);
  LogLine("Smoothing confidence matrix...");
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
  if (!found) return kTooFewPoints;
  LogLine("Yes. Entering line fitting...");
  {
    StageTimer stage("Find2DLine");
    found = fitter_->Find2DLine(points_.data(), num_points_, point_weights_.data());
  }
  LogLine("Exiting line fitting. Found a line?");
  if (!found) return kNoTextLine;
  LogLine("Yes.");
  LogLine("Entering model search...");
  {
    StageTimer stage("FindCardModel");
    found = FindCardModel();
  }
  LogLine("Exiting model search. Found a model?");
  if (!found) {
    result_->SetCount(0);
    return kNoLayout;
  }
  LogLine("Yes.");
  LogLine("Gathering confidences for each digit position...");
  {
    StageTimer stage("ComputeDigitConfidences");
    ComputeDigitConfidences();
  }
  LogLine("Computing card digits...");
  {
    StageTimer stage("GetCardDigits");
    GetCardDigits();
  }
  return kRecognized;
}

int CardNumRecognizer::FindCardModel() {
  struct LineFit {
    int32_t layout = -1;
    float confidence = 0;
    float pitch = 0;
    float shift = 0;
    int32_t base_x = 0;
  };
  const int32_t num_lines = fitter_->GetNumLines();
  std::vector<LineFit> fits(num_lines);
  bool any_long_enough = false;
  for (int32_t l = 0; l < num_lines; ++l) {
    const FittedLine& line = fitter_->GetLine(l);
    const int32_t m = line.SamplePoints(samples_.data(), grid_cols_ - 1, grid_rows_ - 1);
    if (m < min_line_length_ || m < 1) {
      LogLine("Line too short... Discarded.");
      continue;
    }
    any_long_enough = true;
    fits[l].base_x = samples_[0];
    LogLine("Collecting best confidences along each line...");
    // Each line gets its own profile: sample i of one line and of another
    // lie at different places of the field.
    std::fill(profile_.begin(), profile_.end(), 0.0f);
    for (int32_t i = 0; i < m; ++i) {
      const int32_t x = samples_[2 * i], y = samples_[2 * i + 1];
      if (confidences_[MatrixIndex(0, x, y)] == 0.0f) continue;
      for (int32_t k = 0; k < num_classes_ - 1; ++k) {
        profile_[i] = std::max(profile_[i], confidences_[MatrixIndex(k, x, y)]);
      }
    }
    LogLine("Fitting a model to a line...");
    layouts_->FitBestModel(profile_.data(), m);
    fits[l].layout = layouts_->GetBestModelIndex();
    fits[l].confidence = layouts_->GetBestConfidence();
    fits[l].pitch = layouts_->GetBestPitch();
    fits[l].shift = layouts_->GetBestShift();
  }
  if (!any_long_enough) {
    LogLine("Failed to recognize card number.");
    LogLine("Too less line pixels inside the image area.");
    return 0;
  }
  int32_t chosen = -1;
  float running_best = 0.0f;
  for (int32_t l = 0; l < num_lines; ++l) {
    if (fits[l].layout < 0) continue;
    if (fits[l].confidence >= running_best) {
      chosen = l;
      running_best = fits[l].confidence;
    }
  }
  if (chosen < 0) {
    LogLine("Failed to recognize card number.");
    return 0;
  }
  const LineFit& fit = fits[chosen];
  result_->SetCount(layouts_->GetNumDigits(fit.layout));
  layouts_->GetDigitPositions(fitter_->GetLine(chosen), fit.base_x, fit.layout, fit.pitch,
                              fit.shift, result_->GetXPositions(), result_->GetYPositions());
  return 1;
}

void CardNumRecognizer::ComputeDigitConfidences() {
  const int32_t r = fine_grained_char_search_range_;
  const int stage = third_stage_ ? 3 : 2;
  const int32_t count = result_->GetCount();
  const int32_t characters = num_classes_ - 1;
  float* confidences = result_->GetConfidences();
  std::memset(confidences, 0, sizeof(float) * count * characters);
  const int32_t* xs = result_->GetXPositions();
  const int32_t* ys = result_->GetYPositions();
  auto range = [r](int32_t centre, int32_t size, int32_t* first, int32_t* last) {
    *first = static_cast<int32_t>(std::max<int64_t>(int64_t{centre} - r, 0));
    *last = static_cast<int32_t>(std::min<int64_t>(int64_t{centre} + r, size - 1));
  };
  for (int32_t d = 0; d < count; ++d) {
    int32_t q0, q1, j0, j1;
    range(xs[d], grid_cols_, &q0, &q1);
    range(ys[d], grid_rows_, &j0, &j1);
    for (int32_t q = q0; q <= q1; ++q) {
      for (int32_t j = j0; j <= j1; ++j) {
        // Windows the gate rejected were never scored; stage 3 re-reads all.
        if (third_stage_ || !(unsmoothed_[MatrixIndex(0, q, j)] > 0.0f)) {
          ClassifyWindow(q, j, false, stage, characters, unsmoothed_.get());
        }
      }
    }
  }
  SmoothConfidenceMatrix(unsmoothed_.get(), matrix_dims_, sigma_conf_, matrix_scratch_.get());
  for (int32_t d = 0; d < count; ++d) {
    int32_t q0, q1, j0, j1;
    range(xs[d], grid_cols_, &q0, &q1);
    range(ys[d], grid_rows_, &j0, &j1);
    for (int32_t k = 0; k < characters; ++k) {
      size_t n = 0;
      for (int32_t q = q0; q <= q1; ++q) {
        for (int32_t j = j0; j <= j1; ++j) neighbourhood_[n++] = unsmoothed_[MatrixIndex(k, q, j)];
      }
      // A neighbourhood outside the grid has no values: confidence 0.
      if (n == 0) continue;
      std::sort(neighbourhood_.begin(), neighbourhood_.begin() + n);
      const size_t top = n / 2 + 1;
      float sum = 0.0f;
      for (size_t i = n - top; i < n; ++i) sum += neighbourhood_[i];
      confidences[d * characters + k] = sum / static_cast<float>(top);
    }
  }
}

void CardNumRecognizer::GetCardDigits() {
  const int32_t count = result_->GetCount();
  const int32_t characters = num_classes_ - 1;
  const float* confidences = result_->GetConfidences();
  int32_t* labels = result_->GetLabels();
  float digit_confidences[kMaxLuhnDigits * kDigitClasses];
  for (int32_t d = 0; d < count; ++d) {
    const float* row = confidences + d * characters;
    int32_t best = 0;
    for (int32_t k = 1; k < kDigitClasses; ++k) {
      if (row[k] > row[best]) best = k;
    }
    labels[d] = best;
    std::copy(row, row + kDigitClasses, digit_confidences + d * kDigitClasses);
  }
  const int32_t checksum = ComputeLuhnChecksum(labels, count);
  if (checksum != 0 && !checksum_disabled_) {
    RunLuhnViterbi(digit_confidences, count, labels);
  } else if (checksum_disabled_) {
    LogLine("Viterbi did not run: Checksum disabled.");
  } else {
    LogLine("Viterbi did not run: Checksum == 0.");
  }
}

}  // namespace research_vision
