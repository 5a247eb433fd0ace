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
  // samples are box_width apart, hence box_width + 1 slots).
  const int ring_size = box_width + 1;
  std::vector<float> ring(ring_size);
  for (int j = 0; j < primed; ++j) ring[j % ring_size] = input[static_cast<long>(j) * stride];
  for (int i = 0; i < num_samples; ++i) {
    const int entering = i + after;
    if (entering < num_samples) {
      const float value = input[static_cast<long>(entering) * stride];
      ring[entering % ring_size] = value;
      sum += value;
    }
    const int leaving = i - before_end;
    if (leaving >= 0) sum -= ring[leaving % ring_size];
    output[static_cast<long>(i) * stride] = static_cast<float>(sum);
  }
}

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
  std::vector<float> smoothed(n);
  BoxFilter(input.data(), n, 1, box_width, smoothed.data());
  output->resize(n);
  const int decimated_size = n / decimation;
  for (int phase = 0; phase < decimation; ++phase) {
    BoxFilter(smoothed.data() + phase, decimated_size, decimation, decimated_box_width,
              output->data() + phase);
  }
}

}  // namespace audio_dsp
