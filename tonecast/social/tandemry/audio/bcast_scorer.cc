/*
 * Keeps a running per-lag sum of the strongest peaks of recent frames. An update takes the oldest
 * row out of the sum, fills that row with the new frame's peaks, adds them back in normalised form
 * and scores the largest lag. Rows form a ring, so memory stays fixed.
 */
#include "social/tandemry/audio/bcast_scorer.h"

#include <cstdlib>

#include "social/tandemry/audio/bcast_detector.h"

namespace {

// Adds value to bin k and its spread neighbours on each side (circularly).
void Spread(bcast_scorer* scorer, int k, float value) {
  const int n = scorer->length;
  scorer->accumulator[k] += value;
  for (int d = 1; d <= scorer->spread; ++d) {
    scorer->accumulator[(k + d) % n] += value;
    // Adding n first keeps the index from going negative: k = 0, d = 1, n = 256 gives 255.
    scorer->accumulator[(k - d + n) % n] += value;
  }
}

// Offers (bin, value) to the min-heap of `size` entries rooted at index 0.
void Offer(int16_t* bins, float* values, int size, int bin, float value) {
  // The root is the weakest kept value. The strict test lets the earlier of two equal lags stay
  // and keeps zero power out.
  if (!(value > values[0])) return;
  int i = 0;
  for (;;) {
    const int left = 2 * i + 1;
    if (left >= size) break;
    int child = left;
    const int right = left + 1;
    if (right < size && values[right] < values[left]) child = right;
    // Smaller children move up until value fits: offering 5 to {1, 4, 3} gives {3, 4, 5}.
    if (!(values[child] < value)) break;
    values[i] = values[child];
    bins[i] = bins[child];
    i = child;
  }
  values[i] = value;
  bins[i] = static_cast<int16_t>(bin);
}

}  // namespace

bcast_scorer* bcast_scorer_create(const bcast_config* config) {
  if (!bcast_config_valid(config)) return nullptr;
  bcast_scorer* scorer = static_cast<bcast_scorer*>(std::calloc(1, sizeof(bcast_scorer)));
  if (scorer == nullptr) return nullptr;
  scorer->length = config->frame_length;
  scorer->history_frames = config->history_frames;
  scorer->peaks_per_frame = config->peaks_per_frame;
  scorer->spread = config->peak_spread;
  const size_t entries = static_cast<size_t>(config->history_frames) * config->peaks_per_frame;
  // Zeroed rows count as empty: taking back value 0 at bin 0 changes nothing, so the first frames
  // need no special case.
  scorer->peak_bins = static_cast<int16_t*>(std::calloc(entries, sizeof(int16_t)));
  scorer->peak_values = static_cast<float*>(std::calloc(entries, sizeof(float)));
  scorer->accumulator = static_cast<float*>(std::calloc(config->frame_length, sizeof(float)));
  if (scorer->peak_bins == nullptr || scorer->peak_values == nullptr ||
      scorer->accumulator == nullptr) {
    bcast_scorer_destroy(scorer);
    return nullptr;
  }
  return scorer;
}

void bcast_scorer_destroy(bcast_scorer* scorer) {
  if (scorer == nullptr) return;
  std::free(scorer->peak_bins);
  std::free(scorer->peak_values);
  std::free(scorer->accumulator);
  std::free(scorer);
}

float bcast_scorer_update(bcast_scorer* scorer, const bcast_complex* r) {
  const int n = scorer->length;
  const int b = scorer->peaks_per_frame;
  int16_t* bins = scorer->peak_bins + static_cast<size_t>(scorer->row) * b;
  float* values = scorer->peak_values + static_cast<size_t>(scorer->row) * b;

  // Take back what this row added a frames ago.
  for (int e = 0; e < b; ++e) {
    // Must run before the row is cleared, as it subtracts the same normalised values that were
    // added.
    Spread(scorer, bins[e], -values[e]);
    bins[e] = 0;
    values[e] = 0.0f;
  }

  float total = 0.0f;
  for (int m = 0; m < n; ++m) {
    const float p = r[m].re * r[m].re + r[m].im * r[m].im;
    total += p;
    Offer(bins, values, b, m, p);
  }
  // The small term keeps a silent frame from dividing zero by zero.
  const float mean = total / static_cast<float>(n) + 1e-12f;
  for (int e = 0; e < b; ++e) {
    // Makes the score independent of loudness: a single nonzero lag among 256 gives 256 at any
    // ordinary level. A positive divisor also preserves the heap order.
    values[e] /= mean;
    Spread(scorer, bins[e], values[e]);
  }

  // Starting from zero keeps the score nonnegative even if rounding leaves sums slightly below
  // zero.
  float largest = 0.0f;
  for (int k = 0; k < n; ++k) {
    if (scorer->accumulator[k] > largest) largest = scorer->accumulator[k];
  }
  scorer->row = (scorer->row + 1) % scorer->history_frames;
  // Divides by the full history even while it is filling, so early scores are lower.
  return largest / static_cast<float>(scorer->history_frames);
}
