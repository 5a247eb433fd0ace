#ifndef AUDIO_CORVALINK_CORVALINK_DECODER_H_
#define AUDIO_CORVALINK_CORVALINK_DECODER_H_

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Eigen/Core"
#include "audio/corvalink/acquisition_scorer.h"
#include "audio/corvalink/copied_ptr.h"
#include "audio/corvalink/stream_buffer.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "audio/corvalink/token_selector.h"
#include "audio/corvalink/token_symbol_converter.h"
#include "audio/dsp/fir_filter.h"
#include "audio/dsp/rational_factor_resampler.h"

namespace audio_corvalink {

struct CorvalinkDecoderParams {
  // Largest relative speed of sender and receiver, m/s; sets the Doppler
  // search span. Default 1.0.
  float max_meters_per_second = 1.0f;
  // Baseband filter: the designed low-pass (true) or the fixed 3-tap filter
  // 0.25, 0.5, 0.25 (false). Default false.
  bool use_designed_filter = false;
  // Length of the designed filter, taps. Default 11.
  int32_t filter_num_taps = 11;
  // Band margin of the designed filter, cycles per baseband sample.
  // Default 0.01.
  float filter_band_margin = 0.01f;
  // Chunks per code frame in the acquisition correlator. Default 16.
  int32_t num_chunks = 16;
  // Capacity of the buffered signal, seconds. Default 3.0.
  float max_buffer_duration_in_seconds = 3.0f;
  // Step of the acquisition frequency grid, cycles per frame. Default 0.3.
  float coarse_frequency_step = 0.3f;
  // Width of the acquisition score normaliser, positions. Default 750.
  int32_t score_normalization_width = 750;
  // Box width along samples when smoothing acquisition scores. Default 1.
  int32_t score_smoothing_samples = 1;
  // Box width across frames (same position in the frame). Default 9.
  int32_t score_smoothing_frames = 9;
  // Mean smoothed score below which a position is ignored. Default 5.0.
  float score_threshold = 5.0f;
  // Data symbols per token. Default 16.
  int32_t symbols_in_token = 16;
  // Whether one checksum symbol follows the data symbols. Default false.
  bool add_checksum_symbol = false;
  // Allowed deviation of a peak from the frame grid, fraction of a frame.
  // Default 0.1.
  float group_alignment_tolerance = 0.1f;
  // Largest distance between successive peaks of one group, baseband
  // samples. Default 2000.
  int32_t group_max_gap = 2000;
  // Extra signal on each side of a frame for the fine frequency search,
  // fraction of a frame. Default 0.45.
  float frame_extension_fraction = 0.45f;
  // Step of the fine frequency grid, cycles per frame. Default 0.15.
  float fine_frequency_step = 0.15f;
  // Normalised acquisition score at which a broadcaster counts as audible.
  // Default 4.0.
  float broadcaster_threshold = 4.0f;
  // Signal over which broadcaster detection integrates, seconds.
  // Default 0.175.
  float acquisition_window_duration = 0.175f;
  // Candidates kept by the token selector's ranking. Default 6.
  int32_t max_candidates_rank = 6;
  // Most tokens returned per query. Default 2.
  int32_t max_candidates_to_return = 2;
};

// What one token query found.
struct CorvalinkDecodeResults {
  // Best first, each with its bytes; position is the index into the chosen
  // group's frame times where the candidate's spacer frame lies.
  std::vector<TokenCandidate> token_candidates;
  // Summed symbol scores per frame index of the chosen group.
  std::map<int, std::vector<float>> frame_scores;
  // The selector's per-slot symbol distributions (alphabet x period).
  Eigen::MatrixXf scores_table;

  void Clear();
};

// Length of one token with its spacer (and checksum symbol), seconds.
float GetTokenDurationSeconds(const SymbolWaveCoder& coder,
                              const CorvalinkDecoderParams& params);

// Receiver of the spread-spectrum modem: recorded PCM of any rate and channel
// count in, ranked token candidates out. Samples are mixed from the carrier
// to complex baseband, resampled to the baseband rate, filtered and kept in
// bounded stream buffers; every baseband position is scored as a frame start
// as it arrives, and a token query demodulates the frames of the strongest
// chain of frame-spaced score peaks.
class CorvalinkDecoder {
 public:
  CorvalinkDecoder(std::unique_ptr<SymbolWaveCoder> symbol_wave_coder,
                   const CorvalinkDecoderParams& params);
  // A copy is a decoder of its own in the same state, with its own parts:
  // it answers every later call exactly as the original would. Copying a
  // built decoder skips building the coder's waveforms and the tables.
  CorvalinkDecoder(const CorvalinkDecoder&) = default;
  CorvalinkDecoder& operator=(const CorvalinkDecoder&) = default;

  // Starts the stream afresh for a recording rate (Hz) and channel count
  // (at least 1).
  void Initialize(float received_sample_rate, int num_channels);
  // Interleaved samples in 16-bit units.
  void ProcessSamples(const std::vector<float>& received_samples);
  bool DetectBroadcaster();
  bool GetToken(CorvalinkDecodeResults* decode_results);
  // Zeroes the buffered signal and scores; the stream keeps its positions.
  void WipeInternalData();
  // Interleaved samples one call may pass without pushing out a token.
  int GetMaxSafeInputSize() const;

  const SymbolWaveCoder& symbol_wave_coder() const { return *symbol_wave_coder_; }
  const CorvalinkDecoderParams& params() const { return params_; }
  const AcquisitionScorer& acquisition_scorer() const { return *acquisition_scorer_; }
  float baseband_sample_rate() const { return baseband_sample_rate_; }
  int baseband_frame_size() const { return baseband_frame_size_; }
  float doppler_span() const { return doppler_span_; }
  int symbol_period() const { return symbol_period_; }
  int decimation_step() const { return decimation_step_; }
  int extension() const { return extension_; }
  int extended_size() const { return extended_size_; }
  int left_pad() const { return left_pad_; }
  const std::vector<float>& coarse_frequencies() const { return coarse_frequencies_; }
  const std::vector<float>& fine_frequencies() const { return fine_frequencies_; }
  const std::vector<std::complex<float>>& filter_taps() const {
    return baseband_filter_->impulse_response();
  }
  int capacity_frames() const { return capacity_frames_; }
  int token_length_frames() const { return token_length_frames_; }
  // Baseband samples and scores currently buffered.
  int buffered_baseband_size() const;
  int buffered_score_size() const;

 private:
  void ProcessBlock(const std::vector<float>& received_samples);
  // Symbol scores of the frame starting at stream index t, or nullptr when
  // the frame's extended span is not (or no longer) buffered. Cached.
  const std::vector<float>* DemodulateFrame(int t);
  // Brings smoothed_scores_ (the scores smoothed across frames) up to the
  // score stream, reusing the frames final at the last query.
  void SmoothScores();

  CopiedPtr<SymbolWaveCoder> symbol_wave_coder_;
  CorvalinkDecoderParams params_;
  TokenSelector token_selector_;
  CopiedPtr<TokenSymbolConverter> token_symbol_converter_;

  // Sizes fixed by the coder and the parameters.
  float baseband_sample_rate_;  // Rb = fs / d.
  int baseband_frame_size_;     // B = N / d.
  int symbol_period_;           // P.
  float doppler_span_;          // D, cycles per frame.
  std::vector<float> coarse_frequencies_;
  int decimation_step_;  // S.
  int extension_;        // X.
  int extended_size_;    // E, a multiple of S.
  int left_pad_;         // L = (E - B) / 2.
  std::vector<float> extended_code_;  // E values.
  std::vector<float> fine_frequencies_;
  Eigen::MatrixXcf fine_phasors_;  // Fine frequencies x E / S.
  std::vector<float> window_;      // E values.

  std::complex<float> mixer_step_{1.0f, 0.0f};
  std::complex<float> mixer_phasor_{1.0f, 0.0f};
  CopiedPtr<audio_dsp::RationalFactorResampler<std::complex<float>>> baseband_resampler_;
  CopiedPtr<audio_dsp::FirFilter> baseband_filter_;
  StreamBuffer baseband_real_;
  StreamBuffer baseband_imaginary_;
  CopiedPtr<AcquisitionScorer> acquisition_scorer_;
  StreamBuffer acquisition_scores_;
  // Absolute baseband index of a frame start -> its symbol scores.
  std::map<int64_t, std::vector<float>> symbol_score_cache_;
  int scored_count_ = 0;  // Samples of the real stream given to the scorer.

  int capacity_frames_ = 0;
  int token_length_frames_ = 0;
  float received_sample_rate_ = 0.0f;
  float received_per_baseband_ = 0.0f;
  int num_channels_ = 0;
  bool initialized_ = false;

  // Scratch reused across calls.
  std::vector<float> mono_;
  std::vector<std::complex<float>> mixed_;
  std::vector<std::complex<float>> resampled_;
  std::vector<float> new_scores_;
  std::vector<float> block_real_;       // A block's baseband values, split.
  std::vector<float> block_imaginary_;
  std::vector<float> smoothed_scores_;
  // Stream position of smoothed_scores_[0], -1 when nothing is kept; frames
  // [smoothed_final_begin_, smoothed_final_end_) had their whole box buffered.
  int64_t smoothed_position_ = -1;
  int smoothed_final_begin_ = 0;
  int smoothed_final_end_ = 0;
  std::vector<double> row_sums_;  // One frame of box sums.
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_CORVALINK_DECODER_H_
