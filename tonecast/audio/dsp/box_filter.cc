#include "audio/dsp/box_filter.h"

#include <algorithm>

#include "base/logging.h"

namespace audio_dsp {
namespace {
constexpr char kFile[] = "audio/dsp/box_filter.cc";
}  // namespace

void BoxFilter(const float* input, int num_samples, int stride, int box_width, float* output) {
  CHECK_AT(input, kFile, 27);
  CHECK_GE_AT(num_samples, 0, kFile, 28);
  CHECK_GE_AT(box_width, 1, kFile, 29);
  CHECK_AT(output, kFile, 30);
  const int after = (box_width - 1) / 2;
  const int before_end = box_width - after;  // Sample i - before_end leaves the window at i.
  double sum = 0.0;
  const int primed = std::min(after, num_samples);
  for (int j = 0; j < primed; ++j) sum += input[static_cast<long>(j) * stride];
  // Filtering in place overwrites a sample before it leaves the window, so the
  // samples still to be subtracted are kept in a ring (entering and leaving
  // samples are box_width apart, hence box_width + 1 slots). The ring slot of
  // sample j is j mod ring_size; both indices advance by one per output.
  const int ring_size = box_width + 1;
  std::vector<float> ring(ring_size);
  for (int j = 0; j < primed; ++j) ring[j % ring_size] = input[static_cast<long>(j) * stride];
  int entering_slot = after % ring_size;
  int leaving_slot = ((-before_end) % ring_size + ring_size) % ring_size;
  for (int i = 0; i < num_samples; ++i) {
    const int entering = i + after;
    if (entering < num_samples) {
      const float value = input[static_cast<long>(entering) * stride];
      ring[entering_slot] = value;
      sum += value;
    }
    if (i >= before_end) sum -= ring[leaving_slot];
    output[static_cast<long>(i) * stride] = static_cast<float>(sum);
    if (++entering_slot == ring_size) entering_slot = 0;
    if (++leaving_slot == ring_size) leaving_slot = 0;
  }
}

namespace {

// BoxFilter over each of the `phases` interleaved series input[p + i x
// phases], i < num_rows, at once: the same additions in the same order for
// every series, taken row by row so that memory is read in order. In place
// is allowed (input == output).
void BoxFilterInterleaved(const float* input, int num_rows, int phases, int box_width,
                          float* output) {
  const int after = (box_width - 1) / 2;
  const int before_end = box_width - after;
  const size_t width = static_cast<size_t>(phases);
  std::vector<double> sums(width, 0.0);
  const int primed = std::min(after, num_rows);
  for (int j = 0; j < primed; ++j) {
    const float* row = input + j * width;
    for (size_t p = 0; p < width; ++p) sums[p] += row[p];
  }
  // Rows still to be subtracted, as in BoxFilter's ring, a row per slot.
  const int ring_size = box_width + 1;
  std::vector<float> ring(static_cast<size_t>(ring_size) * width);
  for (int j = 0; j < primed; ++j) {
    std::copy(input + j * width, input + (j + 1) * width, ring.begin() + (j % ring_size) * width);
  }
  int entering_slot = after % ring_size;
  int leaving_slot = ((-before_end) % ring_size + ring_size) % ring_size;
  for (int i = 0; i < num_rows; ++i) {
    const int entering = i + after;
    const float* row = entering < num_rows ? input + entering * width : nullptr;
    float* kept = ring.data() + entering_slot * width;
    const float* left = i >= before_end ? ring.data() + leaving_slot * width : nullptr;
    float* out = output + i * width;
    if (row != nullptr && left != nullptr) {
      for (size_t p = 0; p < width; ++p) {
        const float value = row[p];
        kept[p] = value;
        double sum = sums[p] + value;
        sum -= left[p];
        sums[p] = sum;
        out[p] = static_cast<float>(sum);
      }
    } else {
      for (size_t p = 0; p < width; ++p) {
        double sum = sums[p];
        if (row != nullptr) {
          kept[p] = row[p];
          sum += row[p];
        }
        if (left != nullptr) sum -= left[p];
        sums[p] = sum;
        out[p] = static_cast<float>(sum);
      }
    }
    if (++entering_slot == ring_size) entering_slot = 0;
    if (++leaving_slot == ring_size) leaving_slot = 0;
  }
}

}  // namespace

void DecimatingBoxFilter(const std::vector<float>& input, int decimation, int box_width,
                         int decimated_box_width, bool allow_remainder,
                         std::vector<float>* output) {
  const int n = static_cast<int>(input.size());
  CHECK_GT(decimation, 0);
  if (n == 0) {
    output->clear();
    return;
  }
  if (n % decimation != 0 && !allow_remainder) {
    LOG_AT(FATAL, kFile, 191) << "input of size " << n << " is not divisible by " << decimation;
  }
  const int decimated_size = n / decimation;
  const long whole = static_cast<long>(decimated_size) * decimation;
  if (box_width == 1) {
    // A box of one sample is the sample itself: filter across frames from
    // the input directly. The remainder keeps what the output held.
    output->resize(n);
    BoxFilterInterleaved(input.data(), decimated_size, decimation, decimated_box_width,
                         output->data());
    return;
  }
  std::vector<float> smoothed(n);
  BoxFilter(input.data(), n, 1, box_width, smoothed.data());
  output->resize(n);
  std::copy(smoothed.begin(), smoothed.begin() + whole, output->begin());
  BoxFilterInterleaved(output->data(), decimated_size, decimation, decimated_box_width,
                       output->data());
}

}  // namespace audio_dsp
