// Maximal-length spreading codes from a table of shift-register taps.
#ifndef AUDIO_CORVALINK_CODE_SIGNAL_GENERATOR_H_
#define AUDIO_CORVALINK_CODE_SIGNAL_GENERATOR_H_

#include <vector>

namespace audio_corvalink {

constexpr int kMinTaps = 5;
constexpr int kMaxTaps = 11;

// Number of codes for a register of number_of_taps bits (3 up to 6 taps,
// else 4); 0 outside kMinTaps .. kMaxTaps.
int NumCodes(int number_of_taps);

// Register positions of code (number_of_taps, code_number); empty when the
// pair is not in the table.
const std::vector<int>& CodeTaps(int number_of_taps, int code_number);

// Replaces *code_signal with the 2^number_of_taps - 1 chips (+1.0 for a 1
// bit, -1.0 for a 0 bit) of code (number_of_taps, code_number). A pair
// outside the table is a fatal error.
void GenerateCodeSignal(int number_of_taps, int code_number, std::vector<float>* code_signal);

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_CODE_SIGNAL_GENERATOR_H_
