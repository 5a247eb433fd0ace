// Scores correlation frames of the broadcaster detector: the b strongest lags
// of a frame over the frame's mean power, spread over h neighbouring lags on
// each side and summed over the last a frames.
#ifndef SOCIAL_TANDEMRY_AUDIO_BCAST_SCORER_H_
#define SOCIAL_TANDEMRY_AUDIO_BCAST_SCORER_H_

#include <cstdint>

#include "social/tandemry/audio/bcast_fft.h"

struct bcast_config;

// Invariants: 1 <= history_frames, peaks_per_frame <= 64; 0 <= spread <
// length / 2; 0 <= row < history_frames; each row of peak_values is a min-heap
// of normalised powers, and accumulator is the sum of every row's
// contributions.
struct bcast_scorer {
  int32_t length;           // N.
  int32_t history_frames;   // a.
  int32_t peaks_per_frame;  // b.
  int16_t* peak_bins;       // a x b lags.
  float* peak_values;       // a x b normalised powers.
  int32_t row;              // The row the next frame replaces.
  float* accumulator;       // N values.
  int32_t spread;           // h.
};

// Null on an invalid configuration or no memory; all rows empty.
bcast_scorer* bcast_scorer_create(const bcast_config* config);
void bcast_scorer_destroy(bcast_scorer* scorer);

// r: the frame's N correlation values. Returns the frame's score (>= 0).
float bcast_scorer_update(bcast_scorer* scorer, const bcast_complex* r);

#endif  // SOCIAL_TANDEMRY_AUDIO_BCAST_SCORER_H_
