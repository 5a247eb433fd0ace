// Multi-tone encoder: a token becomes a spacer frame followed by one frame
// per data symbol (and optionally a checksum symbol), each frame the sum of
// the symbol's tones under the amplitude window.
#ifndef AUDIO_CORVALINK_DTMF_DTMF_ENCODER_H_
#define AUDIO_CORVALINK_DTMF_DTMF_ENCODER_H_

#include <cstdint>
#include <vector>

#include "audio/corvalink/dtmf/byte_symbol_converter.h"
#include "audio/corvalink/dtmf/dtmf_encoder_params.h"

namespace audio_corvalink {

class DtmfEncoder {
 public:
  // Fatal on parameters that fail ValidateDtmfEncoderParams.
  explicit DtmfEncoder(const DtmfEncoderParams& params);

  // token_bytes: bytes_in_token bytes. Replaces *audio_samples with the
  // token's waveform.
  void Encode(const std::vector<uint8_t>& token_bytes, std::vector<float>* audio_samples) const;
  // Fatal unless IsValidSymbolSequence(token_message_symbols).
  void EncodeSymbols(const std::vector<int>& token_message_symbols,
                     std::vector<float>* audio_samples) const;
  // True for symbols_in_token non-spacer symbols whose value fits the token.
  bool IsValidSymbolSequence(const std::vector<int>& symbols) const;

  const DtmfEncoderParams& params() const { return params_; }
  int frame_size() const { return frame_size_; }

 private:
  // Adds one frame of a phase-0 sine of `frequency` Hz to *result.
  void AddTone(float frequency, std::vector<float>* result) const;
  // Replaces *result with the windowed frame of `symbol`.
  void SymbolWaveform(int symbol, std::vector<float>* result) const;

  DtmfEncoderParams params_;  // window_samples holds frame_size_ values.
  int alphabet_size_;         // symbol_table size.
  ByteSymbolConverter converter_;
  int frame_size_;
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_DTMF_DTMF_ENCODER_H_
