#ifndef AUDIO_DSP_FIR_FILTER_H_
#define AUDIO_DSP_FIR_FILTER_H_

#include <complex>
#include <vector>

namespace audio_dsp {

// Streaming FIR filter over complex samples with complex taps:
// y[n] = sum_k h[k] x[n - k]. The last taps - 1 inputs are carried from one
// block to the next, so splitting a signal into blocks changes nothing.
class FirFilter {
 public:
  // impulse_response must not be empty.
  explicit FirFilter(const std::vector<std::complex<float>>& impulse_response);

  // Forgets the carried inputs (as if preceded by zeros).
  void Reset();

  // Replaces *output with the filtered block (same length as input); input
  // and output may be the same vector.
  void ProcessSamples(const std::vector<std::complex<float>>& input,
                      std::vector<std::complex<float>>* output);

  const std::vector<std::complex<float>>& impulse_response() const {
    return impulse_response_;
  }

 private:
  std::vector<std::complex<float>> impulse_response_;
  // Invariant: state_.size() == impulse_response_.size() - 1, oldest first.
  std::vector<std::complex<float>> state_;
  std::vector<std::complex<float>> work_;
};

}  // namespace audio_dsp

#endif  // AUDIO_DSP_FIR_FILTER_H_
