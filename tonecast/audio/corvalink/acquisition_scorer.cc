#include "audio/corvalink/acquisition_scorer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/corvalink/acquisition_kernels.h"
#include "audio/corvalink/corvalink_util.h"
#include "audio/dsp/addressable_check.h"
#include "base/logging.h"

namespace audio_corvalink {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Windows scored together: the correlations run along positions, which
// vectorises without reordering any sum.
constexpr int kBatch = 256;

// The running mean is two one-pole stages of coefficient a, chosen for a
// mean of about x positions; each stage delays by a / (1 - a) positions.
int NormalizerDelay(double width) {
  const double q = width * width / 24.0;
  const double r = std::sqrt(2.0 * q + 1.0);
  const double a = (1.0 - r) / q + 1.0;
  return static_cast<int>(std::round(2.0 * a / (1.0 - a)));
}

float NormalizerGain(double width) {
  const double q = width * width / 24.0;
  const double r = std::sqrt(2.0 * q + 1.0);
  const double a = (1.0 - r) / q + 1.0;
  return static_cast<float>(1.0 - a);
}

// Zeroes the values at memset speed: the all-zero bits are +0.0f. Every
// restart clears the whole history (about 70 000 values by default).
void ZeroFill(std::vector<float>* values) {
  if (!values->empty()) std::memset(values->data(), 0, values->size() * sizeof(float));
}

}  // namespace

AcquisitionScorer::AcquisitionScorer(const std::vector<float>& code,
                                     const std::vector<float>& frequencies,
                                     int num_chunks, float normalization_width,
                                     int window)
    : frame_size_(static_cast<int>(code.size())),
      num_frequencies_(static_cast<int>(frequencies.size())),
      num_chunks_(num_chunks),
      window_(std::max(window, 2 * frame_size_ - 1)),
      detection_num_frames_((window_ + 1 - frame_size_) / std::max(frame_size_, 1)),
      detection_num_shifts_(window_ + 1 - detection_num_frames_ * frame_size_),
      chunk_length_(0),
      last_chunk_length_(0),
      code_(code),
      normalizer_delay_(NormalizerDelay(normalization_width)),
      normalizer_gain_(NormalizerGain(normalization_width)),
      normalizer_warmup_(std::max(normalizer_delay_, 10)),
      // A batch of windows is stored before any of them is normalised, so
      // the ring holds a batch beyond the positions read back.
      history_largest_(std::max({normalizer_delay_ + 1, window_, normalizer_warmup_}) + kBatch),
      kernels_(SelectAcquisitionKernels()) {
  CHECK_GT(num_chunks_, 0);
  CHECK_GE(detection_num_frames_, 1);
  CHECK_GE(detection_num_shifts_, frame_size_);
  chunk_length_ = static_cast<int>(std::ceil(static_cast<float>(frame_size_) /
                                             static_cast<float>(num_chunks_)));
  last_chunk_length_ = frame_size_ - (num_chunks_ - 1) * chunk_length_;
  // With too many chunks for the frame the trailing chunks would start past
  // its end; they are kept empty instead of reaching beyond the window.
  chunk_begin_.resize(num_chunks_ + 1);
  for (int q = 0; q < num_chunks_; ++q) {
    chunk_begin_[q] = std::min(q * chunk_length_, frame_size_);
  }
  chunk_begin_[num_chunks_] = frame_size_;

  chunk_phasors_.resize(num_frequencies_, num_chunks_);
  for (int f = 0; f < num_frequencies_; ++f) {
    const std::complex<double> step = std::polar(
        1.0, 2.0 * kPi * static_cast<double>(frequencies[f]) / num_chunks_);
    std::complex<double> phasor(1.0, 0.0);
    for (int q = 0; q < num_chunks_; ++q) {
      chunk_phasors_(f, q) = std::complex<float>(phasor);
      phasor *= step;
    }
  }
  // Rows whose phasors are the exact conjugates of another row's (a grid
  // symmetric about 0) share one pass over the chunk sums.
  phasor_real_.resize(num_frequencies_, num_chunks_);
  phasor_imaginary_.resize(num_frequencies_, num_chunks_);
  conjugate_row_.assign(static_cast<size_t>(num_frequencies_), 0);
  unit_row_.assign(static_cast<size_t>(num_frequencies_), false);
  for (int f = 0; f < num_frequencies_; ++f) {
    for (int q = 0; q < num_chunks_; ++q) {
      phasor_real_(f, q) = chunk_phasors_(f, q).real();
      phasor_imaginary_(f, q) = chunk_phasors_(f, q).imag();
    }
    const int mirror = num_frequencies_ - 1 - f;
    bool conjugates = mirror != f;
    for (int q = 0; conjugates && q < num_chunks_; ++q) {
      conjugates = chunk_phasors_(mirror, q) == std::conj(chunk_phasors_(f, q));
    }
    conjugate_row_[f] = conjugates ? mirror : f;
    bool unit = true;
    for (int q = 0; unit && q < num_chunks_; ++q) {
      unit = chunk_phasors_(f, q) == std::complex<float>(1.0f, 0.0f);
    }
    unit_row_[f] = unit;
  }
  chunk_real_.setZero(num_chunks_, kBatch);
  chunk_imaginary_.setZero(num_chunks_, kBatch);
  frequency_power_.setZero(num_frequencies_, kBatch);
  window_total_.assign(kBatch, 0.0f);
  window_largest_.assign(kBatch, 0.0f);
  Reset();
}

void AcquisitionScorer::Reset() {
  counter_ = 0;
  for (SlidingBuffer* buffer : {&real_, &imaginary_}) {
    buffer->data.clear();
    buffer->data.reserve(2 * static_cast<size_t>(frame_size_));
    buffer->read = 0;
  }
  history_powers_.resize(static_cast<size_t>(num_frequencies_) * history_largest_.size());
  ZeroFill(&history_powers_);
  for (int i = 0; i < history_largest_.size(); ++i) history_largest_[i] = 0.0f;
}

void AcquisitionScorer::Wipe() {
  std::fill(real_.data.begin(), real_.data.end(), 0.0f);
  std::fill(imaginary_.data.begin(), imaginary_.data.end(), 0.0f);
  ZeroFill(&history_powers_);
  for (int i = 0; i < history_largest_.size(); ++i) history_largest_[i] = 0.0f;
}

void AcquisitionScorer::ProcessSamples(
    const std::vector<float>& baseband_real_signal,
    const std::vector<float>& baseband_imaginary_signal,
    std::vector<float>* acquisition_scores) {
  if (baseband_real_signal.size() != baseband_imaginary_signal.size()) {
    LOG(WARNING) << "Baseband signal size mismatch: "
                 << baseband_real_signal.size() << " vs. "
                 << baseband_imaginary_signal.size();
  }
  CHECK_EQ(baseband_real_signal.size(), baseband_imaginary_signal.size());
  ProcessSamples(baseband_real_signal.data(), baseband_imaginary_signal.data(),
                 static_cast<int>(baseband_real_signal.size()),
                 acquisition_scores);
}

void AcquisitionScorer::ProcessSamples(const float* real,
                                       const float* imaginary, int size,
                                       std::vector<float>* acquisition_scores) {
  CHECK(acquisition_scores);
  acquisition_scores->clear();
  real_.data.insert(real_.data.end(), real, real + size);
  imaginary_.data.insert(imaginary_.data.end(), imaginary, imaginary + size);
  const int windows =
      static_cast<int>(real_.data.size()) - real_.read - frame_size_ + 1;
  for (int done = 0; done < windows;) {
    const int count = std::min(kBatch, windows - done);
    ScoreWindows(real_.data.data() + real_.read, imaginary_.data.data() + imaginary_.read,
                 count, acquisition_scores);
    real_.read += count;
    imaginary_.read += count;
    done += count;
  }
  // Move the samples later windows still need to the front only once the
  // consumed ones outnumber them: a block of a few samples would otherwise
  // move a whole frame's worth of signal every call.
  for (SlidingBuffer* buffer : {&real_, &imaginary_}) {
    const size_t consumed = static_cast<size_t>(buffer->read);
    if (consumed > buffer->data.size() - consumed) {
      buffer->data.erase(buffer->data.begin(), buffer->data.begin() + buffer->read);
      buffer->read = 0;
    }
  }
}

void AcquisitionScorer::ScoreWindows(const float* real, const float* imaginary,
                                     int count,
                                     std::vector<float>* acquisition_scores) {
  // The signal the kernels below read (the fuzz build checks their reads
  // here, not one by one); the scratch rows hold kBatch >= count values by
  // construction.
  const size_t signal = static_cast<size_t>(count + frame_size_ - 1);
  audio_dsp::CheckAddressable(real, signal);
  audio_dsp::CheckAddressable(imaginary, signal);
  // Chunk sums of every window: s_q = sum over the chunk of signal x code.
  const int stride = kBatch;
  for (int q = 0; q < num_chunks_; ++q) {
    kernels_.correlate_chunk(real, imaginary, code_.data(), chunk_begin_[q],
                             chunk_begin_[q + 1], count, chunk_real_.row(q).data(),
                             chunk_imaginary_.row(q).data());
  }
  // Each row of the chunk phasor matrix times the chunk sums, summed over q
  // in order, then the power; a row and its conjugate row together. The
  // rows hold kBatch values, so whole lanes past `count` stay inside them
  // (their values are never used).
  for (int f = 0; f < num_frequencies_; ++f) {
    const int conjugate = conjugate_row_[f];
    if (conjugate < f) continue;  // Done with its partner.
    const float* phasor_real = phasor_real_.row(f).data();
    const float* phasor_imaginary = phasor_imaginary_.row(f).data();
    if (unit_row_[f]) {
      kernels_.unit_phasor_power(chunk_real_.data(), chunk_imaginary_.data(), stride,
                                 num_chunks_, count, frequency_power_.row(f).data());
    } else if (conjugate == f) {
      kernels_.frequency_power(chunk_real_.data(), chunk_imaginary_.data(), stride,
                               num_chunks_, phasor_real, phasor_imaginary, count,
                               frequency_power_.row(f).data());
    } else {
      kernels_.conjugate_pair_powers(chunk_real_.data(), chunk_imaginary_.data(), stride,
                                     num_chunks_, phasor_real, phasor_imaginary, count,
                                     frequency_power_.row(f).data(),
                                     frequency_power_.row(conjugate).data());
    }
  }
  // Per window: the sum of its powers over the frequencies (in order) and
  // their largest value.
  float* total = window_total_.data();
  float* largest = window_largest_.data();
  const float* first_power = frequency_power_.row(0).data();
  for (int k = 0; k < count; ++k) {
    total[k] = 0.0f;
    largest[k] = first_power[k];
  }
  for (int f = 0; f < num_frequencies_; ++f) {
    const float* __restrict power = frequency_power_.row(f).data();
    for (int k = 0; k < count; ++k) {
      total[k] += power[k];
      largest[k] = largest[k] < power[k] ? power[k] : largest[k];
    }
  }
  // Into the history, frequency by frequency (the ring may wrap once).
  const int size = history_largest_.size();
  const int first = static_cast<int>(counter_ & (size - 1));
  const int before_wrap = std::min(count, size - first);
  for (int f = 0; f < num_frequencies_; ++f) {
    const float* power = frequency_power_.row(f).data();
    float* ring = history_powers_.data() + static_cast<size_t>(f) * size;
    std::copy(power, power + before_wrap, ring + first);
    std::copy(power + before_wrap, power + count, ring);
  }
  for (int k = 0; k < count; ++k) {
    history_largest_[counter_ + k] = largest[k];
  }
  for (int k = 0; k < count; ++k) FinishWindow(total[k], acquisition_scores);
}

void AcquisitionScorer::FinishWindow(float total_power,
                                     std::vector<float>* acquisition_scores) {
  const int64_t p = counter_;
  const int64_t warmup = normalizer_warmup_;
  if (p == warmup - 1) {
    float total = 0.0f;
    for (int64_t slot = 0; slot < warmup; ++slot) {
      for (int f = 0; f < num_frequencies_; ++f) total += HistoryPower(f, slot);
    }
    y1_ = y2_ = total / static_cast<float>(num_frequencies_ * warmup);
  } else if (p > warmup - 1) {
    const float x = total_power / static_cast<float>(num_frequencies_);
    y1_ = y1_ + normalizer_gain_ * (x - y1_);
    y2_ = y2_ + normalizer_gain_ * (y1_ - y2_);
  }

  float score = 0.0f;
  if (p >= warmup - 1) {
    score = history_largest_[p - normalizer_delay_] / (y2_ + 1e-12f);
  }
  if (p >= normalizer_delay_) acquisition_scores->push_back(score);
  counter_ = p + 1;
}

float AcquisitionScorer::GetBestScore(bool normalize) const {
  if (frame_size_ + counter_ <= window_) return 0.0f;
  std::vector<float> accumulated(static_cast<size_t>(num_frequencies_));
  float best = -std::numeric_limits<float>::infinity();
  double total = 0.0;
  for (int j = 0; j < detection_num_shifts_; ++j) {
    std::fill(accumulated.begin(), accumulated.end(), 0.0f);
    for (int m = 0; m < detection_num_frames_; ++m) {
      const int64_t slot = counter_ - 1 - j - static_cast<int64_t>(m) * frame_size_;
      for (int f = 0; f < num_frequencies_; ++f) accumulated[f] += HistoryPower(f, slot);
    }
    for (float value : accumulated) {
      if (value > best) best = value;
      total += value;
    }
  }
  if (normalize) {
    const double mean =
        total / (static_cast<double>(detection_num_frames_) * detection_num_shifts_);
    best = static_cast<float>(best / std::max(mean, 1e-12));
  }
  return best;
}

}  // namespace audio_corvalink
