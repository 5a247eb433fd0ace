// The broadcaster detector as the flarewave decoder uses it: the built-in
// reference waveform and carrier, a template and a stream for one recording
// rate and channel count.
#ifndef SOCIAL_TANDEMRY_AUDIO_FLAREWAVE_DETECTOR_H_
#define SOCIAL_TANDEMRY_AUDIO_FLAREWAVE_DETECTOR_H_

#include <cstdint>

#include "social/tandemry/audio/bcast_detector.h"

// A frame score above this counts as a broadcaster.
constexpr float kFlarewaveDetectionThreshold = 25.0f;

// Invariants: both parts non-null and built from one configuration;
// channels >= 1.
struct FlarewaveDetector {
  bcast_template* detector_template;
  bcast_stream* stream;
  int32_t channels;
};

// The 256-sample reference waveform of the broadcaster.
extern const float kFlarewaveReferenceWaveform[256];

// The default configuration for a recording rate, Hz: carrier 18496.0625 Hz,
// frames of 256 samples at 12288000 / 2032 Hz, one peak, one frame.
bcast_config FlarewaveDetectorConfig(int sample_rate);

// Null when a part cannot be built: recording rates below 36994 Hz (the
// carrier lies above half the rate), rates whose 2032-fold does not fit 32
// bits, or a channel count below 1. The caller owns the result.
FlarewaveDetector* CreateFlarewaveDetector(int sample_rate, int channels);
// Destroys the stream, then the template, then the record. Null is fine.
void DestroyFlarewaveDetector(FlarewaveDetector* detector);

#endif  // SOCIAL_TANDEMRY_AUDIO_FLAREWAVE_DETECTOR_H_
