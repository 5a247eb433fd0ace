// Token-level helpers shared by the spread-spectrum and multi-tone modems.
#ifndef AUDIO_CORVALINK_TOKEN_SELECTOR_H_
#define AUDIO_CORVALINK_TOKEN_SELECTOR_H_

#include <vector>

namespace audio_corvalink {

// The symbol that makes the sum of all symbols a multiple of
// alphabet_size - 1 (the data alphabet without the spacer).
int ComputeChecksumSymbol(int alphabet_size, const std::vector<int>& symbols);

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_TOKEN_SELECTOR_H_
