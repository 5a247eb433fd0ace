// Luhn checksum of card digits and the checksum-constrained Viterbi search
// that repairs a number whose checksum fails.
#ifndef CARDLENS_OCR_RESEARCH_VISION_LUHN_H_
#define CARDLENS_OCR_RESEARCH_VISION_LUHN_H_

#include <cstdint>

namespace research_vision {

constexpr int32_t kMaxLuhnDigits = 19;

// Luhn sum mod 10 of n digits (0..9); 0 means valid and is the answer for no digits.
int32_t ComputeLuhnChecksum(const int32_t* digits, int32_t n);

// Picks for n digits (1 .. kMaxLuhnDigits) the labels of the largest summed
// confidence among the strings with checksum 0; `confidences` holds n rows of
// 10 values, one per digit.
void RunLuhnViterbi(const float* confidences, int32_t n, int32_t* digits);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_LUHN_H_
