// A non-negative integer of any length held as digits in a chosen base, with
// conversion between bases (token bytes <-> multi-tone symbols).
#ifndef AUDIO_DSP_DIGIT_SEQUENCE_H_
#define AUDIO_DSP_DIGIT_SEQUENCE_H_

#include <vector>

namespace audio_dsp {

// Invariants: base_ >= 2; digits_ is never empty, every digit lies in
// [0, base_), and the most significant digit is non-zero unless the number is
// the single digit 0 (ConvertBase keeps this too).
class DigitSequence {
 public:
  // digits: least significant first; an empty list is the number 0. Fatal on
  // a base below 2 or a digit outside [0, base).
  DigitSequence(const std::vector<int>& digits, int base);
  // value >= 0, base >= 2 (fatal otherwise).
  DigitSequence(int value, int base);

  // The same number in result_base; result_base x base() must stay within
  // 2^30 so that no intermediate digit overflows (fatal otherwise).
  DigitSequence ConvertBase(int result_base) const;

  const std::vector<int>& digits() const { return digits_; }
  int base() const { return base_; }

 private:
  DigitSequence() = default;
  // Splits every digit above the base into remainder and carry, appending
  // digits for what is left of the carry.
  void Carry();

  std::vector<int> digits_;  // Least significant first.
  int base_ = 2;
};

}  // namespace audio_dsp

#endif  // AUDIO_DSP_DIGIT_SEQUENCE_H_
