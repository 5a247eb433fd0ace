/*
 * Normalises digit lists and converts them between bases. Carry is the shared step: it splits a
 * single large value into digits, and it restores the digit range after each multiply-and-add in
 * ConvertBase.
 */
#include "audio/dsp/digit_sequence.h"

#include <limits>

#include "base/logging.h"

namespace audio_dsp {
namespace {
constexpr char kFile[] = "audio/dsp/digit_sequence.cc";
}  // namespace

DigitSequence::DigitSequence(const std::vector<int>& digits, int base) : digits_(digits), base_(base) {
  CHECK_GE_AT(base, 2, kFile, 11);
  // The empty list becomes a single 0, so back() below and digits_[0] elsewhere have an element to
  // use.
  if (digits_.empty()) digits_.push_back(0);
  for (const int digit : digits_) {
    CHECK_GE_AT(digit, 0, kFile, 19);
    CHECK_LT_AT(digit, base_, kFile, 20);
  }
  while (digits_.size() > 1 && digits_.back() == 0) digits_.pop_back();
}

DigitSequence::DigitSequence(int value, int base) : digits_({value}), base_(base) {
  CHECK_GE_AT(value, 0, kFile, 35);
  CHECK_GE_AT(base, 2, kFile, 36);
  Carry();
}

void DigitSequence::Carry() {
  // 1234 in base 10 leaves 4 with carry 123; the loop below then appends 3, 2 and 1. It stops at
  // carry 0, so it never appends a leading zero.
  int carry = 0;
  for (int& digit : digits_) {
    const int sum = digit + carry;
    digit = sum % base_;
    carry = sum / base_;
  }
  while (carry > 0) {
    digits_.push_back(carry % base_);
    carry /= base_;
  }
}

DigitSequence DigitSequence::ConvertBase(int result_base) const {
  CHECK_GE_AT(result_base, 2, kFile, 74);
  CHECK_LE_AT(result_base, (std::numeric_limits<int>::max() / 2 + 1) / base_, kFile, 75);
  DigitSequence result;
  result.base_ = result_base;
  result.digits_.assign(1, 0);
  // Horner's scheme from the most significant digit: result = result * base_ + digit. Carrying
  // after each step keeps the next multiplication within int.
  for (auto it = digits_.rbegin(); it != digits_.rend(); ++it) {
    for (int& digit : result.digits_) digit *= base_;
    result.digits_[0] += *it;
    result.Carry();
  }
  return result;
}

}  // namespace audio_dsp
