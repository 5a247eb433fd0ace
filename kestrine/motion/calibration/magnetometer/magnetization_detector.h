// Notices fields strong enough to have magnetised the device: a reading far
// from the reference (the current bias) for a while, reported when the field
// falls back, or once when it lasts very long. Times in ns.
#ifndef MOTION_CALIBRATION_MAGNETOMETER_MAGNETIZATION_DETECTOR_H_
#define MOTION_CALIBRATION_MAGNETOMETER_MAGNETIZATION_DETECTOR_H_

#include <cstdint>

struct MagnetizationDetectorParameters {
  float distance_squared_threshold;  // uT^2 from the reference
  int64_t min_strong_field_ns;       // shorter strong fields are ignored
  int64_t long_strong_field_ns;      // longer ones are reported while they last
  int64_t hold_ns;                   // delay of the report after the field falls back
};

struct MagnetizationDetector {
  MagnetizationDetectorParameters parameters;
  bool in_strong_field;
  bool long_event_reported;
  int64_t strong_field_start_ns;
  bool event_pending;
  int64_t event_time_ns;
  float reference[3];  // uT
};

// Results of magnetization_detector_update.
inline constexpr int kMagnetizationNone = 0;
inline constexpr int kMagnetizationSuspected = 1;
inline constexpr int kMagnetizationLongStrongField = 2;

void magnetization_detector_init(MagnetizationDetector* detector,
                                 const MagnetizationDetectorParameters& parameters);
void magnetization_detector_set_reference(MagnetizationDetector* detector, float x, float y,
                                          float z);
int magnetization_detector_update(MagnetizationDetector* detector, int64_t t_ns, float x, float y,
                                  float z);

#endif  // MOTION_CALIBRATION_MAGNETOMETER_MAGNETIZATION_DETECTOR_H_
