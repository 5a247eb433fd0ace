// Turns the bytes of one token into the spread-spectrum audio a speaker
// plays: a spacer frame, one frame per data symbol and an optional checksum
// frame, optionally high-passed, resampled to the broadcast rate and scaled
// to a fixed peak.
#ifndef AUDIO_CORVALINK_CORVALINK_ENCODER_H_
#define AUDIO_CORVALINK_CORVALINK_ENCODER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/corvalink/symbol_wave_coder.h"
#include "audio/corvalink/token_symbol_converter.h"

namespace audio_corvalink {

struct CorvalinkEncoderParams {
  int symbols_in_token = 16;              // Data symbols per token.
  bool add_checksum_symbol = false;       // Append one checksum frame.
  bool high_pass_above_carrier = false;   // Remove everything below the carrier.
  float peak_amplitude = 0.5f;            // Largest output magnitude, 16-bit units / 32768.
  float start_transition_duration = 0.005f;  // Seconds.
  float broadcast_sample_rate = 0.0f;     // Hz of the output; must be set (> 0).
};

class CorvalinkEncoder {
 public:
  // symbol_wave_coder must not be null (fatal).
  CorvalinkEncoder(std::unique_ptr<SymbolWaveCoder> symbol_wave_coder,
                   const CorvalinkEncoderParams& params);

  // Bytes -> symbols (most significant digit first) -> EncodeSymbols.
  bool Encode(const std::vector<uint8_t>& bytes, std::vector<float>* samples);
  // Exactly symbols_in_token data symbols; false (with a logged error and the
  // output untouched) otherwise.
  bool EncodeSymbols(const std::vector<int>& symbols, std::vector<float>* samples);
  // The last start_transition_duration of the token audio (repeated
  // cyclically when the token is shorter) under a linear fade-in, to play
  // right before the token.
  bool MakeStartTransition(const std::vector<float>& samples, std::vector<float>* transition);

  const SymbolWaveCoder& symbol_wave_coder() const { return *symbol_wave_coder_; }
  const CorvalinkEncoderParams& params() const { return params_; }

 private:
  std::unique_ptr<SymbolWaveCoder> symbol_wave_coder_;  // Never null.
  std::unique_ptr<TokenSymbolConverter> token_symbol_converter_;
  CorvalinkEncoderParams params_;
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_CORVALINK_ENCODER_H_
