// Reads the card number from the rectified number field: confident digit
// positions, text lines through them, a printed layout fitted along the best
// line, a careful re-read of every digit cell and the Luhn repair.
#ifndef CARDLENS_OCR_RESEARCH_VISION_CARD_NUM_RECOGNIZER_H_
#define CARDLENS_OCR_RESEARCH_VISION_CARD_NUM_RECOGNIZER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "ocr/research_vision/card_layout_models.h"
#include "ocr/research_vision/card_recognizer.h"

namespace research_vision {

class CardNumRecognizer : public CardRecognizer {
 public:
  // Results of RecognizeCard.
  static constexpr int kRecognized = 1;
  // kTooFewPoints (-1) and kNoTextLine (-2): see CardRecognizer.
  static constexpr int kNoLayout = -3;
  // The model cannot drive the recognizer (see CardRecognizer).
  static constexpr int kMalformedModel = -4;
  // The caller's layouts are malformed, or there is no image.
  static constexpr int kInvalidInput = -5;

  // The digit classes 0..9 and at least one non-digit class.
  static constexpr int32_t kDigitClasses = 10;

  static constexpr const char* kParamEntry = "params_cardnum.txt";

  CardNumRecognizer(std::unique_ptr<ModelBundle> bundle, const PlaneDims& dims,
                    const CallerLayouts& layouts, bool checksum_disabled);
  ~CardNumRecognizer() override;

  // Reads the number from the planar image (smoothed in place). On success
  // the result holds the digit count, the digits, their window-grid positions
  // and count x 10 digit confidences.
  int RecognizeCard(uint8_t* image);

  const CardLayoutModels& layouts() const { return *layouts_; }

 private:
  int FindCardModel();
  void ComputeDigitConfidences();
  void GetCardDigits();

  std::unique_ptr<CardLayoutModels> layouts_;
  bool checksum_disabled_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_CARD_NUM_RECOGNIZER_H_
