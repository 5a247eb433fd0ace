// Decoding of the serialized configuration and trace metadata that the Java
// side hands in. The bytes are outside input: a malformed, truncated or
// over-full buffer, or no buffer at all, is refused and leaves the process
// alive; fields this library does not know are skipped.
#ifndef MOTION_ESTIMATOR_CONFIGURATION_DECODER_H_
#define MOTION_ESTIMATOR_CONFIGURATION_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "motion/estimator/configuration.h"

namespace motion {
namespace estimator {

// Zero-initialises *config, then decodes size bytes at data into it. An empty
// buffer gives a configuration with every field absent. On failure writes
// "Error parsing online estimator config." at ERROR and returns false; *config
// then holds no meaning.
bool DecodeInertialEstimatorConfiguration(const uint8_t* data, size_t size,
                                          InertialEstimatorConfiguration* config);

// Same for the trace metadata; the failure line is "Failed to parse
// inertial_trace_metadata proto".
bool DecodeInertialTraceMetadata(const uint8_t* data, size_t size,
                                 InertialTraceMetadata* metadata);

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_CONFIGURATION_DECODER_H_
