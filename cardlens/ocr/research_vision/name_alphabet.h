// The characters a cardholder name is read in. A label is an index into the
// alphabet: 0..25 the letters, 26 '.', 27 '-', 28 the blank; the name
// network's class k is label k.
#ifndef CARDLENS_OCR_RESEARCH_VISION_NAME_ALPHABET_H_
#define CARDLENS_OCR_RESEARCH_VISION_NAME_ALPHABET_H_

#include <cstdint>

namespace research_vision {

constexpr char kNameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.- ";
constexpr int32_t kNameAlphabetSize = 29;
constexpr int32_t kNameSpaceLabel = 28;

// The alphabet character of `label`; ' ' for a label outside 0..28.
char LabelToChar(int32_t label);
// Label of the first occurrence of `c` in the alphabet; -1 when absent.
int32_t CharToLabel(char c);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_NAME_ALPHABET_H_
