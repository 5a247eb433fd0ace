// Keeps one sample in n of a stream, at a chosen phase (the shift).
#ifndef MOTION_IMPAIRMENT_MODELS_DOWNSAMPLER_DOWNSAMPLER_H_
#define MOTION_IMPAIRMENT_MODELS_DOWNSAMPLER_DOWNSAMPLER_H_

#include <cstdint>

namespace motion {
namespace impairment_models {

// Invariants: nth_sample >= 1 and 0 <= shift < nth_sample.
class Downsampler {
 public:
  Downsampler() = default;

  // n = input / requested rounded to the nearest integer (halves away from
  // zero); keeps the input rate (n = 1) with a warning when the request is
  // above the input or not positive. Resets the counter. Returns the achieved
  // output rate, input / n.
  float SetFrequencies(float input_rate_hz, float requested_rate_hz, int32_t shift);

  // A shift outside [0, n) is reduced to its non-negative remainder modulo n,
  // with an ERROR line.
  void SetShift(int32_t shift);

  void Reset() { counter_ = 0; }

  // True for the sample that should pass. From a reset with shift 0 the 1st,
  // (n + 1)th, (2n + 1)th ... samples pass.
  bool Keep();

  float output_rate_hz() const { return output_rate_hz_; }
  int32_t nth_sample() const { return nth_sample_; }
  int32_t shift() const { return shift_; }

 private:
  float output_rate_hz_ = 0.0f;
  int32_t nth_sample_ = 1;
  int32_t counter_ = 0;
  int32_t shift_ = 0;
};

}  // namespace impairment_models
}  // namespace motion

#endif  // MOTION_IMPAIRMENT_MODELS_DOWNSAMPLER_DOWNSAMPLER_H_
