// The broadcaster detector's own in-place transform pair for power-of-two
// lengths: radix-4 stages (with one radix-2 stage when the length is not a
// power of four), forward e^(-2 pi i jk / N) into digit-reversed order and
// inverse e^(+2 pi i jk / N) back to natural order, both unnormalised, so
// inverse(forward(x)) = N x. Plain records over malloc'd memory.
#ifndef SOCIAL_TANDEMRY_AUDIO_BCAST_FFT_H_
#define SOCIAL_TANDEMRY_AUDIO_BCAST_FFT_H_

#include <cstdint>

struct bcast_complex {
  float re;
  float im;
};

// Invariants: length is a power of two >= 4; twiddles holds 3 length / 4 - 2
// entries, entry j = e^(+2 pi i j / length); radix2 is 1 exactly when length
// is not a power of four.
struct bcast_fft_plan {
  bcast_complex* twiddles;
  int32_t length;
  int32_t radix2;
};

// Null unless length is a power of two of at least 4 (or on no memory).
bcast_fft_plan* bcast_fft_plan_create(int32_t length);
void bcast_fft_plan_destroy(bcast_fft_plan* plan);

// data: plan->length values, transformed in place.
void bcast_fft_forward(const bcast_fft_plan* plan, bcast_complex* data);
void bcast_fft_inverse(const bcast_fft_plan* plan, bcast_complex* data);

#endif  // SOCIAL_TANDEMRY_AUDIO_BCAST_FFT_H_
