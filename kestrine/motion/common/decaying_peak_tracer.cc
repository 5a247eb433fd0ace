#include "motion/common/decaying_peak_tracer.h"

#include <limits>

#include "motion/common/logging.h"

namespace motion {
namespace common {
namespace {
constexpr float kMaxFloat = std::numeric_limits<float>::max();
}  // namespace

DecayingPeakTracer::DecayingPeakTracer(float weight)
    : weight_(weight), initial_weight_(weight), peak_(-kMaxFloat) {
  SM_CHECK(weight >= 0);
}

void DecayingPeakTracer::Reset() {
  peak_ = -kMaxFloat;
  samples_since_peak_ = 0;
}

float DecayingPeakTracer::Update(float x) {
  if (x >= peak_) {
    peak_ = x;
    samples_since_peak_ = 0;
    weight_ = initial_weight_;
    return x;
  }
  ++samples_since_peak_;
  const float n = static_cast<float>(samples_since_peak_);
  // (w x + p n) / (w + n) written as a convex combination: w x and p n
  // overflow once the weight has grown large, the fractions never do.
  const float pull = weight_ / (weight_ + n);
  peak_ = pull * x + (1.0f - pull) * peak_;
  weight_ = weight_ > kMaxFloat / 1.1f ? kMaxFloat : 1.1f * weight_;
  return peak_;
}

}  // namespace common
}  // namespace motion
