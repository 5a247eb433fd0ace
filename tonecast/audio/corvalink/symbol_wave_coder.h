// The waveform of every spread-spectrum symbol: a low-frequency tone that
// names the symbol, riding with a pedestal on a near-ultrasonic carrier and
// spread by the chips of the spreading code. One symbol fills one frame.
#ifndef AUDIO_CORVALINK_SYMBOL_WAVE_CODER_H_
#define AUDIO_CORVALINK_SYMBOL_WAVE_CODER_H_

#include <vector>

#include "Eigen/Core"

namespace audio_corvalink {

// The default spreading code, (7 taps, code 0): 127 chips.
std::vector<float> DefaultCodeSignal();

struct SymbolWaveCoderParams {
  std::vector<float> code_signal = DefaultCodeSignal();  // Chips of +1.0 / -1.0.
  float sample_rate = 44100.0f;                // Modem sample rate, Hz.
  int upsampling_factor = 15;                  // Samples per chip.
  float desired_carrier_frequency = 18500.0f;  // Hz; rounded down to whole cycles per frame.
  int bits_per_symbol = 4;                     // Data bits per symbol: 1, 2, 4 or 8.
  int min_cycles_per_frame = 4;                // Tone cycles per frame of symbol 0.
  int baseband_decimation_factor = 3;          // Modem rate / baseband rate.
  bool quadrature = false;                     // Tone on a cosine carrier, pedestal on a sine.
  float pedestal_amplitude = 1.0f;             // Carrier level under the tone; > 0.
};

class SymbolWaveCoder {
 public:
  using ToneMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

  // Every bad parameter is a fatal check.
  explicit SymbolWaveCoder(const SymbolWaveCoderParams& params);
  virtual ~SymbolWaveCoder() = default;

  // 0 <= symbol < alphabet_size() (fatal otherwise); frame_size() samples.
  const std::vector<float>& GetSymbolWaveform(int symbol) const;
  const std::vector<float>& GetSpacerWaveform() const;

  const SymbolWaveCoderParams& params() const { return params_; }
  // Samples per symbol frame at params().sample_rate.
  int frame_size() const { return frame_size_; }
  int carrier_cycles_per_frame() const { return carrier_cycles_per_frame_; }
  // 2^bits_per_symbol data symbols plus the spacer (the last symbol).
  int alphabet_size() const { return alphabet_size_; }
  int spacer_symbol() const { return alphabet_size_ - 1; }
  // frame_size() / baseband_decimation_factor.
  int baseband_frame_size() const { return static_cast<int>(baseband_code_.size()); }
  // The band-limited code at the baseband rate.
  const std::vector<float>& baseband_code() const { return baseband_code_; }
  // alphabet_size() rows of baseband_frame_size() tone samples.
  const ToneMatrix& baseband_tones() const { return baseband_tones_; }

 private:
  SymbolWaveCoderParams params_;
  int frame_size_;
  int carrier_cycles_per_frame_;
  int alphabet_size_;
  std::vector<float> baseband_code_;
  ToneMatrix baseband_tones_;
  std::vector<std::vector<float>> waveforms_;  // alphabet_size_ rows of frame_size_.
};

// Band-limited interpolation of code by the integer factor
// length / code.size() (integer division) through the real FFT, keeping the
// chips' amplitude. Replaces *upsampled_code.
void UpsampleCode(const std::vector<float>& code, int length, std::vector<float>* upsampled_code);

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_SYMBOL_WAVE_CODER_H_
