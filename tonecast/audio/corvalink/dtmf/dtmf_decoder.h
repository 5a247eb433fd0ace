// Receiver of the multi-tone modem: recorded PCM of any rate and channel
// count in, ranked token candidates out. Every tone's strength is tracked by a
// narrow-band filter and kept in a bounded stream buffer; a token query
// normalises the strengths, finds the frame grid where some symbol's tones
// stand out, scores every symbol on that grid and lets the token selector
// choose.
#ifndef AUDIO_CORVALINK_DTMF_DTMF_DECODER_H_
#define AUDIO_CORVALINK_DTMF_DTMF_DECODER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Eigen/Core"
#include "audio/corvalink/copied_ptr.h"
#include "audio/corvalink/dtmf/byte_symbol_converter.h"
#include "audio/corvalink/dtmf/dtmf_encoder_params.h"
#include "audio/corvalink/dtmf/tone_strength_filter.h"
#include "audio/corvalink/stream_buffer.h"
#include "audio/corvalink/token_selector.h"
#include "audio/dsp/rational_factor_resampler.h"

namespace audio_corvalink {

struct ToneNormalizationParams {
  // Width of the running maximum each strength is divided by, frames.
  // Default 11.
  float window_size = 11.0f;
  // Share of the loudest tone's running maximum in every tone's divisor.
  // Default 0.05.
  float cross_frequency_weight = 0.05f;
  // Added to every divisor, squared 16-bit units. Default 1.
  float division_floor = 1.0f;
};

struct DtmfDecoderParams : public DtmfEncoderParams {
  // Largest relative speed of sender and receiver, m/s; widens the tone
  // filters. Default 1.
  float max_meters_per_second = 1.0f;
  // Capacity of the buffered signal, s. Default 3.
  float max_buffer_duration_in_seconds = 3.0f;
  ToneNormalizationParams tone_normalization_params;
  // Stages of the noise-floor smoother. Default 2.
  int32_t noise_estimate_filter_order = 2;
  // Spread of the noise-floor smoother, frames. Default 0.2.
  float noise_estimate_filter_stddev = 0.2f;
  // Peak-to-noise ratio at which a frame is scored. Default 13.
  float acquisition_threshold = 13.0f;
  // Candidates kept by the token selector's ranking. Default 6.
  int32_t max_candidates_rank = 6;
  // Most tokens returned per query. Default 2.
  int32_t max_candidates_per_decode_token_call = 2;
  // Symbol scores below this fraction of a frame's best count as nothing.
  // Default 0.2.
  float token_threshold_factor = 0.2f;
};

// What one token query found.
struct DtmfDecodeResults {
  // Best first, each with its token bytes.
  std::vector<TokenCandidate> token_candidates;
  // The selector's per-slot symbol distributions (alphabet x period).
  Eigen::MatrixXf scores_table;
};

class DtmfDecoder {
 public:
  // Fatal on parameters that fail validation.
  explicit DtmfDecoder(const DtmfDecoderParams& params);
  // A copy is a decoder of its own in the same state, tone filter phases
  // included: it answers every later call exactly as the original would.
  DtmfDecoder(const DtmfDecoder&) = default;
  DtmfDecoder& operator=(const DtmfDecoder&) = default;

  // Starts the stream afresh for a recording rate (Hz, > 0) and channel
  // count (>= 1); fatal otherwise. Always true.
  bool Init(float received_sample_rate, int num_channels);
  // Zeroes the stored strengths and starts the stream afresh.
  void WipeInternalData();
  // Interleaved samples in 16-bit units.
  void ProcessSamples(const std::vector<float>& received_samples);
  // Reads the buffered strengths without consuming them.
  DtmfDecodeResults GetToken();
  // Interleaved samples one call may pass without pushing out a token.
  int GetMaxSafeInputSize() const { return num_channels_ * (max_buffer_size_ - token_block_size_); }

  const DtmfDecoderParams& params() const { return params_; }
  int frame_size() const { return frame_size_; }
  int decimated_frame_size() const { return decimated_frame_size_; }
  float bandwidth() const { return bandwidth_; }
  int token_block_size() const { return token_block_size_; }
  int max_buffer_size() const { return max_buffer_size_; }
  int tone_strength_buffer_size() const { return tone_strength_buffer_size_; }
  const TokenSelector& token_selector() const { return token_selector_; }

 private:
  // Per buffered time t: the strengths divided by their running maxima
  // (tone_scores, tones x T), the k-th largest of them (peaks, k = tones per
  // symbol) and the mean of the others (noise, before smoothing).
  struct Columns {
    Eigen::MatrixXf tone_scores;
    std::vector<float> peaks;
    std::vector<float> noise;
    int64_t position = 0;  // Stream position of column 0.
    int window_size = 0;   // Of the running maxima; 0: nothing computed yet.
    // Columns [final_begin, final_end) had their whole window buffered.
    int final_begin = 0;
    int final_end = 0;
  };

  // Width of the running maxima for the buffered T values.
  int MaximaWindow() const;
  // Computes columns [begin, end) of the buffer into *columns.
  void ComputeColumns(int begin, int end, int window_size, Columns* columns);
  // Brings columns_ up to the buffer, reusing the final columns of the
  // previous query that the buffer still holds with their whole window.
  void UpdateColumns();
  // Per time, the peak over the smoothed noise of columns_.
  void ComputeAcquisitionScores(std::vector<float>* acquisition_scores) const;
  // Smooths the noise series with a delay-compensated gamma filter.
  void SmoothNoise(std::vector<float>* noise) const;
  // Offset in [0, F) of the frame grid on which the scores peak.
  int FramePhase(const std::vector<float>& acquisition_scores) const;
  // Frame number -> symbol scores for the frames that pass the threshold.
  void ComputeSymbolScores(const Eigen::MatrixXf& tone_scores,
                           const std::vector<float>& acquisition_scores,
                           std::map<int, std::vector<float>>* frame_scores) const;

  DtmfDecoderParams params_;
  ByteSymbolConverter converter_;
  TokenSelector token_selector_;
  int num_frequencies_;
  int frame_size_;            // F_full, modem samples.
  int decimated_frame_size_;  // F, strength values per frame.
  float frame_duration_;      // s.
  float decimated_rate_;      // Hz.
  float bandwidth_;           // Hz, of every tone filter.
  float received_sample_rate_ = 0.0f;
  int num_channels_ = 1;
  float rate_ratio_ = 1.0f;     // Received samples per strength value.
  int token_block_size_ = 0;    // G, received frames.
  int max_buffer_size_ = 0;     // B_max, received frames.
  CopiedPtr<audio_dsp::RationalFactorResampler<float>> received_resampler_;
  std::vector<ToneStrengthFilter> tone_strength_filters_;
  std::vector<StreamBuffer> tone_strength_buffers_;
  int tone_strength_buffer_size_ = 0;  // T: every buffer holds T values.
  bool initialized_ = false;

  // Scratch reused across calls.
  std::vector<float> mono_;
  std::vector<float> resampled_;
  std::vector<float> strengths_;
  Columns columns_;
  Columns spare_columns_;
  std::vector<float> row_;  // One tone's running maxima.
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_DTMF_DTMF_DECODER_H_
