// Cheap test for the broadcaster's signal in recorded 16-bit PCM: baseband
// frames of N samples are correlated circularly with a reference waveform and
// scored by the correlation's peak-to-mean power. Plain records over malloc'd
// memory; a failure gives a null record and never logs.
#ifndef SOCIAL_TANDEMRY_AUDIO_BCAST_DETECTOR_H_
#define SOCIAL_TANDEMRY_AUDIO_BCAST_DETECTOR_H_

#include <cstdint>

#include "social/tandemry/audio/bcast_converter.h"
#include "social/tandemry/audio/bcast_fft.h"
#include "social/tandemry/audio/bcast_scorer.h"

struct bcast_config {
  int32_t sample_rate;         // Recording rate, Hz, >= 1.
  float carrier;               // Hz, 0 .. sample_rate / 2.
  uint32_t input_rate_units;   // sample_rate x 2032.
  uint32_t output_rate_units;  // Frame rate x 2032; 1 .. input_rate_units.
  int32_t history_frames;      // a: frames a score sums over, 1 .. 64.
  int32_t peaks_per_frame;     // b: strongest lags kept per frame, 1 .. 64.
  int32_t peak_spread;         // h: lags credited on each side of a peak, 0 .. N/2 - 1.
  int32_t frame_length;        // N: samples per frame, a power of two 4 .. 2048.
  const float* reference;      // N samples of the reference waveform.
};

// Invariants: window and reference_spectrum hold length values; the spectrum
// is the forward transform of reference / N.
struct bcast_template {
  float* window;
  bcast_complex* reference_spectrum;
  bcast_fft_plan* plan;
  int32_t length;
};

// Invariant: 0 <= free_slots <= N; frame[0 .. N - free_slots) is the partial
// frame.
struct bcast_stream {
  bcast_converter* converter;
  bcast_scorer* scorer;
  bcast_complex* frame;
  int32_t free_slots;
};

bool bcast_config_valid(const bcast_config* config);

// Null on an invalid configuration, a frame length that is not a power of two
// of at least 4, or no memory.
bcast_template* bcast_template_create(const bcast_config* config);
void bcast_template_destroy(bcast_template* tmpl);

// Null also for a null template or one of another length.
bcast_stream* bcast_stream_create(const bcast_config* config, const bcast_template* tmpl);
void bcast_stream_destroy(bcast_stream* stream);

// Consumes all count mono samples; *score receives the best score of the
// frames completed in this call, 0 when none completed.
void bcast_detect(const bcast_template* tmpl, bcast_stream* stream, const int16_t* samples,
                  int count, float* score);

#endif  // SOCIAL_TANDEMRY_AUDIO_BCAST_DETECTOR_H_
