// The character positions found on one candidate text line of the name
// field, with their class values.
#ifndef CARDLENS_OCR_RESEARCH_VISION_CHAR_CANDIDATES_H_
#define CARDLENS_OCR_RESEARCH_VISION_CHAR_CANDIDATES_H_

#include <cstdint>
#include <vector>

#include "ocr/research_vision/name_alphabet.h"

namespace research_vision {

struct CharCandidates {
  static constexpr int32_t kMaxPositions = 26;

  // Invariant: positions.size() <= kMaxPositions; after the class values are
  // prepared, best_labels and best_values have one entry per position.
  std::vector<int32_t> best_labels;  // per position, the label of the highest value
  std::vector<int32_t> positions;  // indices among the line's sampled points
  // Row j for position j: class probabilities, later log-probabilities.
  float values[kMaxPositions][kNameAlphabetSize] = {};
  std::vector<float> best_values;  // per position, the value of the best label
  float sum = 0;  // sum of best values
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_CHAR_CANDIDATES_H_
