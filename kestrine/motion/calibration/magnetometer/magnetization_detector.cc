/*
 * Tracks the squared distance of each reading from the reference as a small state machine.
 * Crossing the threshold starts a strong field, and falling back after long enough marks an event,
 * which is reported once the hold time has passed. A very long field is also reported once while
 * it lasts. Samples are expected in time order.
 */
#include "motion/calibration/magnetometer/magnetization_detector.h"

#include <cstring>

namespace {

int64_t Elapsed(int64_t t, int64_t start) {
  return static_cast<int64_t>(static_cast<uint64_t>(t) - static_cast<uint64_t>(start));
}

}  // namespace

void magnetization_detector_init(MagnetizationDetector* detector,
                                 const MagnetizationDetectorParameters& parameters) {
  std::memset(detector, 0, sizeof(*detector));
  detector->parameters = parameters;
}

void magnetization_detector_set_reference(MagnetizationDetector* detector, float x, float y,
                                          float z) {
  detector->reference[0] = x;
  detector->reference[1] = y;
  detector->reference[2] = z;
}

int magnetization_detector_update(MagnetizationDetector* detector, int64_t t_ns, float x, float y,
                                  float z) {
  MagnetizationDetector& d = *detector;
  const float dx = x - d.reference[0];
  const float dy = y - d.reference[1];
  const float dz = z - d.reference[2];
  const float d2 = dx * dx + dy * dy + dz * dz;
  // Taken before the start time can change below; it has a meaning only while in_strong_field is
  // set.
  const int64_t since = Elapsed(t_ns, d.strong_field_start_ns);

  if (d2 >= d.parameters.distance_squared_threshold) {
    if (!d.in_strong_field) {
      d.strong_field_start_ns = t_ns;
      d.in_strong_field = true;
      return kMagnetizationNone;
    }
    if (since > d.parameters.long_strong_field_ns && !d.long_event_reported) {
      d.long_event_reported = true;
      return kMagnetizationLongStrongField;
    }
  } else if (d2 < d.parameters.distance_squared_threshold && d.in_strong_field) {
    if (since > d.parameters.min_strong_field_ns) {
      d.event_pending = true;
      d.event_time_ns = t_ns;
    }
    d.in_strong_field = false;
    d.long_event_reported = false;
    d.strong_field_start_ns = 0;
  }

  if (!d.event_pending) return kMagnetizationNone;
  // With hold_ns 0 the event is reported on the very sample that raised it. A time earlier than
  // the event also ends the hold.
  if (t_ns >= d.event_time_ns && Elapsed(t_ns, d.event_time_ns) < d.parameters.hold_ns) {
    return kMagnetizationNone;
  }
  d.event_pending = false;
  return kMagnetizationSuspected;
}
