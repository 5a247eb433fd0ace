// Sliding-window maximum.
#ifndef AUDIO_DSP_MAX_FILTER_H_
#define AUDIO_DSP_MAX_FILTER_H_

#include <algorithm>
#include <vector>

#include "base/logging.h"

namespace audio_dsp {

// output[j] = max of input[j + h - window_size + 1 .. j + h], clipped to the
// signal, with h = (window_size - 1) / 2. Runs in linear time over a queue
// of candidate indices kept in decreasing value order; on equal values the
// newer index replaces the older.
inline void MaxFilter(const float* input, int num_samples, int window_size, float* output) {
  constexpr char kFile[] = "audio/dsp/max_filter.h";
  CHECK_GE_AT(num_samples, 0, kFile, 69);
  CHECK_GE_AT(window_size, 1, kFile, 70);
  if (num_samples == 0) return;
  CHECK_AT(input, kFile, 74);
  CHECK_AT(output, kFile, 75);
  const int half = (window_size - 1) / 2;
  // The queue lives in a ring: it never holds more than min(window_size,
  // num_samples) indices, and every index enters and leaves it once.
  const int capacity = std::min(window_size, num_samples) + 1;
  std::vector<int> ring(static_cast<size_t>(capacity));
  int front = 0;  // Ring slot of the oldest candidate.
  int count = 0;  // Candidates held.
  const auto slot = [capacity](int i) { return i >= capacity ? i - capacity : i; };
  for (int i = 0; i < num_samples + half; ++i) {
    if (count > 0 && ring[front] <= i - window_size) {
      front = slot(front + 1);
      --count;
    }
    if (i < num_samples) {
      while (count > 0 && input[ring[slot(front + count - 1)]] <= input[i]) --count;
      ring[slot(front + count)] = i;
      ++count;
    }
    if (i >= half) output[i - half] = input[ring[front]];
  }
}

}  // namespace audio_dsp

#endif  // AUDIO_DSP_MAX_FILTER_H_
