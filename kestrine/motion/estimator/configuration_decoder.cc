/*
 * Turns serialized protobuf bytes into nanopb structs. Both public decoders follow one path: check
 * the output pointer, reset the struct to its zero initializer, then hand the matching field
 * descriptor to a shared helper. The helper only reports success or failure, so each decoder logs
 * its own error line.
 */
#include "motion/estimator/configuration_decoder.h"

#include <pb_decode.h>

#include "motion/common/logging.h"

namespace motion {
namespace estimator {
namespace {

// A null buffer is refused like a malformed one (nanopb would read from it).
bool DecodeMessage(const uint8_t* data, size_t size, const pb_msgdesc_t* fields, void* message) {
  if (data == nullptr) return false;
  // The stream is bounded by size, so a field that claims more bytes than remain fails the decode
  // instead of reading on.
  pb_istream_t stream = pb_istream_from_buffer(data, size);
  return pb_decode(&stream, fields, message);
}

}  // namespace

bool DecodeInertialEstimatorConfiguration(const uint8_t* data, size_t size,
                                          InertialEstimatorConfiguration* config) {
  SM_CHECK(config != nullptr);
  *config = location_saltmere_steadmark_InertialEstimatorConfiguration_init_zero;
  if (!DecodeMessage(data, size, location_saltmere_steadmark_InertialEstimatorConfiguration_fields,
                     config)) {
    SM_LOG(ERROR) << "Error parsing online estimator config.";
    return false;
  }
  return true;
}

bool DecodeInertialTraceMetadata(const uint8_t* data, size_t size,
                                 InertialTraceMetadata* metadata) {
  SM_CHECK(metadata != nullptr);
  *metadata = location_saltmere_steadmark_inertial_trace_metadata_init_zero;
  if (!DecodeMessage(data, size, location_saltmere_steadmark_inertial_trace_metadata_fields,
                     metadata)) {
    SM_LOG(ERROR) << "Failed to parse inertial_trace_metadata proto";
    return false;
  }
  return true;
}

}  // namespace estimator
}  // namespace motion
