// Scores stillness from the moving variance of a vector norm (the gyroscope
// norm in the filter), down-sampled to a fixed 50 Hz.
#ifndef MOTION_COMMON_NORM_STILLNESS_DETECTOR_H_
#define MOTION_COMMON_NORM_STILLNESS_DETECTOR_H_

#include <cstdint>

#include <Eigen/Core>

#include "motion/common/statistics/moving_buffer_statistics.h"
#include "motion/impairment_models/downsampler/downsampler.h"

namespace motion {
namespace common {

class NormStillnessDetector {
 public:
  static constexpr int kWindowSize = 51;
  static constexpr float kTrackerRateHz = 50.0f;

  // Results of Update.
  static constexpr int32_t kWindowFull = 0;
  static constexpr int32_t kWindowFilling = 1;
  static constexpr int32_t kInputRateNotSet = 2;

  NormStillnessDetector() : statistics_(kWindowSize) {}

  // Sets the down-sampler from rate_hz to 50 Hz. False (verbose line) for a
  // rate below 90% of 50 Hz.
  bool SetInputRate(float rate_hz);

  // Adds |v| when the down-sampler keeps this sample.
  int32_t Update(const Eigen::Vector3f& v);

  // 1 for a variance below centre - half_width, 0 above centre + half_width,
  // linear in between.
  float StillnessScore(float centre, float half_width) const;

  const MovingBufferStatistics<kWindowSize>& statistics() const { return statistics_; }
  MovingBufferStatistics<kWindowSize>& mutable_statistics() { return statistics_; }

 private:
  MovingBufferStatistics<kWindowSize> statistics_;
  impairment_models::Downsampler downsampler_;
  bool input_rate_set_ = false;
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_NORM_STILLNESS_DETECTOR_H_
