// One decoding hypothesis of the cardholder-name decoder; the recognition
// result keeps a copy of the chosen one.
#ifndef CARDLENS_OCR_RESEARCH_VISION_NAME_HYPOTHESIS_H_
#define CARDLENS_OCR_RESEARCH_VISION_NAME_HYPOTHESIS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace research_vision {

struct NameHypothesis {
  float decoding_score = 0;  // weighted sum of the six features
  float character_score = 0;  // sum of the log-probabilities of the labels taken
  float language_model_score = 0;  // sum of negated trie costs
  float spaces_before_name = 0;
  float chars_in_name = 0;  // blanks inside the name included
  float spaces_after_name = 0;
  float internal_spaces = 0;  // blanks appended right after a blank
  std::vector<float> all_position_values;  // one log-probability per position
  std::vector<float> name_character_values;  // non-blank characters of the name
  int32_t position_count = -1;
  std::string recognized_name;
  std::string matched_name;  // empty unless matched to an expected name
  int32_t match_code = -1;
  int32_t state = -1;  // -1 not started, 0 inside the name, -2 ended
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_NAME_HYPOTHESIS_H_
