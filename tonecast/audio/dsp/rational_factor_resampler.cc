/*
 * Resamples a stream by sliding tabulated filters over it. The constructor reduces the rate ratio
 * to p / q and samples the kernel once for each of the q phases. ProcessSamples then steps through
 * output positions over history_ followed by the new input, and leaves in history_ and phase_ what
 * the next call needs. OutputCount and that loop must agree, because the output is sized before it
 * is filled.
 */
#include "audio/dsp/rational_factor_resampler.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/dsp/number_util.h"
#include "base/logging.h"

namespace audio_dsp {
namespace {

// sum over j of taps[j] * samples[j], in index order.
template <typename T>
T Dot(const float* taps, const T* samples, int count) {
  T sum = T();
  for (int j = 0; j < count; ++j) sum += taps[j] * samples[j];
  return sum;
}

// Input rate over output rate is the distance between outputs in input samples: 44100 to 48000 Hz
// gives 147/160.
std::pair<int32_t, int32_t> RateRatio(const ResamplingKernel& kernel, int max_denominator) {
  return RationalApproximation(kernel.input_sample_rate() / kernel.output_sample_rate(),
                               max_denominator);
}

// Four Dots at once, each summed in index order as Dot sums it: the four
// sums are independent, so they overlap in the pipeline where one sum
// would wait on each addition.
template <typename T>
void Dot4(const float* const taps[4], const T* const samples[4], int count, T* out[4]) {
  T sum0 = T(), sum1 = T(), sum2 = T(), sum3 = T();
  for (int j = 0; j < count; ++j) {
    sum0 += taps[0][j] * samples[0][j];
    sum1 += taps[1][j] * samples[1][j];
    sum2 += taps[2][j] * samples[2][j];
    sum3 += taps[3][j] * samples[3][j];
  }
  *out[0] = sum0;
  *out[1] = sum1;
  *out[2] = sum2;
  *out[3] = sum3;
}

}  // namespace

bool RationalFactorResamplerBuildable(const ResamplingKernel& kernel, int max_denominator) {
  // The denominator is tested first because RationalApproximation aborts on values below 1.
  if (max_denominator < 1 || !kernel.Valid()) return false;
  // A ratio below 1 / (2 max_denominator) has no usable fraction.
  return RateRatio(kernel, max_denominator).first >= 1;
}

template <typename T>
RationalFactorResampler<T>::RationalFactorResampler(const ResamplingKernel& kernel,
                                                    int max_denominator) {
  if (!RationalFactorResamplerBuildable(kernel, max_denominator)) return;
  const std::pair<int32_t, int32_t> ratio = RateRatio(kernel, max_denominator);
  p_ = ratio.first;
  q_ = ratio.second;
  radius_ = static_cast<int32_t>(std::ceil(kernel.radius()));
  length_ = 2 * radius_ + 1;
  // Splitting p / q into whole and fractional steps keeps positions exact in integers, so no drift
  // builds up in long streams. For 147/160 the step is 0 and the remainder 147.
  step_ = p_ / q_;
  remainder_ = p_ % q_;
  auto filters =
      std::make_shared<std::vector<std::vector<float>>>(q_, std::vector<float>(length_));
  for (int i = 0; i < q_; ++i) {
    // Row i serves outputs that lie i / q past the window's centre sample. Tap j weights the
    // sample j places into the window and the centre is at R, so the kernel argument is offset + R
    // - j.
    const double offset = static_cast<double>(i) / q_;
    for (int j = 0; j < length_; ++j) {
      (*filters)[i][j] = static_cast<float>(kernel.Eval(offset + radius_ - j));
    }
  }
  filters_ = std::move(filters);
  valid_ = true;
  // Must come last, since it sizes the history from radius_ and length_.
  Reset();
}

template <typename T>
void RationalFactorResampler<T>::Reset() {
  phase_ = 0;
  // R leading zeros put output 0 at input 0.
  history_.assign(radius_, T());
  history_.reserve(length_);
}

template <typename T>
int64_t RationalFactorResampler<T>::OutputCount(int64_t num_input_samples) const {
  // The number of places where a full window can start.
  const int64_t windows =
      static_cast<int64_t>(history_.size()) + num_input_samples - length_ + 1;
  if (windows <= 0) return 0;
  // Output k starts its window at (phase_ + k * p) / q rounded down, which must stay below
  // windows, so the count is (q * windows - phase_) / p rounded up. With 147/160, phase 0 and 3
  // windows, 480 / 147 gives 4 outputs, starting at 0, 0, 1 and 2.
  return (static_cast<int64_t>(q_) * windows - phase_ - 1 + p_) / p_;
}

template <typename T>
void RationalFactorResampler<T>::ProcessSamples(const std::vector<T>& input,
                                                std::vector<T>* output) {
  CHECK(valid_) << "ProcessSamples() on an invalid resampler.";
  const std::vector<std::vector<float>>& filters = *filters_;
  const int64_t history_size = static_cast<int64_t>(history_.size());
  const int64_t n = static_cast<int64_t>(input.size());
  // This resize comes before input is read, so output must not be the same vector as input.
  output->resize(OutputCount(n));
  if (history_size + n < length_) {
    history_.insert(history_.end(), input.begin(), input.end());
    return;
  }
  const int64_t windows = history_size + n - length_ + 1;
  int64_t i = 0;
  size_t k = 0;
  while (i < windows) {
    // Outputs whose windows lie wholly in the input, four at a time.
    if (i >= history_size) {
      // The group advances on local copies, and i and phase_ change only if all four outputs fit.
      // A shorter group is dropped and its outputs are made one by one below.
      int64_t next = i;
      int32_t phase = phase_;
      const float* taps[4];
      const T* samples[4];
      T* out[4];
      int ready = 0;
      for (; ready < 4 && next < windows; ++ready) {
        taps[ready] = filters[phase].data();
        samples[ready] = input.data() + (next - history_size);
        out[ready] = &(*output)[k + ready];
        next += step_;
        phase += remainder_;
        // Carries a whole sample out of the phase: 150 + 147 = 297 becomes phase 137 and one more
        // input sample.
        if (phase >= q_) {
          phase -= q_;
          next += 1;
        }
      }
      if (ready == 4) {
        Dot4(taps, samples, length_, out);
        k += 4;
        i = next;
        phase_ = phase;
        continue;
      }
    }
    const float* taps = filters[phase_].data();
    if (i >= history_size) {
      (*output)[k] = Dot(taps, input.data() + (i - history_size), length_);
    } else {
      // The window spans the history and the input: two partial sums.
      const int in_history = static_cast<int>(std::min<int64_t>(history_size - i, length_));
      const T head = Dot(taps, history_.data() + i, in_history);
      const T tail = Dot(taps + in_history, input.data(), length_ - in_history);
      (*output)[k] = head + tail;
    }
    ++k;
    i += step_;
    phase_ += remainder_;
    if (phase_ >= q_) {
      phase_ -= q_;
      i += 1;
    }
  }
  // i is now where the next output's window starts, and samples before it are no longer needed. If
  // it lies in the input, the whole old history goes; otherwise only its first i samples do. The
  // next call counts from the new start of history_.
  if (i >= history_size) {
    const int64_t start = std::min(i - history_size, n);
    history_.assign(input.begin() + start, input.end());
  } else {
    // Erasing before appending keeps the size below length_, within the capacity reserved in
    // Reset().
    history_.erase(history_.begin(), history_.begin() + i);
    history_.insert(history_.end(), input.begin(), input.end());
  }
}

template <typename T>
void RationalFactorResampler<T>::Flush(std::vector<T>* output) {
  output->clear();
  // L - 1 zeros let a window start at each sample still in history_. The zeros and the phase stay
  // in the state afterwards, so a new stream needs Reset(). The max keeps the size from going
  // negative on an invalid resampler, which ProcessSamples then rejects.
  ProcessSamples(std::vector<T>(std::max(length_ - 1, 0), T()), output);
}

// These match the extern declarations in the header. The member definitions are only in this file,
// so another sample type needs its own line here.
template class RationalFactorResampler<float>;
template class RationalFactorResampler<std::complex<float>>;

}  // namespace audio_dsp
