/*
 * Produces periodic ±1 codes by running a linear feedback shift register over tap positions looked
 * up in a constant table. NumCodes bounds the lookup, CodeTaps returns an empty list for unknown
 * pairs, and GenerateCodeSignal aborts on them before it touches the register.
 */
#include "audio/corvalink/code_signal_generator.h"

#include <algorithm>

#include "base/logging.h"

namespace audio_corvalink {
namespace {

using TapTable = std::vector<std::vector<std::vector<int>>>;

// Indexed by number_of_taps - kMinTaps, then code number. Every entry gives a
// sequence of period 2^n - 1 with 2^(n-1) ones.
const TapTable& Taps() {
  // Allocated once and never freed, so references into it stay valid even during static
  // destruction.
  static const TapTable* const table = new TapTable{
      {{2, 4}, {1, 2, 3, 4}, {0, 2, 3, 4}},
      {{4, 5}, {0, 3, 4, 5}, {1, 2, 4, 5}},
      {{3, 4, 5, 6}, {1, 4, 5, 6}, {1, 3, 5, 6}, {0, 3, 5, 6}},
      {{0, 5, 6, 7}, {2, 4, 6, 7}, {1, 2, 6, 7}, {3, 4, 5, 7}},
      {{1, 6, 7, 8}, {4, 5, 7, 8}, {3, 4, 7, 8}, {0, 4, 7, 8}},
      {{5, 6, 8, 9}, {0, 5, 8, 9}, {1, 4, 8, 9}, {1, 3, 8, 9}},
      {{1, 6, 9, 10}, {3, 6, 8, 10}, {1, 6, 8, 10}, {3, 5, 7, 10}},
  };
  return *table;
}

// Built when the library is loaded, like the rest of the constant tables.
[[maybe_unused]] const TapTable& kTapTableAtLoad = Taps();

}  // namespace

int NumCodes(int number_of_taps) {
  if (number_of_taps < kMinTaps || number_of_taps > kMaxTaps) return 0;
  return static_cast<int>(Taps()[number_of_taps - kMinTaps].size());
}

const std::vector<int>& CodeTaps(int number_of_taps, int code_number) {
  static const std::vector<int>* const empty = new std::vector<int>();
  if (code_number < 0 || code_number >= NumCodes(number_of_taps)) return *empty;
  return Taps()[number_of_taps - kMinTaps][code_number];
}

void GenerateCodeSignal(int number_of_taps, int code_number, std::vector<float>* code_signal) {
  CHECK(code_signal != nullptr);
  CHECK_GE(number_of_taps, kMinTaps);
  CHECK_LE(number_of_taps, 11);
  CHECK_GE(code_number, 0);
  // These limits mirror the row lengths of the table, so `taps` below is never empty and
  // max_element can be dereferenced.
  CHECK_LE(code_number, number_of_taps <= 6 ? 2 : 3);
  const std::vector<int>& taps = CodeTaps(number_of_taps, code_number);
  const int length = *std::max_element(taps.begin(), taps.end()) + 1;
  // The register starts with all ones, since an all-zero state would feed back zeros forever.
  std::vector<int> reg(length, 1);
  int p = 0;
  const int chips = (1 << number_of_taps) - 1;
  code_signal->resize(chips);
  for (int j = 0; j < chips; ++j) {
    int bit = 0;
    // `p` marks the newest bit, so tap t reads the bit made t + 1 steps ago. With taps {2, 4} the
    // output starts 0, 0, 0, 1, 1, 0, 1.
    for (int tap : taps) bit ^= reg[(p + tap) % length];
    // Stepping back lands on the oldest bit, which is overwritten, so the feedback must be
    // computed first.
    if (p == 0) p = length;
    --p;
    reg[p] = bit;
    (*code_signal)[j] = 2.0f * bit - 1.0f;
  }
}

}  // namespace audio_corvalink
