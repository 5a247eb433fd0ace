/*
 * Turns a token's bytes into symbols and the symbols into audio. Encode converts the bytes and
 * hands over to EncodeSymbols, which puts the spacer in front, adds the optional checksum, joins
 * one windowed frame per symbol and scales the whole to max_amplitude. The constructor settles the
 * parameters, window and frame size that these const methods rely on.
 */
#include "audio/corvalink/dtmf/dtmf_encoder.h"

#include <algorithm>
#include <cmath>

#include "audio/corvalink/token_selector.h"
#include "base/logging.h"

namespace audio_corvalink {
namespace {
constexpr char kFile[] = "audio/corvalink/dtmf/dtmf_encoder.cc";
// Below this peak a waveform is silence and is not scaled up.
constexpr float kMinimumPeak = 1.1920929e-7f;
}  // namespace

// converter_ is built from alphabet_size_, so that member must stay declared before it.
DtmfEncoder::DtmfEncoder(const DtmfEncoderParams& params)
    : params_(params),
      alphabet_size_(static_cast<int>(params.symbol_table.size())),
      converter_(alphabet_size_, params.spacer_symbol, params.bytes_in_token),
      frame_size_(0) {
  ValidateDtmfEncoderParams(params_);
  frame_size_ = GetDtmfFrameSize(params_);
  // Validation accepts an empty window, so it is filled here; SymbolWaveform reads frame_size_
  // values from it.
  if (params_.window_samples.empty()) SetSineWindow(&params_);
}

void DtmfEncoder::Encode(const std::vector<uint8_t>& token_bytes,
                         std::vector<float>* audio_samples) const {
  EncodeSymbols(converter_.BytesToSymbols(token_bytes), audio_samples);
}

bool DtmfEncoder::IsValidSymbolSequence(const std::vector<int>& symbols) const {
  if (static_cast<int>(symbols.size()) != converter_.symbols_in_token()) return false;
  for (const int symbol : symbols) {
    if (symbol < 0 || symbol >= alphabet_size_ || symbol == params_.spacer_symbol) return false;
  }
  // The range checks alone are not enough: with the defaults, 44^8 sequences exist for 2^40
  // tokens.
  return static_cast<int>(converter_.SymbolsToBytes(symbols).size()) == params_.bytes_in_token;
}

void DtmfEncoder::EncodeSymbols(const std::vector<int>& token_message_symbols,
                                std::vector<float>* audio_samples) const {
  CHECK_AT(IsValidSymbolSequence(token_message_symbols), kFile, 43);
  CHECK_AT(audio_samples, kFile, 44);
  std::vector<int> sequence;
  sequence.reserve(token_message_symbols.size() + 2);
  sequence.push_back(params_.spacer_symbol);
  sequence.insert(sequence.end(), token_message_symbols.begin(), token_message_symbols.end());
  if (params_.add_checksum_symbol) {
    // Computed over the data symbols, without the spacer.
    sequence.push_back(ComputeChecksumSymbol(alphabet_size_, token_message_symbols));
  }

  audio_samples->clear();
  audio_samples->reserve(sequence.size() * frame_size_);
  std::vector<float> frame;
  for (const int symbol : sequence) {
    SymbolWaveform(symbol, &frame);
    audio_samples->insert(audio_samples->end(), frame.begin(), frame.end());
  }

  float peak = 0.0f;
  for (const float sample : *audio_samples) peak = std::max(peak, std::fabs(sample));
  if (peak >= kMinimumPeak) {
    // One gain for the whole token keeps the frames' relative levels.
    const float gain = params_.max_amplitude / peak;
    for (float& sample : *audio_samples) sample *= gain;
  }
}

// *result must already hold frame_size_ values, as SymbolWaveform ensures.
void DtmfEncoder::AddTone(float frequency, std::vector<float>* result) const {
  CHECK_AT(result, kFile, 91);
  const float w = static_cast<float>(frequency * 2.0 * M_PI / params_.sample_rate);
  for (int k = 0; k < frame_size_; ++k) {
    (*result)[k] += std::sin(w * static_cast<float>(k));
  }
}

void DtmfEncoder::SymbolWaveform(int symbol, std::vector<float>* result) const {
  CHECK_AT(result, kFile, 101);
  result->assign(frame_size_, 0.0f);
  for (const int32_t tone : params_.symbol_table[symbol]) {
    AddTone(params_.tone_frequencies[tone], result);
  }
  for (int k = 0; k < frame_size_; ++k) (*result)[k] *= params_.window_samples[k];
}

}  // namespace audio_corvalink
