#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_STATE_LIMITS_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_STATE_LIMITS_H_

#include <cstddef>
#include <cstdint>

namespace location {
namespace brontal {
namespace on_device {

// Bounds on a stored DetectorState, checked on its bytes before they are
// parsed: a parsed state takes several times its bytes in heap, and a
// corrupted or hostile one must not exhaust a 32-bit phone's memory.
//
// The most bytes a stored state may have: 4 MiB.
constexpr size_t kMaxStateBytes = size_t{4} << 20;
// The most clusters a state may hold: 10,000. Clustering starts no cluster
// beyond it. Without the weekly ring a cluster takes at most about 250
// bytes, and only the home and work clusters carry weekly buckets (at most
// about 200 kB each), so the detector's own states stay under
// kMaxStateBytes; with the ring (up to 8 more records of about 180 bytes
// each) only the cluster count bounds them.
constexpr int kMaxClusters = 10000;

// False when the serialized state is longer than kMaxStateBytes or holds
// more than kMaxClusters clusters. Bytes that are not a well-formed message
// pass: parsing them fails anyway.
bool StoredStateWithinLimits(const uint8_t* bytes, size_t size);

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_STATE_LIMITS_H_
