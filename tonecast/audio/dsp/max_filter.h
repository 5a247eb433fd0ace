// Sliding-window maximum.
#ifndef AUDIO_DSP_MAX_FILTER_H_
#define AUDIO_DSP_MAX_FILTER_H_

#include <deque>

#include "base/logging.h"

namespace audio_dsp {

// output[j] = max of input[j + h - window_size + 1 .. j + h], clipped to the
// signal, with h = (window_size - 1) / 2. Runs in linear time over a
// double-ended queue of candidate indices kept in decreasing value order; on
// equal values the newer index replaces the older.
inline void MaxFilter(const float* input, int num_samples, int window_size, float* output) {
  constexpr char kFile[] = "audio/dsp/max_filter.h";
  CHECK_GE_AT(num_samples, 0, kFile, 69);
  CHECK_GE_AT(window_size, 1, kFile, 70);
  if (num_samples == 0) return;
  CHECK_AT(input, kFile, 74);
  CHECK_AT(output, kFile, 75);
  const int half = (window_size - 1) / 2;
  std::deque<int> candidates;
  for (int i = 0; i < num_samples + half; ++i) {
    if (!candidates.empty() && candidates.front() <= i - window_size) candidates.pop_front();
    if (i < num_samples) {
      while (!candidates.empty() && input[candidates.back()] <= input[i]) candidates.pop_back();
      candidates.push_back(i);
    }
    if (i >= half) output[i - half] = input[candidates.front()];
  }
}

}  // namespace audio_dsp

#endif  // AUDIO_DSP_MAX_FILTER_H_
