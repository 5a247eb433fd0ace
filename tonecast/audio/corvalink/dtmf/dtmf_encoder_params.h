// Parameters shared by the multi-tone encoder and decoder: frame timing, the
// tone table, which tones sound together for each symbol, and the amplitude
// envelope of a symbol.
#ifndef AUDIO_CORVALINK_DTMF_DTMF_ENCODER_PARAMS_H_
#define AUDIO_CORVALINK_DTMF_DTMF_ENCODER_PARAMS_H_

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/logging.h"

namespace audio_corvalink {

struct DtmfEncoderParams {
  DtmfEncoderParams();

  // Modem sample rate, Hz. Default 44100.
  float sample_rate;
  // Modem samples per tone-strength value in the decoder; the frame size is a
  // multiple of it. Default 16.
  int32_t baseband_decimation_factor;
  // Duration of one symbol, s. Default 0.05.
  float window_duration;
  // Amplitude envelope, one value per frame sample; empty lets the encoder
  // use a sine window. Default empty.
  std::vector<float> window_samples;
  // Tone table, Hz. Default: two octaves of five tones from 740 Hz.
  std::vector<float> tone_frequencies;
  // Tones sounding together per symbol. Default 2.
  int32_t tones_per_symbol;
  // Per symbol, the indices into tone_frequencies that sound together.
  // Default: all 2-subsets of the 10 default tones in lexicographic order
  // (45 symbols).
  std::vector<std::vector<int32_t>> symbol_table;
  // The symbol that starts every token and carries no data. Default: the
  // last symbol (44).
  int32_t spacer_symbol;
  // Token length, bytes. Default 5.
  int32_t bytes_in_token;
  // Whether a checksum symbol follows the data symbols. Default false.
  bool add_checksum_symbol;
  // Peak of the encoded waveform, in 16-bit units. Default 1.0.
  float max_amplitude;
};

// Replaces the tone table, rebuilds the symbol table from all
// tones_per_symbol-subsets of it (lexicographic) and makes the last symbol the
// spacer. params->tones_per_symbol is left as it is.
void SetToneFrequencies(const std::vector<float>& tone_frequencies, int tones_per_symbol,
                        DtmfEncoderParams* params);

// Fills window_samples with an attack-decay-sustain-release envelope (times
// in s, sustain_amplitude in [0, 1]) whose phases must fit in
// window_duration. Logs and returns false, leaving the window as it was, on
// bad input.
bool SetAdsrWindow(float attack, float decay, float sustain, float release,
                   float sustain_amplitude, DtmfEncoderParams* params);

// Fatal unless the parameters describe a usable modem.
void ValidateDtmfEncoderParams(const DtmfEncoderParams& params);

// Samples per symbol: a whole number of decimated samples.
int GetDtmfFrameSize(const DtmfEncoderParams& params);
// Data symbols per token.
int GetDtmfSymbolsInToken(const DtmfEncoderParams& params);
// Spacer, data symbols and the optional checksum symbol, s.
float GetDtmfTokenDurationSeconds(const DtmfEncoderParams& params);

// window_samples = sin(pi k / N), k = 0 .. N - 1, N the frame size.
inline void SetSineWindow(DtmfEncoderParams* params) {
  using std::isfinite;
  constexpr char kFile[] = "audio/corvalink/dtmf/dtmf_encoder_params.h";
  CHECK_AT(params, kFile, 86);
  const int frame_size = GetDtmfFrameSize(*params);
  params->window_samples.resize(frame_size > 0 ? frame_size : 0);
  for (int k = 0; k < frame_size; ++k) {
    const float fraction = static_cast<float>(k) / static_cast<float>(frame_size);
    const float sample = static_cast<float>(std::sin(fraction * M_PI));
    CHECK_AT(isfinite(sample), kFile, 92);
    CHECK_GE_AT(sample, 0.0, kFile, 93);
    params->window_samples[k] = sample;
  }
}

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_DTMF_DTMF_ENCODER_PARAMS_H_
