/*
 * Turns a stream of vectors into a stillness score by way of the moving variance of their norms.
 * An input rate must be accepted first; until then samples are ignored, and afterwards only those
 * the down-sampler keeps reach the window.
 */
#include "motion/common/norm_stillness_detector.h"

#include <cmath>

#include "motion/common/logging.h"

namespace motion {
namespace common {

bool NormStillnessDetector::SetInputRate(float rate_hz) {
  if (rate_hz < 0.9f * kTrackerRateHz) {
    SM_LOG(VERBOSE) << "The input sampling rate: " << rate_hz
                    << " Hz cannot be smaller than the 90% of the fixed "
                    << static_cast<int>(kTrackerRateHz)
                    << " Hz sampling rate of the norm stillness tracker";
    return false;
  }
  const float achieved = downsampler_.SetFrequencies(rate_hz, kTrackerRateHz, 0);
  if (std::fabs(achieved - kTrackerRateHz) > 0.0001f) {
    SM_LOG(INFO) << "The down sampler was able to set the down-sampled frequency to " << achieved
                 << "; however, the norm stillness detector module assumes "
                 << static_cast<int>(kTrackerRateHz) << " Hz.";
  }
  input_rate_set_ = true;
  return true;
}

// A dropped sample still reports the state of the window.
int32_t NormStillnessDetector::Update(const Eigen::Vector3f& v) {
  if (!input_rate_set_) return kInputRateNotSet;
  if (downsampler_.Keep()) statistics_.Add(v.norm());
  return statistics_.full() ? kWindowFull : kWindowFilling;
}

float NormStillnessDetector::StillnessScore(float centre, float half_width) const {
  const float variance = statistics_.variance();
  if (variance > centre + half_width) return 0.0f;
  if (variance < centre - half_width) return 1.0f;
  // With centre 4 and half_width 0.4, a variance of 4.2 gives 0.2 / -0.8 + 0.5 = 0.25.
  return (variance - centre) / (-2.0f * half_width) + 0.5f;
}

}  // namespace common
}  // namespace motion
