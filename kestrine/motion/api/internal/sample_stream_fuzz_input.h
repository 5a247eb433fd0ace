// Sample streams from raw bytes, as Java's add3AxisMeasurement and
// add3AxisBias calls hand them to a session: shared by the fuzz targets and
// their replay tests. Both trap when a pose comes out with an attitude that
// is not finite.
#ifndef MOTION_API_INTERNAL_SAMPLE_STREAM_FUZZ_INPUT_H_
#define MOTION_API_INTERNAL_SAMPLE_STREAM_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>

namespace motion {
namespace api {
namespace internal {

// byte 0: the configuration (bits 0-1: attitude dynamics with magnetometer
// calibration, full dynamics, zero-velocity dynamics, the built-in filter;
// bit 2: a 20 ms delay buffer in front). Then events, each
//   byte      bits 0-1 sensor type 1-3 (0: a raw type from the next 4 bytes),
//             bit 2 a bias instead of a measurement, bits 3-5 the timestamp
//             step (+5 ms, 0, +1 ns, -5 ms, +2^47 ns, -2^47 ns, raw 8 bytes,
//             +1 s);
//   values    three numbers near readings of that sensor, or edges, or raw.
// The events are replayed until about 200 have been sent, so that short
// inputs get the filter initialised.
void RunSampleStream(const uint8_t* data, size_t size);

// Serialized trace metadata (gravity, magnetic field, calibrations) decoded
// and configured into a session of the first configuration, which then gets
// a fixed two-second stream of a phone turning slowly on a table, with
// platform biases along the way.
void RunMetadataThenStream(const uint8_t* data, size_t size);

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_SAMPLE_STREAM_FUZZ_INPUT_H_
