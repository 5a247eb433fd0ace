#ifndef MOTION_MEASUREMENTS_ADAPTERS_NORM_BASED_NOISE_ADAPTER_H_
#define MOTION_MEASUREMENTS_ADAPTERS_NORM_BASED_NOISE_ADAPTER_H_

#include <memory>
#include <string>

#include "motion/common/decaying_peak_tracer.h"
#include "motion/common/measurement_data.h"
#include "motion/debug/debug_matrix_logger_interface.h"

namespace motion {
namespace measurements {

// Inflates a measurement's covariance by (k d)^2 I where d is how far the
// measured norm departs from the expected one (optionally traced as a
// decaying peak): a vector sensor is trusted less while something other than
// the reference field acts on it.
class NormBasedNoiseAdapter {
 public:
  // expected_norm > 0 (checked), in the measurement's unit. A tracer is
  // used only when tracer_weight >= 0.
  NormBasedNoiseAdapter(float expected_norm, float k, float tracer_weight,
                        std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger);

  // norm > 0 (checked).
  void SetExpectedNorm(float norm);

  // Adds (k d)^2 to each diagonal element of the measurement's covariance.
  // name prefixes the "_filtered_norm" debug channel.
  void Update(common::ThreeAxisMeasurement* measurement, const std::string& name);

  // d / expected norm of the latest update.
  float latest_relative_deviation() const { return latest_relative_deviation_; }
  float expected_norm() const { return expected_norm_; }
  common::DecayingPeakTracer* peak_tracer() { return peak_tracer_.get(); }

 private:
  float expected_norm_;
  float k_;
  float latest_relative_deviation_ = 0.0f;
  std::unique_ptr<common::DecayingPeakTracer> peak_tracer_;
  std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger_;
};

}  // namespace measurements
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_ADAPTERS_NORM_BASED_NOISE_ADAPTER_H_
