/*
 * Filters each block against a buffer that starts with the inputs carried from the previous block,
 * then saves the newest inputs for the next call.
 */
#include "audio/dsp/fir_filter.h"

#include <algorithm>

#include "base/logging.h"

namespace audio_dsp {

FirFilter::FirFilter(const std::vector<std::complex<float>>& impulse_response)
    : impulse_response_(impulse_response) {
  // An empty response would make size() - 1 wrap around in Reset.
  CHECK(!impulse_response_.empty());
  Reset();
}

void FirFilter::Reset() {
  state_.assign(impulse_response_.size() - 1, std::complex<float>(0.0f, 0.0f));
}

void FirFilter::ProcessSamples(const std::vector<std::complex<float>>& input,
                               std::vector<std::complex<float>>* output) {
  CHECK(output);
  const size_t taps = impulse_response_.size();
  const size_t history = taps - 1;
  // work_ = carried inputs followed by the block.
  work_.resize(history + input.size());
  // Both copies come before any write to *output, which may be the input itself.
  std::copy(state_.begin(), state_.end(), work_.begin());
  std::copy(input.begin(), input.end(), work_.begin() + history);
  output->resize(input.size());
  for (size_t n = 0; n < input.size(); ++n) {
    // Newest input (work_[n + history]) meets tap 0.
    const std::complex<float>* x = work_.data() + n + history;
    std::complex<float> sum(0.0f, 0.0f);
    for (size_t k = 0; k < taps; ++k) sum += impulse_response_[k] * *(x - k);
    (*output)[n] = sum;
  }
  // A block shorter than the history keeps part of the old state: with 3 taps, state a, b and
  // input c leave b, c.
  std::copy(work_.end() - history, work_.end(), state_.begin());
}

}  // namespace audio_dsp
