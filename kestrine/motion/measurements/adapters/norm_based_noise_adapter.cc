/*
 * Raises the variance of a vector measurement according to how far its norm lies from the expected
 * one. Update takes the absolute deviation and passes it through the optional peak tracer. The
 * resulting value feeds the debug channel, the relative deviation and the covariance alike.
 */
#include "motion/measurements/adapters/norm_based_noise_adapter.h"

#include <cmath>

#include "motion/common/logging.h"

namespace motion {
namespace measurements {

NormBasedNoiseAdapter::NormBasedNoiseAdapter(
    float expected_norm, float k, float tracer_weight,
    std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger)
    : expected_norm_(expected_norm), k_(k), debug_logger_(std::move(debug_logger)) {
  SM_CHECK(expected_norm > 0.0);
  if (tracer_weight >= 0) peak_tracer_ = std::make_unique<common::DecayingPeakTracer>(tracer_weight);
}

void NormBasedNoiseAdapter::SetExpectedNorm(float norm) {
  SM_CHECK(norm > 0.0);
  expected_norm_ = norm;
}

void NormBasedNoiseAdapter::Update(common::ThreeAxisMeasurement* measurement,
                                   const std::string& name) {
  float d = std::fabs(measurement->value.norm() - expected_norm_);
  if (peak_tracer_ != nullptr) {
    d = peak_tracer_->Update(d);
    if (debug_logger_ != nullptr) {
      debug::LogScalar(*debug_logger_, debug::FormatDebugName(name, "_filtered_norm"),
                       measurement->timestamp_ns, d);
    }
  }
  // The checks in the constructor and the setter keep expected_norm_ positive, so this division is
  // defined.
  latest_relative_deviation_ = d / expected_norm_;
  // With k = 1/3, an expected norm of 46 and a measured norm of 55, the untraced d is 9 and each
  // variance grows by (9 / 3)^2 = 9.
  const float inflation = (k_ * d) * (k_ * d);
  measurement->covariance.diagonal().array() += inflation;
}

}  // namespace measurements
}  // namespace motion
