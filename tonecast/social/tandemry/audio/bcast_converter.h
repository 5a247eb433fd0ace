// The broadcaster detector's front end: mixes 16-bit PCM from the carrier to
// complex baseband and decimates it to output_units / 2032 Hz, first by a
// fractional step in [1, 2) and then by K half-band halvings.
#ifndef SOCIAL_TANDEMRY_AUDIO_BCAST_CONVERTER_H_
#define SOCIAL_TANDEMRY_AUDIO_BCAST_CONVERTER_H_

#include <cstdint>

#include "social/tandemry/audio/bcast_fft.h"

struct bcast_config;

// Capacity of the mixer buffer and of every stage buffer, complex samples.
constexpr int32_t kBcastStageCapacity = 64;

// Invariants: every fill count lies in 0 .. kBcastStageCapacity; A > 0,
// B <= A (the fractional step is in [1, 2)), accumulator < A.
struct bcast_converter {
  bcast_complex mixer[kBcastStageCapacity];
  int32_t mixer_fill;
  bcast_complex* stages;  // num_stages x kBcastStageCapacity.
  int32_t* stage_fill;    // num_stages.
  uint32_t phase;         // Sine table index in the top 12 bits.
  uint32_t phase_increment;
  uint32_t num_stages;  // K.
  uint32_t step_a;      // A = output units x 2^K.
  uint32_t step_b;      // B = input units - A.
  uint32_t accumulator;
};

// Null on an invalid rate configuration or no memory; reset.
bcast_converter* bcast_converter_create(const bcast_config* config);
void bcast_converter_destroy(bcast_converter* converter);

// Consumes samples and writes at most free_slots complex values to frame.
// Returns the number of input samples consumed; *produced receives the number
// of values written.
int bcast_converter_run(bcast_converter* converter, const int16_t* samples, int count,
                        bcast_complex* frame, int free_slots, int* produced);

// sin(2 pi i / 4096) for i = 0 .. 5119 (the cosine of index j is entry
// j + 1024), built once per process.
const float* bcast_sine_table();

#endif  // SOCIAL_TANDEMRY_AUDIO_BCAST_CONVERTER_H_
