// Cascade of identical one-pole low-pass stages (a gamma-shaped impulse
// response), used to smooth tone strengths.
#ifndef AUDIO_DSP_GAMMA_FILTER_H_
#define AUDIO_DSP_GAMMA_FILTER_H_

#include <cmath>
#include <vector>

#include "base/logging.h"

namespace audio_dsp {

class GammaFilter {
 public:
  // sample_rate: Hz, must be positive (kept for callers, unused by the
  // filtering); order: number of stages, at least 1; a: smoothing coefficient
  // of every stage (0 passes the input through, values near 1 smooth hard).
  GammaFilter(double sample_rate, int order, double a)
      : sample_rate_(sample_rate), order_(order), a_(a), gain_(static_cast<float>(1.0 - a)) {
    constexpr char kFile[] = "audio/dsp/gamma_filter.h";
    CHECK_GT_AT(sample_rate, 0.0, kFile, 80);
    CHECK_GE_AT(order, 1, kFile, 81);
    state_.assign(order_, 0.0f);
  }

  float ProcessSample(const float* input) {
    float value = *input;
    for (float& stage : state_) {
      stage += gain_ * (value - stage);
      value = stage;
    }
    return value;
  }

  // Puts every stage at `value`, as if that value had been the input forever.
  void SetState(float value) { state_.assign(order_, value); }

  double sample_rate() const { return sample_rate_; }
  int order() const { return order_; }
  double a() const { return a_; }

 private:
  double sample_rate_;
  int order_;
  double a_;
  float gain_;                // 1 - a_.
  std::vector<float> state_;  // One value per stage; order_ values.
};

// The filter of the given order whose impulse response has standard deviation
// stddev (in samples).
inline GammaFilter GammaFilterFromStddev(double sample_rate, int order, double stddev) {
  const double v = stddev * stddev / order;
  const double a = 1.0 + (1.0 - std::sqrt(1.0 + 4.0 * v)) / (2.0 * v);
  return GammaFilter(sample_rate, order, a);
}

}  // namespace audio_dsp

#endif  // AUDIO_DSP_GAMMA_FILTER_H_
