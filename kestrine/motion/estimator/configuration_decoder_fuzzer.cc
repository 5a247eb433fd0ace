// Feeds arbitrary bytes to both decoders of Java-supplied configuration.
#include <cstddef>
#include <cstdint>

#include "motion/estimator/configuration_decoder.h"
#include "motion/estimator/default_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace motion::estimator;
  InertialEstimatorConfiguration config;
  if (DecodeInertialEstimatorConfiguration(data, size, &config) &&
      config.has_filter_configuration) {
    // A decoded configuration goes on to have its unset sections filled.
    FillUnsetFilterParameters(kDefaultConfigProto().filter_parameters,
                              &config.filter_configuration.filter_parameters);
    EffectiveSynchronizerConfiguration(config.synchronizer);
  }
  InertialTraceMetadata metadata;
  DecodeInertialTraceMetadata(data, size, &metadata);
  return 0;
}
