// Narrow-band strength of one tone: the signal is mixed down from the tone
// frequency, summed over blocks of decimation_factor samples and smoothed by
// two one-pole stages; each block yields the smoothed power.
#ifndef AUDIO_CORVALINK_DTMF_TONE_STRENGTH_FILTER_H_
#define AUDIO_CORVALINK_DTMF_TONE_STRENGTH_FILTER_H_

#include <cstdint>
#include <vector>

namespace audio_corvalink {

// sin(2 pi i / 4096) for i = 0 .. 5119, shared by every filter and built once
// per process on first use; the cosine of index j is entry j + 1024.
const float* ToneSineTable();

class ToneStrengthFilter {
 public:
  // sample_rate, frequency and bandwidth in Hz; decimation_factor >= 1 input
  // samples per output value (fatal otherwise).
  ToneStrengthFilter(float sample_rate, float frequency, float bandwidth, int decimation_factor);

  // Replaces *output_samples with one strength value per completed block.
  void ProcessSamples(const std::vector<float>& input_samples,
                      std::vector<float>* output_samples);
  // Forgets sums and smoother state; the mixer phase keeps running.
  void Reset();

  float alpha() const { return alpha_; }
  uint32_t phase_increment() const { return phase_increment_; }
  int decimation_factor() const { return decimation_factor_; }

 private:
  double sample_rate_;  // Hz.
  double frequency_;    // Hz.
  uint32_t phase_;      // Table index in the top 12 bits.
  uint32_t phase_increment_;
  float in_phase_sum_;
  float quadrature_sum_;
  int32_t decimation_factor_;  // >= 1.
  int32_t countdown_;          // Samples left in the block, 1 .. decimation_factor_.
  float alpha_;                // Gain of each smoother stage.
  float stage1_re_, stage1_im_;
  float stage2_re_, stage2_im_;
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_DTMF_TONE_STRENGTH_FILTER_H_
