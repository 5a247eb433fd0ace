// Polyphase resampler for a rate ratio approximated by a reduced fraction.
#ifndef AUDIO_DSP_RATIONAL_FACTOR_RESAMPLER_H_
#define AUDIO_DSP_RATIONAL_FACTOR_RESAMPLER_H_

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/dsp/resampler.h"
#include "audio/dsp/resampling_kernel.h"

namespace audio_dsp {

// Whether a resampler built from kernel and max_denominator is valid: the
// kernel is valid and the rate ratio has a fraction p / q with p >= 1 and
// 1 <= q <= max_denominator. Cheap: no filter is built.
bool RationalFactorResamplerBuildable(const ResamplingKernel& kernel, int max_denominator);

// Converts a stream from the kernel's input rate to its output rate, whose
// ratio input / output is approximated by p / q with q <= max_denominator.
// Output sample k sits at input position k * p / q; the q phase filters of
// 2R + 1 real taps (R = ceil(kernel radius)) are sampled from the kernel once
// at construction. Complex samples are filtered per component.
//
// Invariants when valid: 0 <= phase_ < q_, history_.size() < length_ between
// calls, filters_ holds q_ vectors of length_ taps. The filters never change
// after construction, so a copy shares them and copies only its stream state
// (a copy per input costs no filter tables).
template <typename T>
class RationalFactorResampler : public Resampler<T> {
 public:
  // Invalid (Valid() false) unless RationalFactorResamplerBuildable.
  RationalFactorResampler(const ResamplingKernel& kernel, int max_denominator);

  void Reset() override;
  bool Valid() const override { return valid_; }
  void ProcessSamples(const std::vector<T>& input, std::vector<T>* output) override;
  void Flush(std::vector<T>* output) override;

  // Number of outputs that ProcessSamples would produce for num_input_samples
  // more input in the current state.
  int64_t OutputCount(int64_t num_input_samples) const;

  int numerator() const { return p_; }           // p.
  int denominator() const { return q_; }         // q, the number of phases.
  int radius() const { return radius_; }         // R.
  int filter_length() const { return length_; }  // L = 2R + 1.
  const std::vector<std::vector<float>>& filters() const { return *filters_; }

 private:
  bool valid_ = false;
  int32_t p_ = 0;
  int32_t q_ = 0;
  int32_t step_ = 0;       // p / q.
  int32_t remainder_ = 0;  // p mod q.
  int32_t radius_ = 0;
  int32_t length_ = 0;
  std::shared_ptr<const std::vector<std::vector<float>>> filters_ =
      std::make_shared<const std::vector<std::vector<float>>>();
  std::vector<T> history_;  // Input samples still needed by future outputs.
  int32_t phase_ = 0;       // Fraction of the next output position, in 1/q samples.
};

extern template class RationalFactorResampler<float>;
extern template class RationalFactorResampler<std::complex<float>>;

}  // namespace audio_dsp

#endif  // AUDIO_DSP_RATIONAL_FACTOR_RESAMPLER_H_
