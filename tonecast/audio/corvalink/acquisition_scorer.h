#ifndef AUDIO_CORVALINK_ACQUISITION_SCORER_H_
#define AUDIO_CORVALINK_ACQUISITION_SCORER_H_

#include <complex>
#include <cstdint>
#include <vector>

#include "Eigen/Core"
#include "audio/corvalink/acquisition_kernels.h"
#include "audio/corvalink/circular_array.h"

namespace audio_corvalink {

// Scores every baseband sample position as the possible start of a code
// frame. The frame is correlated with the code in chunks, and the chunk sums
// are combined for every frequency of a grid, so that a carrier offset of up
// to the grid's span costs little correlation. Each position's best power is
// divided by a running mean power (two one-pole stages whose delay centres
// them on the scored position), so the scores come out `normalizer_delay()`
// positions after their window was seen.
class AcquisitionScorer {
 public:
  // code: the baseband code (F values); frequencies: the search grid, cycles
  // per frame; num_chunks: chunks per frame; normalization_width: width of the
  // running mean, positions; window: positions that GetBestScore integrates.
  AcquisitionScorer(const std::vector<float>& code,
                    const std::vector<float>& frequencies, int num_chunks,
                    float normalization_width, int window);

  // Starts positions afresh from 0 with empty buffers and zero history.
  void Reset();
  // Zeroes the buffered signal and the history; positions keep counting.
  void Wipe();

  // Appends the scores of the positions that became final to *scores
  // (which is emptied first); score k belongs to window position k.
  void ProcessSamples(const std::vector<float>& baseband_real_signal,
                      const std::vector<float>& baseband_imaginary_signal,
                      std::vector<float>* acquisition_scores);
  // Same on raw arrays of `size` samples each.
  void ProcessSamples(const float* real, const float* imaginary, int size,
                      std::vector<float>* acquisition_scores);

  // The strongest frame-aligned sum of the latest powers: 0 until enough
  // positions were scored; optionally divided by the mean sum.
  float GetBestScore(bool normalize) const;

  int frame_size() const { return frame_size_; }
  int num_frequencies() const { return num_frequencies_; }
  int num_chunks() const { return num_chunks_; }
  int window() const { return window_; }
  int detection_num_frames() const { return detection_num_frames_; }
  int detection_num_shifts() const { return detection_num_shifts_; }
  int chunk_length() const { return chunk_length_; }
  int last_chunk_length() const { return last_chunk_length_; }
  int normalizer_delay() const { return normalizer_delay_; }
  float normalizer_gain() const { return normalizer_gain_; }
  int normalizer_warmup() const { return normalizer_warmup_; }
  int history_size() const { return history_largest_.size(); }
  int64_t position() const { return counter_; }

 private:
  // Signal from `read` on is not yet consumed by a window; `read` is the
  // next window start. Invariant between calls: read <= data.size() - read
  // (consumed samples are dropped once they outnumber the others).
  struct SlidingBuffer {
    std::vector<float> data;
    int read = 0;
  };

  // Scores the `count` windows that start at real[0 .. count - 1] (and the
  // same of imaginary); the signal must extend F - 1 samples beyond.
  void ScoreWindows(const float* real, const float* imaginary, int count,
                    std::vector<float>* acquisition_scores);
  // Normalises and emits the score of the window whose powers (summing to
  // total_power) were just stored at the current position.
  void FinishWindow(float total_power, std::vector<float>* acquisition_scores);

  using RowArray =
      Eigen::Array<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

  int frame_size_;       // F, length of the code.
  int num_frequencies_;  // NF.
  int num_chunks_;       // Q.
  int window_;           // W' = max(W, 2F - 1).
  int detection_num_frames_;
  int detection_num_shifts_;
  int chunk_length_;
  int last_chunk_length_;
  std::vector<float> code_;
  // Chunk q covers code samples [chunk_begin_[q], chunk_begin_[q + 1]).
  std::vector<int> chunk_begin_;
  Eigen::MatrixXcf chunk_phasors_;  // NF x Q.
  // The same in real and imaginary parts, a row per frequency.
  RowArray phasor_real_;
  RowArray phasor_imaginary_;
  // Per frequency row: the row holding its exact conjugate, or itself.
  std::vector<int> conjugate_row_;
  // Per frequency row: every phasor is exactly 1 (frequency 0).
  std::vector<bool> unit_row_;
  // Windows scored since Reset. 64-bit: a 32-bit count overflows after
  // about 40 hours of baseband audio.
  int64_t counter_ = 0;
  SlidingBuffer real_;
  SlidingBuffer imaginary_;
  // Per batch of windows (one column each): chunk sums (Q rows, real and
  // imaginary parts apart) and powers (NF rows).
  RowArray chunk_real_;
  RowArray chunk_imaginary_;
  RowArray frequency_power_;
  std::vector<float> window_total_;    // Per batch window: sum of its powers.
  std::vector<float> window_largest_;  // Per batch window: its largest power.
  int normalizer_delay_;    // n.
  float normalizer_gain_;   // g.
  float y1_ = 0.0f;
  float y2_ = 0.0f;
  int normalizer_warmup_;  // M = max(n, 10).
  // Power at frequency f of recent window position p, from the history of
  // history_size() positions (a power of two) kept frequency by frequency.
  float HistoryPower(int f, int64_t p) const {
    const int size = history_largest_.size();
    return history_powers_[static_cast<size_t>(f) * size + static_cast<size_t>(p & (size - 1))];
  }

  // Largest power of every recent window position; its size is the
  // history's.
  CircularArray<float> history_largest_;
  // NF rows of history_size() powers, position p in column p mod size.
  std::vector<float> history_powers_;
  const AcquisitionKernels& kernels_;
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_ACQUISITION_SCORER_H_
