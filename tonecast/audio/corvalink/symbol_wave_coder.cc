/*
 * Builds a whole symbol alphabet once, in the SymbolWaveCoder constructor, so that later lookups
 * just hand out references to stored samples. UpsampleCode interpolates the spreading code twice:
 * to the baseband rate for the reference code, and to the full rate for the waveforms. Each
 * waveform multiplies the full-rate code by a tone and a pedestal on the carrier, then one gain
 * shared by the alphabet brings its loudest sample to 1. The parameter checks come first because
 * the sizes and divisions after them depend on them.
 */
#include "audio/corvalink/symbol_wave_coder.h"

#include <cmath>
#include <complex>

#include "audio/corvalink/code_signal_generator.h"
#include "audio/corvalink/token_symbol_converter.h"
#include "audio/dsp/kiss_fft.h"
#include "base/logging.h"

namespace audio_corvalink {
namespace {

constexpr double kTwoPi = 2.0 * 3.141592653589793;

// sin(2 pi cycles j / length) for j = 0 .. length - 1, angles in double.
std::vector<float> Sine(int cycles, int length, bool cosine) {
  std::vector<float> wave(length);
  for (int j = 0; j < length; ++j) {
    // kTwoPi stands first so that the product is formed in double; cycles * j is never computed as
    // an int.
    const double angle = kTwoPi * cycles * j / length;
    wave[j] = static_cast<float>(cosine ? std::cos(angle) : std::sin(angle));
  }
  return wave;
}

}  // namespace

std::vector<float> DefaultCodeSignal() {
  std::vector<float> code;
  GenerateCodeSignal(7, 0, &code);
  return code;
}

void UpsampleCode(const std::vector<float>& code, int length, std::vector<float>* upsampled_code) {
  CHECK(upsampled_code);
  const int code_length = static_cast<int>(code.size());
  const int factor = length / code_length;
  std::vector<std::complex<float>> spectrum;
  audio_dsp::RealFFTTransformer(code_length, /*normalize_inverse=*/false).Forward(code, &spectrum);
  // For an even length the last bin is the Nyquist bin, which stands for both signs of its
  // frequency. Once the spectrum is widened the inverse mirrors it, so each side gets half. A
  // 127-chip code is odd and skips this.
  if (code_length % 2 == 0) spectrum.back() *= 0.5f;
  const int upsampled_length = code_length * factor;
  // The new high bins are zero, so interpolation adds no bandwidth: 127 chips give 64 bins,
  // widened to 953 for 1905 samples.
  spectrum.resize(upsampled_length / 2 + 1, std::complex<float>(0.0f, 0.0f));
  audio_dsp::RealFFTTransformer(upsampled_length, /*normalize_inverse=*/false)
      .Inverse(spectrum, upsampled_code);
  // Neither transform normalises, so the forward sum over code_length chips is undone here.
  // Dividing by the upsampled length would shrink the chips by the factor.
  const float scale = 1.0f / static_cast<float>(code_length);
  for (float& sample : *upsampled_code) sample *= scale;
}

SymbolWaveCoder::SymbolWaveCoder(const SymbolWaveCoderParams& params) : params_(params) {
  CHECK_GT(params.sample_rate, 0.0);
  CHECK_GT(params.upsampling_factor, 0);
  CHECK_GE(params.desired_carrier_frequency, 0.0);
  CHECK_LE(params.desired_carrier_frequency, params.sample_rate / 2);
  CHECK_GT(params.bits_per_symbol, 0);
  CHECK_GE(params.min_cycles_per_frame, 0);
  CHECK_GT(params.baseband_decimation_factor, 0);
  // Keeps a whole number of baseband samples per chip: 15 / 3 = 5, so 127 chips fill 635 samples
  // exactly.
  CHECK_EQ(params.upsampling_factor % params.baseband_decimation_factor, 0);
  CHECK_GT(params.pedestal_amplitude, 0.0f);
  // The alphabet is sized from the width: refuse a width the token converter
  // would refuse before allocating 2^bits waveforms.
  CHECK(BitsPerSymbolOk(params.bits_per_symbol));

  frame_size_ = static_cast<int>(params_.code_signal.size()) * params_.upsampling_factor;
  // Whole cycles make the carrier start each frame at the same phase. By default 18500 * 1905 /
  // 44100 = 799.15, so 799 cycles, about 18496.5 Hz.
  carrier_cycles_per_frame_ = static_cast<int>(
      floorf(params_.desired_carrier_frequency * frame_size_ / params_.sample_rate));
  alphabet_size_ = (1 << params_.bits_per_symbol) + 1;
  VLOG(1) << "CCPF: " << carrier_cycles_per_frame_;
  CHECK_GE(carrier_cycles_per_frame_, 0);

  const int baseband_frame = frame_size_ / params_.baseband_decimation_factor;
  UpsampleCode(params_.code_signal, baseband_frame, &baseband_code_);
  baseband_tones_.resize(alphabet_size_, baseband_frame);
  for (int i = 0; i < alphabet_size_; ++i) {
    const std::vector<float> tone = Sine(params_.min_cycles_per_frame + i, baseband_frame, false);
    baseband_tones_.row(i) = Eigen::Map<const Eigen::RowVectorXf>(tone.data(), baseband_frame);
  }

  std::vector<float> code;
  UpsampleCode(params_.code_signal, frame_size_, &code);
  const std::vector<float> pedestal_carrier = Sine(carrier_cycles_per_frame_, frame_size_, false);
  const std::vector<float> tone_carrier =
      Sine(carrier_cycles_per_frame_, frame_size_, params_.quadrature);
  waveforms_.assign(alphabet_size_, std::vector<float>(frame_size_));
  float peak = 0.0f;
  for (int i = 0; i < alphabet_size_; ++i) {
    const std::vector<float> tone = Sine(params_.min_cycles_per_frame + i, frame_size_, false);
    std::vector<float>& wave = waveforms_[i];
    for (int j = 0; j < frame_size_; ++j) {
      wave[j] = code[j] *
                (tone[j] * tone_carrier[j] + params_.pedestal_amplitude * pedestal_carrier[j]);
      peak = std::max(peak, std::fabs(wave[j]));
    }
  }
  // A carrier of 0 cycles per frame leaves every waveform silent; there is
  // nothing to scale then.
  if (peak > 0.0f) {
    // One gain for the whole alphabet keeps the relative levels of the symbols; a gain per symbol
    // would change them.
    const float scale = 1.0f / peak;
    for (std::vector<float>& wave : waveforms_) {
      for (float& sample : wave) sample *= scale;
    }
  }
}

const std::vector<float>& SymbolWaveCoder::GetSymbolWaveform(int symbol) const {
  CHECK_GE(symbol, 0);
  CHECK_LT(symbol, alphabet_size_);
  return waveforms_[symbol];
}

const std::vector<float>& SymbolWaveCoder::GetSpacerWaveform() const {
  return waveforms_[alphabet_size_ - 1];
}

}  // namespace audio_corvalink
