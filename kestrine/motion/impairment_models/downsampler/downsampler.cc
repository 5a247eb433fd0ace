#include "motion/impairment_models/downsampler/downsampler.h"

#include <cmath>
#include <limits>

#include "motion/common/logging.h"

namespace motion {
namespace impairment_models {
namespace {

// Nearest integer, halves away from zero. A ratio that is not a number (a NaN
// rate) would make the conversion undefined; it keeps every sample instead, and
// an overflowing ratio keeps as few as an int32 count allows.
int32_t NearestSampleCount(float ratio) {
  if (!(ratio >= 1.0f)) return 1;
  const float rounded = std::round(ratio);
  if (rounded >= static_cast<float>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(rounded);
}

}  // namespace

float Downsampler::SetFrequencies(float input_rate_hz, float requested_rate_hz, int32_t shift) {
  if (input_rate_hz < requested_rate_hz) {
    output_rate_hz_ = input_rate_hz;
    nth_sample_ = 1;
    SM_LOG(WARNING) << "Requested frequency fs_requested = " << requested_rate_hz
                    << " is larger than source frequency fs_input = " << input_rate_hz
                    << ". Downsampler is keeping input sampling frequency.";
  } else if (requested_rate_hz <= 0.0f) {
    output_rate_hz_ = input_rate_hz;
    nth_sample_ = 1;
    SM_LOG(WARNING) << "Requested frequency is equal or smaller than 0."
                    << " fs_requested = " << requested_rate_hz
                    << ". Downsampler is keeping input sampling frequency.";
  } else {
    nth_sample_ = NearestSampleCount(input_rate_hz / requested_rate_hz);
    output_rate_hz_ = input_rate_hz / static_cast<float>(nth_sample_);
  }
  SetShift(shift);
  counter_ = 0;
  return output_rate_hz_;
}

void Downsampler::SetShift(int32_t shift) {
  if (shift >= 0 && shift < nth_sample_) {
    shift_ = shift;
    return;
  }
  int32_t remainder = shift % nth_sample_;
  if (remainder < 0) remainder += nth_sample_;
  shift_ = remainder;
  SM_LOG(ERROR) << "Requested sample shift = " << shift
                << " is equal, negative or larger than nth_sample = " << nth_sample_
                << " Sample shift is set = " << shift_;
}

bool Downsampler::Keep() {
  const int32_t k = counter_;
  const int32_t phase = (k == nth_sample_) ? 0 : k;
  counter_ = (k == nth_sample_) ? 1 : k + 1;
  return phase == shift_;
}

}  // namespace impairment_models
}  // namespace motion
