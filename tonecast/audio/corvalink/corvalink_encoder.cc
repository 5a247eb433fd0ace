/*
 * Builds a token's audio in one pass: bytes become symbols, the symbols' waveforms are joined
 * behind a spacer, and the result is resampled and scaled to a fixed peak. Encode only converts
 * and leaves the checks to EncodeSymbols. MakeStartTransition works on finished audio at the
 * broadcast rate, so it comes after a successful encode.
 */
#include "audio/corvalink/corvalink_encoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/corvalink/token_selector.h"
#include "audio/dsp/kiss_fft_util.h"
#include "base/logging.h"

namespace audio_corvalink {
namespace {

// The parameter's name ends up in the fatal message, 'symbol_wave_coder' Must be non-null, which
// the tests match.
void CheckCoder(const SymbolWaveCoder* symbol_wave_coder) { CHECK_NOTNULL(symbol_wave_coder); }

}  // namespace

// The null check has to precede the converter, which reads bits_per_symbol from the coder. The
// default rate of 0 is fatal here.
CorvalinkEncoder::CorvalinkEncoder(std::unique_ptr<SymbolWaveCoder> symbol_wave_coder,
                                   const CorvalinkEncoderParams& params)
    : symbol_wave_coder_(std::move(symbol_wave_coder)), params_(params) {
  CheckCoder(symbol_wave_coder_.get());
  CHECK_GT(params_.broadcast_sample_rate, 0.0);
  token_symbol_converter_ =
      std::make_unique<TokenSymbolConverter>(symbol_wave_coder_->params().bits_per_symbol);
}

// With 4-bit symbols 8 bytes give the 16 symbols of a token; 3 bytes give 6, and EncodeSymbols
// refuses them.
bool CorvalinkEncoder::Encode(const std::vector<uint8_t>& bytes, std::vector<float>* samples) {
  std::vector<int> symbols;
  token_symbol_converter_->BytesToSymbols(bytes, &symbols);
  VLOG(1) << "Converted " << bytes.size() << " bytes to " << symbols.size() << " symbols.";
  return EncodeSymbols(symbols, samples);
}

bool CorvalinkEncoder::EncodeSymbols(const std::vector<int>& symbols,
                                     std::vector<float>* samples) {
  if (static_cast<int>(symbols.size()) != params_.symbols_in_token) {
    LOG(ERROR) << "EncodeSymbols() called with input of size " << symbols.size()
               << ", but expected " << params_.symbols_in_token << ".";
    return false;
  }
  if (samples == nullptr) {
    LOG(ERROR) << "EncodeSymbols() called with null output pointer.";
    return false;
  }
  const SymbolWaveCoder& coder = *symbol_wave_coder_;
  std::vector<int> frames = symbols;
  if (params_.add_checksum_symbol) {
    frames.push_back(ComputeChecksumSymbol(coder.alphabet_size(), symbols));
  }
  samples->clear();
  samples->reserve(static_cast<size_t>(frames.size() + 1) * coder.frame_size());
  const std::vector<float>& spacer = coder.GetSpacerWaveform();
  samples->insert(samples->end(), spacer.begin(), spacer.end());
  for (int symbol : frames) {
    const std::vector<float>& wave = coder.GetSymbolWaveform(symbol);
    samples->insert(samples->end(), wave.begin(), wave.end());
  }
  const float sample_rate = coder.params().sample_rate;
  // The cutoff for 799 cycles in 1905 samples at 44100 Hz is about 18496.5 Hz. The float rate
  // comes first, so no integer division occurs.
  if (params_.high_pass_above_carrier && !samples->empty()) {
    const float carrier_frequency =
        sample_rate * coder.carrier_cycles_per_frame() / coder.frame_size();
    audio_dsp::FftHighPassResample(*samples, carrier_frequency, sample_rate,
                                   params_.broadcast_sample_rate, samples);
  } else {
    audio_dsp::FftResample(*samples, sample_rate, params_.broadcast_sample_rate, samples);
  }
  // Measured after resampling, since filtering changes the peak.
  float peak = 0.0f;
  for (float sample : *samples) peak = std::max(peak, std::fabs(sample));
  // A silent token (a carrier of no whole cycle per frame leaves every
  // waveform zero) carries nothing; playing it would only look like success.
  if (!(peak > 0.0f)) {
    LOG(ERROR) << "EncodeSymbols() produced a silent token.";
    // The output was already overwritten, so this failure empties it, unlike the two checks at the
    // top.
    samples->clear();
    return false;
  }
  const float scale = params_.peak_amplitude / peak;
  for (float& sample : *samples) sample *= scale;
  return true;
}

bool CorvalinkEncoder::MakeStartTransition(const std::vector<float>& samples,
                                           std::vector<float>* transition) {
  if (samples.empty()) {
    LOG(ERROR) << "MakeStartTransition() called with empty input.";
    return false;
  }
  if (transition == nullptr) {
    LOG(ERROR) << "MakeStartTransition() called with null output pointer.";
    return false;
  }
  // 0.005 s at 44100 Hz is 220.5, rounded to 221. A duration that rounds below 1 yields an empty
  // transition and still succeeds.
  long count = lroundf(params_.start_transition_duration * params_.broadcast_sample_rate);
  if (count < 1) count = 0;
  transition->resize(count);
  const long length = static_cast<long>(samples.size());
  if (count == 0) return true;
  // Chosen so that the last copied sample is the token's last: 2 samples and a count of 5 give 1,
  // 0, 1, 0, 1.
  long index = length - 1 - ((count - 1) % length);
  // Gains run from 1/(count + 1) to count/(count + 1), so full level is reached just as the token
  // starts.
  const float denominator = static_cast<float>(count + 1);
  for (long k = 1; k <= count; ++k) {
    (*transition)[k - 1] = static_cast<float>(k) / denominator * samples[index];
    if (++index == length) index = 0;
  }
  return true;
}

}  // namespace audio_corvalink
