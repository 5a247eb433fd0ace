#ifndef MOTION_COMMON_DECAYING_PEAK_TRACER_H_
#define MOTION_COMMON_DECAYING_PEAK_TRACER_H_

#include <cstdint>

namespace motion {
namespace common {

// Follows the peak of a signal: a new peak is taken at once, after which the
// value decays toward the incoming samples ever more slowly (the weight of
// the old peak grows by 10% per sample without a new peak).
class DecayingPeakTracer {
 public:
  // weight >= 0: how strongly new samples pull the decaying peak.
  explicit DecayingPeakTracer(float weight);

  // Feeds one sample and returns the traced peak.
  float Update(float x);

  // Forgets the peak; the weight stays as it is.
  void Reset();

  float peak() const { return peak_; }
  int64_t samples_since_peak() const { return samples_since_peak_; }

 private:
  float weight_;
  float initial_weight_;
  float peak_;
  int64_t samples_since_peak_ = 0;
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_DECAYING_PEAK_TRACER_H_
