#include "ocr/research_vision/luhn.h"

namespace research_vision {
namespace {

constexpr int kStates = 10;

// Contribution of digit d at a position: itself, or doubled with the digits
// of the double added, at every second position from the right.
int Contribution(int d, bool doubled) {
  if (!doubled) return d;
  const int twice = 2 * d;
  return twice > 9 ? twice - 9 : twice;
}

}  // namespace

int32_t ComputeLuhnChecksum(const int32_t* digits, int32_t n) {
  int32_t sum = 0;
  for (int32_t from_end = 0; from_end < n; ++from_end) {
    const int32_t d = digits[n - 1 - from_end];
    sum += from_end % 2 == 0 ? d : 11 * d / 5;
  }
  return sum % 10;
}

void RunLuhnViterbi(const float* confidences, int32_t n, int32_t* digits) {
  if (n < 1 || n > kMaxLuhnDigits) return;
  if (n == 1) {
    // The only one-digit string with checksum 0.
    digits[0] = 0;
    return;
  }
  // States: the partial Luhn sum mod 10 of the digits from p to the end.
  float score[kMaxLuhnDigits][kStates];
  int digit[kMaxLuhnDigits][kStates];
  int predecessor[kMaxLuhnDigits][kStates];
  const auto c = [confidences](int p, int d) { return confidences[p * kStates + d]; };
  const auto doubled = [n](int p) { return (p % 2) != ((n - 1) % 2); };

  for (int s = 0; s < kStates; ++s) {
    score[n - 1][s] = c(n - 1, s);
    digit[n - 1][s] = s;
    predecessor[n - 1][s] = s;
  }
  for (int p = n - 2; p >= 1; --p) {
    for (int s = 0; s < kStates; ++s) {
      score[p][s] = 0.0f;
      // A state no candidate improves on keeps a consistent digit 0.
      digit[p][s] = 0;
      predecessor[p][s] = s;
    }
    for (int s = 0; s < kStates; ++s) {
      for (int d = 0; d < 10; ++d) {
        const float candidate = score[p + 1][s] + c(p, d);
        const int next = (s + Contribution(d, doubled(p))) % 10;
        if (candidate > score[p][next]) {
          score[p][next] = candidate;
          digit[p][next] = d;
          predecessor[p][next] = s;
        }
      }
    }
  }
  float best = 0.0f;
  int first = 0;
  for (int d = 0; d < 10; ++d) {
    const float candidate = c(0, d) + score[1][(10 - Contribution(d, doubled(0))) % 10];
    if (candidate > best) {
      best = candidate;
      first = d;
    }
  }
  digits[0] = first;
  int state = (10 - Contribution(first, doubled(0))) % 10;
  for (int p = 1; p < n; ++p) {
    digits[p] = digit[p][state];
    state = predecessor[p][state];
  }
}

}  // namespace research_vision
