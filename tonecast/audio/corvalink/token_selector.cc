#include "audio/corvalink/token_selector.h"

namespace audio_corvalink {

int ComputeChecksumSymbol(int alphabet_size, const std::vector<int>& symbols) {
  const int modulus = alphabet_size - 1;
  long sum = 0;
  for (int symbol : symbols) sum += symbol;
  return static_cast<int>((modulus - (sum % modulus)) % modulus);
}

}  // namespace audio_corvalink
