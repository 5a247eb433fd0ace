#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_DETECTOR_FUZZ_INPUT_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_DETECTOR_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace location {
namespace brontal {
namespace on_device {

// One detector call from raw bytes, as Java would hand them in:
//   byte 0     option flags (bit 0 commute stats, 1 extended features,
//              2 weekly features, 3 strict version, 4 mark home/work,
//              5 linear classifier, 6 second heuristic);
//   bytes 1-4  zone offset in seconds, little endian;
//   then chunks of [2-byte little-endian length][bytes]: the serialized
//   state, then serialized segments.
// Parses, loads, validates and clusters; with bit 4 the first two clusters
// are made home and work with weekly buckets first; at the end the candidate
// inputs of all clusters are computed, home and work are chosen and the
// commutes between them extracted.
void RunDetectorOnBytes(const uint8_t* data, size_t size);

// Builds such an input.
std::string EncodeDetectorInput(uint8_t flags, int32_t zone_offset_s, const std::string& state,
                                const std::vector<std::string>& segments);

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_DETECTOR_FUZZ_INPUT_H_
