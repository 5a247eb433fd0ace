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

// output[j - begin] = MaxFilter's output[j] for j in [begin, end) only,
// reading only the input those outputs need, one compare a value read:
// outputs whose window is clipped at the start of the signal are its running
// maximum, those clipped at the end its running maximum from the end, and
// the others come in runs split at one index (below). On equal values the
// newer index wins, as in MaxFilter, so for finite input the outputs are
// MaxFilter's bit for bit. Allocates window_size floats when there are
// unclipped outputs.
inline void MaxFilterRange(const float* input, int num_samples, int window_size, int begin,
                           int end, float* output) {
  constexpr char kFile[] = "audio/dsp/max_filter.h";
  CHECK_GE_AT(window_size, 1, kFile, 55);
  CHECK_AT(0 <= begin && begin <= end && end <= num_samples, kFile, 56);
  if (begin == end) return;
  const int half = (window_size - 1) / 2;
  // Output j's window is [j + half - window_size + 1, j + half]: clipped at
  // the start for j < head_end, at the end for j >= tail_begin.
  const int head_end = std::min(end, std::max(begin, window_size - half));
  const int tail_begin = std::max(head_end, std::min(end, num_samples - 1 - half));
  if (head_end > begin) {
    const int last = std::min(num_samples - 1, head_end - 1 + half);
    float running = input[0];
    int next = begin;
    for (int i = 1; i <= last && next < head_end; ++i) {
      // Emit the outputs whose window ends before i.
      for (; next < head_end && next + half < i; ++next) output[next - begin] = running;
      if (running <= input[i]) running = input[i];
    }
    for (; next < head_end; ++next) output[next - begin] = running;
  }
  // The outputs in between, in runs of at most window_size: every window of
  // a run holds the run's split index S (the first output's window end), so
  // an output is the larger of its window's maximum down to S (scanned back
  // from S) and from S + 1 up (scanned forward); on equal values the part
  // after S, the newer, wins.
  if (tail_begin > head_end) {
    std::vector<float> before(static_cast<size_t>(window_size));
    for (int run = head_end; run < tail_begin; run += window_size) {
      const int run_end = std::min(tail_begin, run + window_size);
      const int split = run + half;
      const int first = run + half - window_size + 1;  // >= 1 in the middle.
      float running = input[split];
      before[static_cast<size_t>(split - first)] = running;
      for (int i = split - 1; i >= first; --i) {
        if (input[i] > running) running = input[i];
        before[static_cast<size_t>(i - first)] = running;
      }
      output[run - begin] = before[0];
      float after = 0.0f;
      for (int j = run + 1; j < run_end; ++j) {
        const float x = input[j + half];
        after = (j == run + 1 || after <= x) ? x : after;
        const float earlier = before[static_cast<size_t>(j - run)];
        output[j - begin] = earlier <= after ? after : earlier;
      }
    }
  }
  if (end > tail_begin) {
    // Output j is the maximum of [j + half - window_size + 1, end of input).
    const int first = std::max(0, tail_begin + half - window_size + 1);
    float running = input[num_samples - 1];
    int next = end - 1;
    for (int i = num_samples - 2; i >= first - 1 && next >= tail_begin; --i) {
      for (; next >= tail_begin && next + half - window_size + 1 > i; --next) {
        output[next - begin] = running;
      }
      if (i >= 0 && input[i] > running) running = input[i];
    }
    for (; next >= tail_begin; --next) output[next - begin] = running;
  }
}

}  // namespace audio_dsp

#endif  // AUDIO_DSP_MAX_FILTER_H_
