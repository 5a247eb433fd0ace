#include "audio/corvalink/dtmf/tone_strength_filter.h"

#include <cmath>

#include "base/logging.h"

namespace audio_corvalink {
namespace {

constexpr char kFile[] = "audio/corvalink/dtmf/tone_strength_filter.cc";
constexpr int kTableSize = 5120;  // A full period of 4096 plus a quarter for the cosine.
constexpr int kQuarterPeriod = 1024;
// Each of the two smoother stages passes half the power at the band edge.
constexpr double kStageGain = 0.7071067811865475;

struct SineTable {
  SineTable() {
    const double step = 2.0 * M_PI / 4096.0;
    for (int i = 0; i < kTableSize; ++i) values[i] = static_cast<float>(std::sin(i * step));
  }
  float values[kTableSize];
};

}  // namespace

const float* ToneSineTable() {
  static const SineTable* const table = new SineTable();
  return table->values;
}

ToneStrengthFilter::ToneStrengthFilter(float sample_rate, float frequency, float bandwidth,
                                       int decimation_factor)
    : sample_rate_(sample_rate),
      frequency_(frequency),
      phase_(0x80000),
      phase_increment_(0),
      in_phase_sum_(0.0f),
      quadrature_sum_(0.0f),
      decimation_factor_(decimation_factor),
      countdown_(decimation_factor),
      alpha_(0.0f),
      stage1_re_(0.0f),
      stage1_im_(0.0f),
      stage2_re_(0.0f),
      stage2_im_(0.0f) {
  CHECK_GE_AT(decimation_factor_, 1, kFile, 24);
  const double cycles = frequency_ / sample_rate_;
  const double fraction = cycles - std::floor(cycles);
  const double increment = fraction * 4294967296.0;
  // Outside [0, 2^32) only for a rate that is no number; such a filter is
  // useless but must not convert out of range.
  phase_increment_ = increment >= 0.0 && increment < 4294967296.0
                         ? static_cast<uint32_t>(increment)
                         : 0u;

  const float decimated_rate = sample_rate / static_cast<float>(decimation_factor_);
  const double w = 2.0 * M_PI * bandwidth / decimated_rate;
  const double h = (1.0 - kStageGain * std::cos(w)) / (1.0 - kStageGain);
  const double pole = h - std::sqrt(h * h - 1.0);
  alpha_ = static_cast<float>(1.0 - pole);
}

void ToneStrengthFilter::ProcessSamples(const std::vector<float>& input_samples,
                                        std::vector<float>* output_samples) {
  CHECK_AT(output_samples, kFile, 36);
  // A value per completed block: the first after countdown_ samples, then
  // one every decimation_factor_.
  const size_t size = input_samples.size();
  const size_t first = static_cast<size_t>(countdown_);
  output_samples->resize(
      size < first ? 0 : 1 + (size - first) / static_cast<size_t>(decimation_factor_));
  float* output = output_samples->data();
  const float* table = ToneSineTable();
  // The state lives in locals for the loop: the stores of the values could
  // otherwise alias the float members, and every sample would load and store
  // them again.
  uint32_t phase = phase_;
  float in_phase_sum = in_phase_sum_;
  float quadrature_sum = quadrature_sum_;
  int32_t countdown = countdown_;
  float stage1_re = stage1_re_, stage1_im = stage1_im_;
  float stage2_re = stage2_re_, stage2_im = stage2_im_;
  const float alpha = alpha_;
  for (const float x : input_samples) {
    const uint32_t index = phase >> 20;
    in_phase_sum += x * table[index + kQuarterPeriod];
    quadrature_sum += x * table[index];
    phase += phase_increment_;
    if (--countdown == 0) {
      stage1_re += alpha * (in_phase_sum - stage1_re);
      stage1_im += alpha * (quadrature_sum - stage1_im);
      stage2_re += alpha * (stage1_re - stage2_re);
      stage2_im += alpha * (stage1_im - stage2_im);
      *output++ = stage2_re * stage2_re + stage2_im * stage2_im;
      in_phase_sum = 0.0f;
      quadrature_sum = 0.0f;
      countdown = decimation_factor_;
    }
  }
  phase_ = phase;
  in_phase_sum_ = in_phase_sum;
  quadrature_sum_ = quadrature_sum;
  countdown_ = countdown;
  stage1_re_ = stage1_re;
  stage1_im_ = stage1_im;
  stage2_re_ = stage2_re;
  stage2_im_ = stage2_im;
}

void ToneStrengthFilter::Reset() {
  in_phase_sum_ = 0.0f;
  quadrature_sum_ = 0.0f;
  stage1_re_ = stage1_im_ = 0.0f;
  stage2_re_ = stage2_im_ = 0.0f;
  countdown_ = decimation_factor_;
}

}  // namespace audio_corvalink
