/*
 * Maps labels to characters and back through one table, with compile-time checks on its size and
 * blank.
 */
#include "ocr/research_vision/name_alphabet.h"

namespace research_vision {

// The extra 1 is the literal's terminating NUL, which no label reaches.
static_assert(sizeof(kNameAlphabet) == kNameAlphabetSize + 1, "alphabet and its size disagree");
static_assert(kNameAlphabet[kNameSpaceLabel] == ' ', "the last label is the blank");

char LabelToChar(int32_t label) {
  if (label < 0 || label >= kNameAlphabetSize) return ' ';
  return kNameAlphabet[label];
}

int32_t CharToLabel(char c) {
  for (int32_t i = 0; i < kNameAlphabetSize; ++i) {
    if (kNameAlphabet[i] == c) return i;
  }
  return -1;
}

}  // namespace research_vision
