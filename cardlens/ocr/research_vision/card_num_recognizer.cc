/*
 * Runs a chain of steps over one number field: prepare the image, find text lines, fit a digit
 * layout along them, read each digit cell again, then pick and repair the digits. RecognizeCard
 * drives the chain and stops at the first step that fails, returning that step's status. The steps
 * hand data on through members: the fitter's lines, the confidence matrices inherited from the
 * base class, and result_. FindCardModel sets the digit count and positions there, and both later
 * steps read them, so the order cannot change.
 */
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
  // Without a valid model, layouts_ stays null. RecognizeCard therefore tests IsModelValid before
  // it touches layouts_, and layouts() must not be called in that state.
  if (!IsModelValid()) return;
  // The line search and the layout fit read the character classes only,
  // not the last (no character) one.
  read_classes_ = num_classes_ - 1;
  layouts_ = std::make_unique<CardLayoutModels>(this->bundle().params(), layouts);
}

CardNumRecognizer::~CardNumRecognizer() = default;

int CardNumRecognizer::RecognizeCard(uint8_t* image) {
  StageTimer timer("RecognizeCard");
  // The count is cleared first so that an early return leaves an empty result, not the digits of
  // an earlier call.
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
  const int lines = FindTextLines(gate_);
  if (lines != kTextLinesFound) return lines;
  LogLine("Entering model search...");
  int found;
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

// Fits the layouts to each line's confidence profile in turn, then keeps the line with the best
// fit. layouts_ and the line buffers hold the state of one line at a time, so the values needed
// later are copied into fits before the next line overwrites them. Returns 0 when no line is long
// enough or no layout could be placed.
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
    // The last class here is inclusive: with 11 classes it is 9, the last character class.
    const int32_t m = SampleLineProfile(fitter_->GetLine(l), num_classes_ - 2);
    if (m == 0) continue;
    any_long_enough = true;
    LogLine("Collecting best confidences along each line...");
    fits[l].base_x = line_samples_[0];
    LogLine("Fitting a model to a line...");
    layouts_->FitBestModel(line_profile_.data(), m);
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
    // On equal confidence the later line wins. A fit with a negative or NaN confidence is not
    // chosen.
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

// Classifies the windows around each digit position without the gate, at stage 3 if the model has
// one, and reduces each cell to one confidence per character. The two loops stay separate because
// smoothing mixes neighbouring windows, so every cell must be re-read before it.
void CardNumRecognizer::ComputeDigitConfidences() {
  const int stage = third_stage_ ? 3 : 2;
  const int32_t count = result_->GetCount();
  const int32_t characters = num_classes_ - 1;
  float* confidences = result_->GetConfidences();
  std::memset(confidences, 0, sizeof(float) * count * characters);
  const int32_t* xs = result_->GetXPositions();
  const int32_t* ys = result_->GetYPositions();
  for (int32_t d = 0; d < count; ++d) {
    const CellWindow w = SearchWindow(xs[d], ys[d]);
    for (int32_t q = w.first_column; q <= w.last_column; ++q) {
      for (int32_t j = w.first_row; j <= w.last_row; ++j) {
        if (NeedsReread(q, j)) ClassifyWindow(q, j, false, stage, characters, unsmoothed_.get());
      }
    }
  }
  // From here unsmoothed_ holds smoothed values. FindTextLines has to fill it afresh before these
  // steps run again.
  SmoothConfidenceMatrix(unsmoothed_.get(), matrix_dims_, sigma_conf_, matrix_scratch_.get());
  for (int32_t d = 0; d < count; ++d) {
    const CellWindow w = SearchWindow(xs[d], ys[d]);
    for (int32_t k = 0; k < characters; ++k) confidences[d * characters + k] = TopValuesMean(k, w);
  }
}

// Labels each position with its strongest digit, the lower digit on a tie. The first ten columns
// of each row are packed into a local array, so with 12 classes, where a row has 11 values, the
// repair still gets rows of ten. The confidences in result_ stay as measured even when the labels
// are repaired.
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
