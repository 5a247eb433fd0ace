/*
 * Turns recorded audio into token candidates in two stages. Feeding samples makes room in the
 * buffers, mixes to mono, resamples to the modem rate and appends one series of strengths per
 * tone. A query normalises the strengths, divides peaks by a smoothed noise floor, finds the frame
 * phase, scores symbols at the frames that stand out and passes them to the selector. Init must
 * come before either stage; earlier calls log an error and do nothing else. Normalised columns are
 * cached by stream position, so while the maxima window keeps its width, later queries compute
 * just the new columns and those near the buffer's ends.
 */
#include "audio/corvalink/dtmf/dtmf_decoder.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "audio/corvalink/compute_buffer_truncation.h"
#include "audio/corvalink/corvalink_util.h"
#include "audio/dsp/gamma_filter.h"
#include "audio/dsp/max_filter.h"
#include "audio/dsp/resampling_kernel.h"
#include "base/logging.h"

namespace audio_corvalink {
namespace {

constexpr char kFile[] = "audio/corvalink/dtmf/dtmf_decoder.cc";
constexpr double kSpeedOfSound = 340.0;  // m/s.
// Tone filter width per frame rate: wide enough for a tone burst of one frame.
constexpr double kBurstBandwidthFrames = 0.594;
constexpr int kResamplerMaxDenominator = 2000;
// Keeps the peak-to-noise division defined when the smoothed noise is zero.
constexpr float kNoiseEpsilon = 1e-12f;

TokenSelectorParams MakeSelectorParams(const DtmfDecoderParams& params) {
  TokenSelectorParams selector;
  selector.alphabet_size = static_cast<int32_t>(params.symbol_table.size());
  selector.spacer = params.spacer_symbol;
  selector.symbols_in_token = GetDtmfSymbolsInToken(params);
  selector.add_checksum_symbol = params.add_checksum_symbol;
  selector.max_candidates_rank = params.max_candidates_rank;
  selector.token_threshold_factor = params.token_threshold_factor;
  selector.max_candidates_to_return = params.max_candidates_per_decode_token_call;
  return selector;
}

// An empty range gives 0 instead of 0/0; SmoothNoise depends on this when its delay rounds to 0.
float Mean(const float* values, int count) {
  if (count <= 0) return 0.0f;
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += values[i];
  return static_cast<float>(sum / count);
}

}  // namespace

// The converter and the selector are built in the initialiser list, so the converter's own
// alphabet check runs before the validation in the body. Everything set here depends on the
// parameters alone; what depends on the recording's rate or channels is left to Init.
DtmfDecoder::DtmfDecoder(const DtmfDecoderParams& params)
    : params_(params),
      converter_(static_cast<int>(params.symbol_table.size()), params.spacer_symbol,
                 params.bytes_in_token),
      token_selector_(MakeSelectorParams(params)),
      num_frequencies_(static_cast<int>(params.tone_frequencies.size())) {
  ValidateDtmfEncoderParams(params_);
  CHECK_GE_AT(params.max_meters_per_second, 0.0, kFile, 58);
  CHECK_GT_AT(params.max_buffer_duration_in_seconds, 0.0, kFile, 59);
  CHECK_GE_AT(params.tone_normalization_params.window_size, 0.0, kFile, 60);
  CHECK_GE_AT(params.tone_normalization_params.cross_frequency_weight, 0.0, kFile, 61);
  CHECK_GE_AT(params.tone_normalization_params.division_floor, 0.0, kFile, 62);
  CHECK_GT_AT(params.noise_estimate_filter_order, 0, kFile, 63);
  CHECK_GT_AT(params.noise_estimate_filter_stddev, 0.0, kFile, 64);
  CHECK_GE_AT(params.acquisition_threshold, 0.0, kFile, 65);
  CHECK_GT_AT(params.max_candidates_rank, 0, kFile, 66);
  CHECK_GT_AT(params.max_candidates_per_decode_token_call, 0, kFile, 67);
  CHECK_GE_AT(params.token_threshold_factor, 0, kFile, 68);

  frame_size_ = GetDtmfFrameSize(params_);
  decimated_frame_size_ = frame_size_ / params_.baseband_decimation_factor;
  frame_duration_ = static_cast<float>(frame_size_) / params_.sample_rate;
  decimated_rate_ = params_.sample_rate / static_cast<float>(params_.baseband_decimation_factor);

  // One width serves all tones, so the Doppler term uses the highest tone, where the shift is
  // largest. For a 3400 Hz tone, 1 m/s and frames of 0.1 s it is 3400 / 340 + 0.594 / 0.1 = 15.94
  // Hz.
  const float highest_tone =
      *std::max_element(params_.tone_frequencies.begin(), params_.tone_frequencies.end());
  bandwidth_ = static_cast<float>(
      static_cast<double>(highest_tone) * params_.max_meters_per_second / kSpeedOfSound +
      kBurstBandwidthFrames / frame_duration_);

  tone_strength_filters_.reserve(num_frequencies_);
  for (const float tone : params_.tone_frequencies) {
    tone_strength_filters_.emplace_back(params_.sample_rate, tone, bandwidth_,
                                        params_.baseband_decimation_factor);
  }
  tone_strength_buffers_.resize(num_frequencies_);
}

bool DtmfDecoder::Init(float received_sample_rate, int num_channels) {
  CHECK_GT_AT(received_sample_rate, 0.0, kFile, 113);
  CHECK_GE_AT(num_channels, 1, kFile, 114);
  // The resampler's filters depend on the two rates alone: a restart at the
  // rate before (a wipe, a buffer restart) clears its state, which leaves it
  // as built, instead of building them again.
  const bool same_rate =
      received_resampler_ != nullptr && received_sample_rate == received_sample_rate_;
  received_sample_rate_ = received_sample_rate;
  num_channels_ = num_channels;
  // A 48000 Hz recording with strengths at 2000 Hz gives 24 received samples per strength value.
  rate_ratio_ = received_sample_rate_ / decimated_rate_;
  // Eight token symbols, a checksum and the one extra frame make 10 frames; at 0.1 s each and
  // 48000 Hz the block is 48000 samples per channel.
  const int frames_in_token =
      GetDtmfSymbolsInToken(params_) + (params_.add_checksum_symbol ? 1 : 0) + 1;
  token_block_size_ = static_cast<int>(std::roundf(
      frame_duration_ * received_sample_rate_ * static_cast<float>(frames_in_token)));
  max_buffer_size_ = static_cast<int>(
      std::roundf(params_.max_buffer_duration_in_seconds * received_sample_rate_));

  // At the modem rate no resampler is kept, and ProcessSamples tests the pointer to leave the step
  // out.
  if (received_sample_rate_ == params_.sample_rate) {
    received_resampler_.reset();
  } else if (same_rate) {
    received_resampler_->Reset();
  } else {
    const audio_dsp::DefaultResamplingKernel kernel(received_sample_rate_, params_.sample_rate);
    received_resampler_ = std::make_unique<audio_dsp::RationalFactorResampler<float>>(
        kernel, kResamplerMaxDenominator);
    CHECK_AT(received_resampler_->Valid(), kFile, 136)
        << "Failed to initialize RationalFactorResampler.";
  }

  tone_strength_buffer_size_ = 0;
  for (ToneStrengthFilter& filter : tone_strength_filters_) filter.Reset();
  for (StreamBuffer& buffer : tone_strength_buffers_) buffer.Restart();
  // The stream starts afresh: nothing computed before belongs to it.
  columns_ = Columns();
  initialized_ = true;
  return true;
}

void DtmfDecoder::WipeInternalData() {
  for (StreamBuffer& buffer : tone_strength_buffers_) {
    const absl::Span<float> values = buffer.mutable_values();
    std::fill(values.begin(), values.end(), 0.0f);
  }
  // Before the first Init there is no rate to start again with.
  if (initialized_) Init(received_sample_rate_, num_channels_);
}

// Room is made before the new samples are filtered. Truncation is reckoned in received samples per
// channel, while the buffers hold decimated strengths, so rate_ratio_ converts in both directions.
void DtmfDecoder::ProcessSamples(const std::vector<float>& received_samples) {
  if (!initialized_) {
    LOG_AT(ERROR, kFile, 178) << "ProcessSamples() called before call to Init().";
    return;
  }
  if (received_samples.empty()) return;

  const int frames = static_cast<int>(received_samples.size()) / num_channels_;
  // Counts one value more than is stored and rounds up, so the estimate leans towards a fuller
  // buffer.
  const int buffered = static_cast<int>(
      std::ceil(rate_ratio_ * static_cast<float>(tone_strength_buffer_size_ + 1)));
  int skip = 0;
  int drop = 0;
  ComputeBufferTruncation(frames, buffered, token_block_size_, max_buffer_size_, &skip, &drop);
  // Skipping input leaves a gap that the filters and the frame grid cannot bridge, so the stream
  // restarts and the remaining samples go through the whole method again. The skip counts frames,
  // hence the factor num_channels_.
  if (skip > 0) {
    Init(received_sample_rate_, num_channels_);
    const std::vector<float> tail(
        received_samples.begin() + static_cast<size_t>(skip) * num_channels_,
        received_samples.end());
    ProcessSamples(tail);
    return;
  }
  // With 1000 samples to drop, a ratio of 24 and 20 values per frame, this gives 42 values,
  // rounded up to 60. The cap at the stored count means that a larger demand simply empties the
  // buffers.
  int dropped = static_cast<int>(std::ceil(static_cast<float>(drop) / rate_ratio_));
  if (dropped >= 1) {
    // Whole frames only, so the frame grid of the kept strengths stays put.
    dropped = RoundUpToMultiple(dropped, decimated_frame_size_);
    dropped = std::min(dropped, tone_strength_buffer_size_);
    tone_strength_buffer_size_ -= dropped;
    for (StreamBuffer& buffer : tone_strength_buffers_) buffer.Advance(dropped);
  }

  const std::vector<float>* mono = &received_samples;
  // Channels are averaged into mono_. With two or more channels, input that ends in a partial
  // frame is fatal.
  if (num_channels_ >= 2) {
    CHECK_EQ_AT(received_samples.size() % num_channels_, 0, kFile, 240);
    const size_t count = received_samples.size() / num_channels_;
    mono_.resize(count);
    for (size_t k = 0; k < count; ++k) {
      const float* frame = received_samples.data() + k * num_channels_;
      float sum = 0.0f;
      for (int c = 0; c < num_channels_; ++c) sum += frame[c];
      mono_[k] = sum / static_cast<float>(num_channels_);
    }
    mono = &mono_;
  }
  if (received_resampler_ != nullptr) {
    received_resampler_->ProcessSamples(*mono, &resampled_);
    mono = &resampled_;
  }

  // All filters see the same samples and must return equally many values. The shared count grows
  // once, for the first tone, and the check then holds every buffer to it.
  for (int i = 0; i < num_frequencies_; ++i) {
    tone_strength_filters_[i].ProcessSamples(*mono, &strengths_);
    tone_strength_buffers_[i].Append(strengths_);
    if (i == 0) tone_strength_buffer_size_ += static_cast<int>(strengths_.size());
    CHECK_EQ_AT(tone_strength_buffers_[i].Size(), tone_strength_buffer_size_, kFile, 273);
  }
}

// With 20 values per frame and a window of 11 frames the width is 220, but with 50 values buffered
// it is cut to 101. While that cut applies, the width changes with the buffer, and UpdateColumns
// cannot reuse earlier columns.
int DtmfDecoder::MaximaWindow() const {
  // A window wider than 2T + 1 already covers the whole series everywhere,
  // and one of at least a value keeps the running maximum defined.
  const double window = std::min(
      static_cast<double>(params_.tone_normalization_params.window_size) * decimated_frame_size_,
      2.0 * tone_strength_buffer_size_ + 1.0);
  return std::max(static_cast<int>(window), 1);
}

// Fills only the given range, and the arrays in *columns must already span the buffer. A column is
// derived from the buffered strengths and never from another column, which lets UpdateColumns
// compute separate ranges and copy the rest.
void DtmfDecoder::ComputeColumns(int begin, int end, int window_size, Columns* columns) {
  if (begin >= end) return;
  // Strengths divided by their running maxima, for columns [begin, end) only.
  const int width = end - begin;
  Eigen::MatrixXf maxima(num_frequencies_, width);
  row_.resize(static_cast<size_t>(width));
  for (int i = 0; i < num_frequencies_; ++i) {
    audio_dsp::MaxFilterRange(tone_strength_buffers_[i].buffer().data(),
                              tone_strength_buffer_size_, window_size, begin, end, row_.data());
    for (int t = begin; t < end; ++t) maxima(i, t - begin) = row_[t - begin];
  }
  // The weight mixes part of the loudest tone's maximum into each divisor, which holds down tones
  // that are weak throughout. With m = 100, a loudest maximum of 1000, weight 0.05 and floor 1,
  // the divisor is 100 + 45 + 1 = 146, so a strength of 100 scores about 0.68.
  const float weight = params_.tone_normalization_params.cross_frequency_weight;
  const float floor = params_.tone_normalization_params.division_floor;
  for (int t = begin; t < end; ++t) {
    const float loudest = maxima.col(t - begin).maxCoeff();
    for (int i = 0; i < num_frequencies_; ++i) {
      const float m = maxima(i, t - begin);
      columns->tone_scores(i, t) =
          tone_strength_buffers_[i].buffer()[t] / (m + weight * (loudest - m) + floor);
    }
  }
  // Per time, the k-th largest normalised strength (k = tones per symbol)
  // and the mean of the others. With more tones per symbol than tones there
  // is no noise to compare with: the quietest tone is the peak.
  const int n = num_frequencies_;
  // After nth_element, the entry at this index is the k-th largest and those before it are no
  // larger. For 0.1, 0.9, 0.2, 0.8 and two tones per symbol the index is 2, the peak 0.8 and the
  // noise 0.15.
  const int position = std::max(n - params_.tones_per_symbol, 0);
  std::vector<float> column(n);
  for (int t = begin; t < end; ++t) {
    for (int i = 0; i < n; ++i) column[i] = columns->tone_scores(i, t);
    std::nth_element(column.begin(), column.begin() + position, column.end());
    columns->peaks[t] = column[position];
    float sum = 0.0f;
    for (int i = 0; i < position; ++i) sum += column[i];
    columns->noise[t] = position > 0 ? sum / static_cast<float>(position) : 0.0f;
  }
}

void DtmfDecoder::UpdateColumns() {
  const int size = tone_strength_buffer_size_;
  const int64_t position = tone_strength_buffers_[0].position();
  const int window_size = MaximaWindow();
  const int half = (window_size - 1) / 2;
  // A column is final once its whole window of strengths is buffered: its
  // values cannot change until it is dropped (maxima are exact, and every
  // column is computed alone), so it is computed once and kept.
  const int final_begin = std::min(size, std::max(0, window_size - 1 - half));
  const int final_end = std::max(final_begin, size - half);

  // The new columns are built in the spare set because the previous ones are still being read; the
  // swap at the end keeps both allocations for later queries.
  Columns& next = spare_columns_;
  next.tone_scores.resize(num_frequencies_, size);
  next.peaks.resize(size);
  next.noise.resize(size);
  // The previous query's final columns that are final here too, in this
  // buffer's indices.
  int reuse_begin = final_begin;
  int reuse_end = final_begin;
  const Columns& last = columns_;
  // Maxima of another width are not comparable. After Init the stored width is 0, which never
  // matches, since MaximaWindow returns at least 1.
  if (last.window_size == window_size) {
    const int64_t shift = last.position - position;  // <= 0: the buffer only drops.
    // Suppose the old final range was [110, 891), 60 values were dropped and the buffer now holds
    // 1140. The shift is -60, the old range becomes [50, 831), and clipping to the new final range
    // [110, 1031) leaves [110, 831), copied from old column 170 onwards.
    reuse_begin = static_cast<int>(std::max<int64_t>(final_begin, last.final_begin + shift));
    reuse_end = static_cast<int>(std::min<int64_t>(final_end, last.final_end + shift));
    if (reuse_end > reuse_begin) {
      const int from = static_cast<int>(reuse_begin - shift);
      const int count = reuse_end - reuse_begin;
      next.tone_scores.middleCols(reuse_begin, count) = last.tone_scores.middleCols(from, count);
      std::copy(last.peaks.begin() + from, last.peaks.begin() + from + count,
                next.peaks.begin() + reuse_begin);
      std::copy(last.noise.begin() + from, last.noise.begin() + from + count,
                next.noise.begin() + reuse_begin);
    } else {
      reuse_begin = reuse_end = final_begin;
    }
  }
  // These two calls fill what was not copied. Without reuse both bounds equal final_begin, so
  // together they cover the whole buffer.
  ComputeColumns(0, reuse_begin, window_size, &next);
  ComputeColumns(reuse_end, size, window_size, &next);
  next.position = position;
  next.window_size = window_size;
  next.final_begin = final_begin;
  next.final_end = final_end;
  std::swap(columns_, spare_columns_);
}

void DtmfDecoder::ComputeAcquisitionScores(std::vector<float>* acquisition_scores) const {
  CHECK_EQ_AT(columns_.tone_scores.rows(), num_frequencies_, kFile, 350);
  CHECK_EQ_AT(columns_.tone_scores.cols(), tone_strength_buffer_size_, kFile, 351);
  const int size = tone_strength_buffer_size_;
  // Smoothing works on a copy: columns_.noise must stay raw, because the next query may copy its
  // final columns and smooth the series again.
  std::vector<float> noise = columns_.noise;
  SmoothNoise(&noise);
  acquisition_scores->resize(size);
  for (int t = 0; t < size; ++t) {
    (*acquisition_scores)[t] = columns_.peaks[t] / (noise[t] + kNoiseEpsilon);
  }
}

// Filters the series in place without shifting it in time: each output is taken after the filter
// has read a delay's worth of later values. The ends are extended with local means, so that the
// result keeps its length.
void DtmfDecoder::SmoothNoise(std::vector<float>* noise) const {
  std::vector<float>& x = *noise;
  const int size = static_cast<int>(x.size());
  audio_dsp::GammaFilter filter = audio_dsp::GammaFilterFromStddev(
      decimated_rate_, params_.noise_estimate_filter_order,
      static_cast<double>(params_.noise_estimate_filter_stddev) * decimated_frame_size_);
  // An order of 2 and a = 0.8 give a delay of 2 * 0.8 / 0.2 = 8 values. A series no longer than
  // the delay is replaced by its mean.
  const double a = filter.a();
  // The filter's group delay, compensated by reading D values ahead.
  const int delay =
      static_cast<int>(std::round(params_.noise_estimate_filter_order * a / (1.0 - a)));
  if (size <= delay) {
    std::fill(x.begin(), x.end(), Mean(x.data(), size));
    return;
  }
  // Both means are taken before the loops below overwrite the series.
  const float head_mean = Mean(x.data(), delay);
  const float tail_mean = Mean(x.data() + size - delay, delay);
  filter.SetState(head_mean);
  // Warm-up: the first values enter the filter and its outputs are discarded, so the next output
  // belongs to index 0.
  for (int i = 0; i < delay; ++i) filter.ProcessSample(&x[i]);
  // Reading stays ahead of writing or level with it, so no smoothed value is fed back in.
  for (int i = 0; i < size - delay; ++i) x[i] = filter.ProcessSample(&x[i + delay]);
  for (int i = size - delay; i < size; ++i) x[i] = filter.ProcessSample(&tail_mean);
}

// Folds the scores to a single frame length and takes the phase of the first Fourier component of
// that sum. This uses the whole shape of the peak, so one stray high score decides less than it
// would in a plain maximum search.
int DtmfDecoder::FramePhase(const std::vector<float>& acquisition_scores) const {
  const int frame = decimated_frame_size_;
  // A partial last frame is left out so that each offset sums equally many scores. With no whole
  // frame the sum is zero and the offset is 0.
  const int whole_frames = tone_strength_buffer_size_ / frame;
  const std::complex<double> step(std::cos(2.0 * M_PI / frame), std::sin(2.0 * M_PI / frame));
  std::complex<double> phasor(1.0, 0.0);
  std::complex<double> sum(0.0, 0.0);
  for (int j = 0; j < frame; ++j) {
    double row = 0.0;
    for (int m = 0; m < whole_frames; ++m) row += acquisition_scores[j + m * frame];
    sum += row * phasor;
    phasor *= step;
  }
  // With 20 values per frame and the peak at 15, the angle is -pi/2 and the rounded offset -5,
  // which the modulo below brings back to 15.
  const double angle = std::atan2(sum.imag(), sum.real());
  const int offset = static_cast<int>(std::round(angle * frame / (2.0 * M_PI)));
  return ((offset % frame) + frame) % frame;
}

// Samples the scores once per frame from the phase offset onwards. Map keys are frame numbers
// counted from the buffer's start; rejected frames leave gaps in the keys, so the distance between
// kept frames is preserved.
void DtmfDecoder::ComputeSymbolScores(const Eigen::MatrixXf& tone_scores,
                                      const std::vector<float>& acquisition_scores,
                                      std::map<int, std::vector<float>>* frame_scores) const {
  CHECK_EQ_AT(tone_scores.rows(), num_frequencies_, kFile, 393);
  CHECK_EQ_AT(tone_scores.cols(), tone_strength_buffer_size_, kFile, 394);
  CHECK_EQ_AT(acquisition_scores.size(), tone_strength_buffer_size_, kFile, 395);
  const int frame = decimated_frame_size_;
  const int size = tone_strength_buffer_size_;
  const int offset = FramePhase(acquisition_scores);
  const int num_symbols = static_cast<int>(params_.symbol_table.size());
  frame_scores->clear();
  for (int j = 0, t = offset; t < size; ++j, t += frame) {
    float value = acquisition_scores[t];
    // A frame between two strong neighbours counts as strong too.
    if (t > frame && t + frame < size) {
      // Scores of 20, 5 and 18 in a row give the middle frame max(5, min(20, 18)) = 18, which
      // passes a threshold of 13. The condition above keeps both neighbours inside the buffer.
      value = std::max(value, std::min(acquisition_scores[t - frame], acquisition_scores[t + frame]));
    }
    // Written as a negated comparison so that a NaN score is rejected too.
    if (!(value >= params_.acquisition_threshold)) continue;
    std::vector<float>& scores = (*frame_scores)[j];
    scores.resize(num_symbols);
    for (int s = 0; s < num_symbols; ++s) {
      // A symbol is worth its weakest tone, so all its tones must be present: strengths 0.9 and
      // 0.1 score 0.1. A symbol without tones scores 0.
      float weakest = 0.0f;
      bool first = true;
      for (const int32_t tone : params_.symbol_table[s]) {
        const float strength = tone_scores(tone, t);
        weakest = first ? strength : std::min(weakest, strength);
        first = false;
      }
      scores[s] = weakest;
    }
  }
}

// UpdateColumns has to run first, since the steps after it read columns_ and check its size
// against the buffer. The strengths are left in place, so a later query can find the same token
// again.
DtmfDecodeResults DtmfDecoder::GetToken() {
  DtmfDecodeResults results;
  if (!initialized_) {
    LOG_AT(ERROR, kFile, 431) << "GetToken() called before call to Init().";
    return results;
  }
  if (tone_strength_buffer_size_ == 0) return results;

  UpdateColumns();
  std::vector<float> acquisition_scores;
  ComputeAcquisitionScores(&acquisition_scores);
  std::map<int, std::vector<float>> frame_scores;
  ComputeSymbolScores(columns_.tone_scores, acquisition_scores, &frame_scores);

  std::vector<TokenCandidate> candidates;
  token_selector_.GetTokenCandidates(frame_scores, &results.scores_table, &candidates);
  for (TokenCandidate& candidate : candidates) {
    candidate.bytes = converter_.SymbolsToBytes(candidate.symbols);
    // SymbolsToBytes pads short results, so a different size means that the symbols encode a
    // number too large for a token. Such candidates are dropped and the others keep the selector's
    // order.
    if (static_cast<int>(candidate.bytes.size()) == params_.bytes_in_token) {
      results.token_candidates.push_back(std::move(candidate));
    }
  }
  return results;
}

}  // namespace audio_corvalink
