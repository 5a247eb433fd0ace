/*
 * Turns blocks of received audio into ranked token candidates. ProcessSamples first makes room in
 * the buffers, then ProcessBlock mixes the signal down to baseband, resamples and filters it, and
 * feeds the acquisition scorer; samples and scores go into streams that share one index. GetToken
 * smooths the scores, groups their peaks, demodulates the frames of the best group and passes the
 * summed symbol scores to the token selector. Initialize must run before any of these. Symbol
 * scores are cached by absolute position, so repeated queries over a growing buffer do not
 * demodulate the same frame again.
 */
#include "audio/corvalink/corvalink_decoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/corvalink/compute_buffer_truncation.h"
#include "audio/corvalink/corvalink_util.h"
#include "audio/corvalink/decoding_group.h"
#include "audio/dsp/box_filter.h"
#include "base/logging.h"

namespace audio_corvalink {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSpeedOfSound = 340.0;  // m/s.
constexpr int kMaxResamplerDenominator = 2000;

// The extra one is the spacer that separates repetitions; a token of 4 symbols with a checksum
// thus repeats every 6 frames.
int SymbolPeriod(const CorvalinkDecoderParams& params) {
  return params.symbols_in_token + 1 + (params.add_checksum_symbol ? 1 : 0);
}

TokenSelectorParams MakeSelectorParams(const SymbolWaveCoder& coder,
                                       const CorvalinkDecoderParams& params) {
  TokenSelectorParams selector;
  selector.alphabet_size = coder.alphabet_size();
  // The last symbol of the alphabet is reserved as the spacer.
  selector.spacer = coder.alphabet_size() - 1;
  selector.symbols_in_token = params.symbols_in_token;
  selector.add_checksum_symbol = params.add_checksum_symbol;
  selector.max_candidates_rank = params.max_candidates_rank;
  selector.max_candidates_to_return = params.max_candidates_to_return;
  return selector;
}

// Lets the null check run inside the constructor's initialiser list, where the coder is already
// dereferenced; a check in the body would come too late.
const SymbolWaveCoder& CheckedCoder(
    const SymbolWaveCoder* symbol_wave_coder) {
  CHECK_NOTNULL(symbol_wave_coder);
  return *symbol_wave_coder;
}

// The remainder of a negative number is negative or zero in C++, so the period is added before the
// second modulo: index -1 with period 6 gives slot 5.
int SlotOf(int frame_index, int symbol_period) {
  return ((frame_index % symbol_period) + symbol_period) % symbol_period;
}

// The smoothing across frames spreads a strong token's score onto the
// frames around it, so a group reaches a few frames beyond the token into
// whatever surrounds it. The selector weighs every frame alike: one noise
// frame folded onto a slot can outvote the token's own frame there, and the
// token is then lost for as long as the group's ends are buffered. The
// group's end frames whose own score lies below the threshold are left out,
// from either end, as long as every slot the group covers keeps a frame.
// Returns the kept range [first, last) of the group's times.
std::pair<size_t, size_t> TrimWeakEnds(const DecodingGroup& group,
                                       absl::Span<const float> scores,
                                       float threshold, int symbol_period) {
  const std::vector<int>& times = group.times();
  std::vector<int> frames_per_slot(static_cast<size_t>(symbol_period), 0);
  // Counted over the whole group first, so that trimming knows which frames are the sole evidence
  // for their slot.
  for (int t : times) ++frames_per_slot[SlotOf(group.FrameIndex(t), symbol_period)];
  size_t first = 0;
  size_t last = times.size();
  // A frame is dropped when another one still covers its slot and its own score is below the
  // threshold. With period 4 and frames 0 to 4, a weak frame 0 goes because frame 4 shares its
  // slot; after that frame 4 stays even if it is weak too.
  const auto drop_if_weak = [&](size_t i) {
    int& count = frames_per_slot[SlotOf(group.FrameIndex(times[i]), symbol_period)];
    if (count < 2 || !(scores[static_cast<size_t>(times[i])] < threshold)) return false;
    --count;
    return true;
  };
  while (last - first > 1 && drop_if_weak(first)) ++first;
  while (last - first > 1 && drop_if_weak(last - 1)) --last;
  // At least one frame remains for a non-empty group, since both loops stop at a range of one.
  return {first, last};
}

}  // namespace

void CorvalinkDecodeResults::Clear() {
  token_candidates.clear();
  frame_scores.clear();
  scores_table.resize(0, 0);
}

float GetTokenDurationSeconds(const SymbolWaveCoder& coder,
                              const CorvalinkDecoderParams& params) {
  return static_cast<float>(SymbolPeriod(params) * coder.frame_size()) /
         coder.params().sample_rate;
}

// Sets up whatever depends on the coder and the parameters alone. What depends on the received
// sample rate or the channel count is left to Initialize, which can therefore be repeated cheaply.
CorvalinkDecoder::CorvalinkDecoder(
    std::unique_ptr<SymbolWaveCoder> symbol_wave_coder,
    const CorvalinkDecoderParams& params)
    : symbol_wave_coder_(std::move(symbol_wave_coder)),
      params_(params),
      token_selector_(MakeSelectorParams(CheckedCoder(symbol_wave_coder_.get()), params)),
      token_symbol_converter_(std::make_unique<TokenSymbolConverter>(
          symbol_wave_coder_->params().bits_per_symbol)) {
  const SymbolWaveCoder& coder = *symbol_wave_coder_;
  const int decimation = coder.params().baseband_decimation_factor;
  baseband_sample_rate_ =
      coder.params().sample_rate / static_cast<float>(decimation);
  baseband_frame_size_ = coder.frame_size() / decimation;
  symbol_period_ = SymbolPeriod(params_);
  const int frame = baseband_frame_size_;

  std::vector<std::complex<float>> taps;
  if (params_.use_designed_filter) {
    const float samples_per_chip = static_cast<float>(
        coder.params().upsampling_factor / decimation);
    DesignBasebandFilter(&taps, params_.filter_num_taps,
                         params_.filter_band_margin, samples_per_chip);
  } else {
    // The fallback is a three-tap smoother whose taps add up to 1, so it leaves the level at zero
    // frequency unchanged.
    taps = {{0.25f, 0.0f}, {0.5f, 0.0f}, {0.25f, 0.0f}};
  }
  baseband_filter_ = std::make_unique<audio_dsp::FirFilter>(taps);

  // A relative speed v shifts the carrier by the fraction v / c. With 80 carrier cycles per frame
  // and 10 m/s, for instance, the span is 80 * 10 / 340 = 2.35 cycles per frame.
  doppler_span_ = static_cast<float>(params_.max_meters_per_second *
                                     coder.carrier_cycles_per_frame() /
                                     kSpeedOfSound);
  MakeFrequencyGrid(params_.coarse_frequency_step, doppler_span_,
                    &coarse_frequencies_);
  // The product is rounded from its double value: in float 0.175 x 14700
  // lands exactly on a half and would round up to a window one longer.
  const int window = static_cast<int>(std::round(
      static_cast<double>(params_.acquisition_window_duration) *
      static_cast<double>(baseband_sample_rate_)));
  acquisition_scorer_ = std::make_unique<AcquisitionScorer>(
      coder.baseband_code(), coarse_frequencies_, params_.num_chunks,
      static_cast<float>(params_.score_normalization_width), window);

  const double sixteen_spans = 16.0 * static_cast<double>(doppler_span_);
  // Averaging over this many samples leaves about 16 values per cycle at the largest offset. A
  // 635-sample frame and a span of 2.35 give 635 / 37.6, rounded up to 17. The inner max avoids a
  // division by zero when the span is 0.
  decimation_step_ = std::max(
      1, static_cast<int>(std::ceil(frame / std::max(sixteen_spans, 1.0))));
  extension_ = static_cast<int>(
      std::ceil(params_.frame_extension_fraction * static_cast<float>(frame)));
  // The length must split into whole averaging blocks. With a step of 17 and an extension of 64,
  // 635 + 128 = 763 becomes 765, which puts 65 samples on each side; an odd surplus would go to
  // the right.
  extended_size_ = RoundUpToMultiple(frame + 2 * extension_, decimation_step_);
  left_pad_ = (extended_size_ - frame) / 2;
  // The code repeats from frame to frame, so continuing it cyclically despreads the margins, which
  // belong to the neighbouring frames, as well.
  CyclicExtend(coder.baseband_code(), left_pad_,
               extended_size_ - frame - left_pad_, &extended_code_);
  window_.resize(extended_size_);
  for (int i = 0; i < extended_size_; ++i) {
    // A half sine, zero at the first sample and largest in the middle, which fades out the margins
    // and lowers the sidelobes of the offset search.
    window_[i] = static_cast<float>(std::sin(kPi * i / extended_size_));
  }
  MakeFrequencyGrid(params_.fine_frequency_step, doppler_span_,
                    &fine_frequencies_);
  // The negative sign makes each row turn against its frequency, so the row that matches the
  // offset adds up in phase. There is one column per averaged block.
  MakePhasorMatrix(-2.0 * kPi / (frame / decimation_step_), fine_frequencies_,
                   extended_size_ / decimation_step_, &fine_phasors_);
}

void CorvalinkDecoder::Initialize(float received_sample_rate,
                                  int num_channels) {
  // ProcessSamples divides every block by the channel count.
  CHECK_GE(num_channels, 1);
  const SymbolWaveCoder& coder = *symbol_wave_coder_;
  // The resampler's filters depend on the two rates alone: a restart at the
  // rate before (a wipe, a buffer restart, Java initialising again) clears
  // its state, which leaves it as built, instead of building them again.
  const bool same_rate =
      baseband_resampler_ != nullptr && received_sample_rate == received_sample_rate_;
  // The rate comparison above needs the old value, so it must come before this assignment.
  received_sample_rate_ = received_sample_rate;
  num_channels_ = num_channels;
  // Capacity and token length are counted in received frames, one sample per channel, the unit
  // ComputeBufferTruncation is given.
  capacity_frames_ = static_cast<int>(std::round(
      params_.max_buffer_duration_in_seconds * received_sample_rate));
  received_per_baseband_ = received_sample_rate / baseband_sample_rate_;
  const float fs = coder.params().sample_rate;
  token_length_frames_ = static_cast<int>(std::round(
      static_cast<float>(coder.frame_size()) / fs *
      static_cast<float>(symbol_period_) * received_sample_rate));

  const float carrier = fs * static_cast<float>(coder.carrier_cycles_per_frame()) /
                        static_cast<float>(coder.frame_size());
  // The negative angle moves the carrier down to zero frequency. It is computed in double and
  // narrowed at the end, as an error in the step would build up over the signal.
  const double theta = -2.0 * kPi * carrier / received_sample_rate;
  mixer_step_ = std::complex<float>(std::polar(1.0, theta));
  mixer_phasor_ = std::complex<float>(1.0f, 0.0f);

  baseband_filter_->Reset();
  if (same_rate) {
    baseband_resampler_->Reset();
  } else {
    baseband_resampler_ =
        std::make_unique<audio_dsp::RationalFactorResampler<std::complex<float>>>(
            audio_dsp::DefaultResamplingKernel(received_sample_rate,
                                               baseband_sample_rate_),
            kMaxResamplerDenominator);
  }
  CHECK(baseband_resampler_->Valid())
      << "Failed to initialize RationalFactorResampler.";

  // The streams, the scorer and scored_count_ have to restart together: score k describes the
  // window that starts at baseband sample k, and that holds only while they count from the same
  // origin.
  baseband_real_.Restart();
  baseband_imaginary_.Restart();
  acquisition_scorer_->Reset();
  acquisition_scores_.Restart();
  // A negative position marks the smoothed rows as unusable for the next query.
  smoothed_position_ = -1;
  // Keys are absolute positions, which begin again after the restart, so an old entry would be
  // taken for a new frame.
  symbol_score_cache_.clear();
  scored_count_ = 0;
  initialized_ = true;
}

int CorvalinkDecoder::buffered_baseband_size() const {
  return static_cast<int>(baseband_real_.buffer().size());
}

int CorvalinkDecoder::buffered_score_size() const {
  return static_cast<int>(acquisition_scores_.buffer().size());
}

void CorvalinkDecoder::ProcessSamples(
    const std::vector<float>& received_samples) {
  if (!initialized_) {
    LOG(ERROR) << "ProcessSamples() called before call to Initialize().";
    return;
  }
  const int frames = static_cast<int>(received_samples.size()) / num_channels_;
  // The buffered amount is derived from the score stream, which is shorter than the baseband
  // streams, and converted to received frames, rounding up.
  const int buffered = static_cast<int>(std::ceil(
      received_per_baseband_ *
      static_cast<float>(acquisition_scores_.buffer().size() + 1)));
  int skip = 0;
  int drop = 0;
  ComputeBufferTruncation(frames, buffered, token_length_frames_,
                          capacity_frames_, &skip, &drop);
  // The input alone exceeds the capacity, so earlier signal no longer connects to what is kept.
  // The state is restarted and the newest capacity_frames_ frames are processed.
  if (skip * num_channels_ >= 1) {
    WipeInternalData();
    Initialize(received_sample_rate_, num_channels_);
    const std::vector<float> tail(
        received_samples.begin() + static_cast<size_t>(skip) * num_channels_,
        received_samples.end());
    // This recurses once at most: the tail exactly fills the capacity, which allows a drop but no
    // further skip, and with no scores buffered that drop is clamped to 0.
    ProcessSamples(tail);
    return;
  }
  if (drop > 0) {
    // Drop whole baseband frames so the frame grid of the kept signal stays.
    int dropped = static_cast<int>(
        std::ceil(static_cast<float>(drop) / received_per_baseband_));
    // At 3 received frames per baseband sample, a drop of 200 becomes 67 samples and then one
    // whole frame of, say, 635.
    dropped = RoundUpToMultiple(dropped, baseband_frame_size_);
    // The three streams must advance by the same amount, and the score stream is the shortest.
    dropped = std::min(dropped, buffered_score_size());
    baseband_real_.Advance(dropped);
    baseband_imaginary_.Advance(dropped);
    acquisition_scores_.Advance(dropped);
    // The count is relative to the start of the buffer, so it moves along with it; otherwise new
    // samples would be passed over by the scorer.
    scored_count_ -= dropped;
    const int64_t first_kept =
        static_cast<int64_t>(left_pad_) + baseband_real_.position();
    // A frame needs left_pad_ samples before it, so entries closer to the new start than that
    // could no longer be demodulated.
    symbol_score_cache_.erase(symbol_score_cache_.begin(),
                              symbol_score_cache_.lower_bound(first_kept));
  }
  ProcessBlock(received_samples);
}

// Expects that room has been made already. Phasor, resampler, filter and scorer all carry state
// from block to block, so blocks must arrive in order and without gaps.
void CorvalinkDecoder::ProcessBlock(
    const std::vector<float>& received_samples) {
  const std::vector<float>* mono = &received_samples;
  if (num_channels_ >= 2) {
    CHECK_EQ(received_samples.size() % num_channels_, 0);
    const size_t frames = received_samples.size() / num_channels_;
    mono_.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
      const float* frame = received_samples.data() + i * num_channels_;
      // Channels are summed, not averaged. The acquisition scores are normalised by mean power, so
      // this scaling does not shift them against their thresholds.
      float sum = frame[0];
      for (int c = 1; c < num_channels_; ++c) sum += frame[c];
      mono_[i] = sum;
    }
    mono = &mono_;
  }

  mixed_.resize(mono->size());
  // Continues from the phase at which the previous block ended, so block borders leave no jump in
  // the carrier.
  std::complex<float> phasor = mixer_phasor_;
  for (size_t i = 0; i < mono->size(); ++i) {
    const float x = (*mono)[i];
    mixed_[i] = std::complex<float>(x * phasor.real(), x * phasor.imag());
    const float re = phasor.real() * mixer_step_.real() -
                     phasor.imag() * mixer_step_.imag();
    const float im = phasor.real() * mixer_step_.imag() +
                     phasor.imag() * mixer_step_.real();
    phasor = std::complex<float>(re, im);
  }
  // Renormalise once per block so rounding cannot make the phasor drift.
  mixer_phasor_ = phasor / std::hypot(phasor.real(), phasor.imag());

  baseband_resampler_->ProcessSamples(mixed_, &resampled_);
  baseband_filter_->ProcessSamples(resampled_, &resampled_);
  block_real_.resize(resampled_.size());
  block_imaginary_.resize(resampled_.size());
  for (size_t i = 0; i < resampled_.size(); ++i) {
    block_real_[i] = resampled_[i].real();
    block_imaginary_[i] = resampled_[i].imag();
  }
  baseband_real_.Append(block_real_);
  baseband_imaginary_.Append(block_imaginary_);
  const absl::Span<const float> real = baseband_real_.buffer();
  const absl::Span<const float> imaginary = baseband_imaginary_.buffer();

  // Only the samples appended now are handed over. The scorer keeps the unfinished windows itself,
  // so passing earlier samples again would count them twice.
  const int pending = static_cast<int>(real.size()) - scored_count_;
  acquisition_scorer_->ProcessSamples(real.data() + scored_count_,
                                      imaginary.data() + scored_count_,
                                      pending, &new_scores_);
  // These scores trail the signal by a frame less one sample plus the normaliser's delay, for
  // example 634 + 216 = 850 samples. Their indices still match the baseband buffer.
  acquisition_scores_.Append(new_scores_);
  scored_count_ = static_cast<int>(real.size());
}

// Returns the correlation of the frame starting at buffer index `t` with each symbol, or null when
// its margins reach outside the buffer. The pointer leads into the cache, so erasing or clearing
// entries there invalidates it.
const std::vector<float>* CorvalinkDecoder::DemodulateFrame(int t) {
  // The absolute position stays the same when the front of the buffer is dropped, while `t`
  // shifts.
  const int64_t key = static_cast<int64_t>(baseband_real_.position()) + t;
  const auto cached = symbol_score_cache_.find(key);
  if (cached != symbol_score_cache_.end()) return &cached->second;

  const absl::Span<const float> real = baseband_real_.buffer();
  const absl::Span<const float> imaginary = baseband_imaginary_.buffer();
  const int start = t - left_pad_;
  const int extended_size = extended_size_;
  if (start < 0 || start + extended_size > static_cast<int>(real.size())) {
    return nullptr;
  }
  const int frame = baseband_frame_size_;

  // Despread the frame with its margins.
  std::vector<std::complex<float>> despread(extended_size);
  // The code is real, so it multiplies both parts alike. Within a matching frame this removes the
  // code and leaves the symbol's waveform on the residual carrier.
  for (int j = 0; j < extended_size; ++j) {
    despread[j] = std::complex<float>(real[start + j] * extended_code_[j],
                                      imaginary[start + j] * extended_code_[j]);
  }

  // Fine carrier offset from the windowed, block-averaged despread signal.
  std::vector<std::complex<float>> windowed(extended_size);
  // The window shapes a copy used for the offset search alone; demodulation below works on the
  // unweighted samples.
  for (int j = 0; j < extended_size; ++j) windowed[j] = despread[j] * window_[j];
  // Leaves one value per block, which must agree with the number of columns in fine_phasors_.
  AverageBlocks(decimation_step_, &windowed);
  const int best = FindStrongestRow(fine_phasors_, windowed).first;
  const float offset = fine_frequencies_[best];

  // Remove the offset over the frame itself.
  std::vector<std::complex<float>> corrected(frame);
  // The phasor is accumulated in double, so that repeated multiplication over a frame adds no
  // noticeable phase error.
  const std::complex<double> step =
      std::polar(1.0, -2.0 * kPi * static_cast<double>(offset) / frame);
  std::complex<double> phasor(1.0, 0.0);
  std::complex<float> sum(0.0f, 0.0f);
  for (int j = 0; j < frame; ++j) {
    corrected[j] = despread[left_pad_ + j] * std::complex<float>(phasor);
    // Once the offset is gone the samples add up coherently, and the angle of the sum is the
    // remaining carrier phase.
    sum += corrected[j];
    phasor *= step;
  }

  // Rotate the carrier phase onto the real axis.
  double phase = std::atan2(sum.imag(), sum.real());
  // With the extra quarter turn, the real part taken below is the component 90 degrees ahead of
  // the sum rather than the one in line with it.
  if (symbol_wave_coder_->params().quadrature) phase += kPi / 2;
  const std::complex<float> derotation(std::polar(1.0, -phase));
  std::vector<float> in_phase(frame);
  for (int j = 0; j < frame; ++j) in_phase[j] = (corrected[j] * derotation).real();

  const int alphabet = symbol_wave_coder_->alphabet_size();
  std::vector<float> scores(alphabet);
  const Eigen::Map<const Eigen::VectorXf> signal(in_phase.data(), frame);
  for (int k = 0; k < alphabet; ++k) {
    scores[k] = symbol_wave_coder_->baseband_tones().row(k).transpose().dot(signal);
  }
  return &symbol_score_cache_.emplace(key, std::move(scores)).first->second;
}

// Adds up, for each position in a frame, the scores of neighbouring frames at that same position,
// so that a repeating code stands out. Results are kept between queries, and rows whose inputs
// have not changed are not summed again.
void CorvalinkDecoder::SmoothScores() {
  const int frame = baseband_frame_size_;
  const absl::Span<const float> scores = acquisition_scores_.buffer();
  std::vector<float>& smoothed = smoothed_scores_;
  const int size = static_cast<int>(scores.size());
  const int64_t position = acquisition_scores_.position();
  const int rows = size / frame;  // Whole frames; a shorter tail stays as it is.
  // An even count puts the extra frame before the row: 4 frames give after = 1 and before = 2, so
  // row r sums rows r - 2 to r + 1. With 10 rows, rows 2 to 8 then have complete boxes.
  const int after = (params_.score_smoothing_frames - 1) / 2;
  const int before = params_.score_smoothing_frames - 1 - after;
  // Rows (frames) whose box lies wholly in the buffer are final.
  const int final_begin = std::min(before, rows);
  const int final_end = std::max(final_begin, rows - after);

  // The general case goes through the box filter, and its result is marked as not reusable.
  if (params_.score_smoothing_samples != 1 || params_.score_smoothing_frames < 1) {
    smoothed.resize(scores.size());
    const size_t whole = static_cast<size_t>(rows) * frame;
    std::copy(scores.begin() + whole, scores.end(), smoothed.begin() + whole);
    const std::vector<float> values(scores.begin(), scores.end());
    audio_dsp::DecimatingBoxFilter(values, frame, params_.score_smoothing_samples,
                                   params_.score_smoothing_frames,
                                   /*allow_remainder=*/true, &smoothed);
    smoothed_position_ = -1;
    return;
  }

  // Rows final at the last query and still final now keep their values (the
  // stream drops whole frames, so rows stay rows); the others are summed
  // again, each box in order in double as the running sum of the filter
  // would add them.
  int reuse_begin = final_begin;
  // While the reuse range is empty, the two sum_rows calls below cover all rows between them.
  int reuse_end = final_begin;
  const int64_t dropped = position - smoothed_position_;
  // A drop that is no multiple of the frame would move scores to other columns, so nothing can be
  // kept then.
  if (smoothed_position_ >= 0 && dropped >= 0 && dropped % frame == 0) {
    const int64_t shift = dropped / frame;
    // A row must have had a complete box before and still have one now. Say rows 2 to 8 were
    // final, 3 frames were dropped and 4 arrived: old rows 5 to 8 are kept as new rows 2 to 5.
    const int64_t first = std::max<int64_t>(final_begin, smoothed_final_begin_ - shift);
    const int64_t last = std::min<int64_t>(final_end, smoothed_final_end_ - shift);
    if (first < last) {
      reuse_begin = static_cast<int>(first);
      reuse_end = static_cast<int>(last);
      // Removing the dropped rows moves each kept row to its new index, which has to happen before
      // the resize.
      smoothed.erase(smoothed.begin(),
                     smoothed.begin() + std::min<int64_t>(dropped, smoothed.size()));
    }
  }
  smoothed.resize(scores.size());
  std::vector<double>& sums = row_sums_;
  sums.resize(static_cast<size_t>(frame));
  const auto sum_rows = [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      std::fill(sums.begin(), sums.end(), 0.0);
      // Near either end the box is cut to the rows that exist, so those sums hold fewer terms and
      // may change later.
      for (int m = std::max(0, r - before); m <= std::min(rows - 1, r + after); ++m) {
        const float* row = scores.data() + static_cast<size_t>(m) * frame;
        for (int p = 0; p < frame; ++p) sums[p] += row[p];
      }
      float* out = smoothed.data() + static_cast<size_t>(r) * frame;
      for (int p = 0; p < frame; ++p) out[p] = static_cast<float>(sums[p]);
    }
  };
  sum_rows(0, reuse_begin);
  sum_rows(reuse_end, rows);
  const size_t whole = static_cast<size_t>(rows) * frame;
  std::copy(scores.begin() + whole, scores.end(), smoothed.begin() + whole);
  smoothed_position_ = position;
  smoothed_final_begin_ = final_begin;
  smoothed_final_end_ = final_end;
}

bool CorvalinkDecoder::DetectBroadcaster() {
  if (!initialized_) {
    LOG(ERROR) << "DetectBroadcaster() called before call to Initialize().";
    return false;
  }
  // GetBestScore yields 0 until enough positions were scored, so a positive threshold reports no
  // broadcaster during that time.
  return acquisition_scorer_->GetBestScore(/*normalize=*/true) >=
         params_.broadcaster_threshold;
}

bool CorvalinkDecoder::GetToken(CorvalinkDecodeResults* decode_results) {
  CHECK(decode_results);
  if (!initialized_) {
    LOG(ERROR) << "GetToken() called before call to Initialize().";
    return false;
  }
  // Cleared before any search, so a query that finds nothing does not leave the previous token
  // behind.
  decode_results->Clear();
  const int frame = baseband_frame_size_;

  SmoothScores();
  const std::vector<float>& smoothed = smoothed_scores_;
  // The smoothed values are sums, not means, so the threshold grows with the number of terms: 3
  // per score becomes 12 over 4 frames of one sample.
  const float threshold = params_.score_threshold *
                          static_cast<float>(params_.score_smoothing_samples) *
                          static_cast<float>(params_.score_smoothing_frames);
  // Values below the threshold count as 0; only peaks are read.
  std::vector<DecodingGroup> groups;
  for (int peak : FindPeaks(smoothed, threshold)) {
    bool joined = false;
    for (DecodingGroup& group : groups) {
      // Groups are tried in order of creation, and the first that accepts the peak keeps it; a
      // peak that fits none starts its own group.
      if (group.Add(peak, smoothed[peak])) {
        joined = true;
        break;
      }
    }
    if (!joined) {
      groups.emplace_back(peak, smoothed[peak], frame,
                          params_.group_alignment_tolerance,
                          params_.group_max_gap);
    }
  }
  const DecodingGroup* best = SelectBestGroup(groups, symbol_period_);
  if (best == nullptr) return false;

  // Trimming looks at the unsmoothed scores, hence the unscaled threshold.
  const std::pair<size_t, size_t> kept =
      TrimWeakEnds(*best, acquisition_scores_.buffer(), params_.score_threshold,
                   symbol_period_);
  std::map<int, std::vector<float>>& frame_scores = decode_results->frame_scores;
  for (size_t i = kept.first; i < kept.second; ++i) {
    const int t = best->times()[i];
    const std::vector<float>* scores = DemodulateFrame(t);
    // A frame too close to the buffer's edge is left out; a later query can include it once enough
    // signal has followed.
    if (scores == nullptr) continue;
    // Looked up after the null check, since operator[] would otherwise create an empty entry for
    // the selector.
    std::vector<float>& sum = frame_scores[best->FrameIndex(t)];
    // Several peaks can fall on one frame index; their symbol scores are added.
    if (sum.empty()) {
      sum = *scores;
    } else {
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += (*scores)[i];
    }
  }

  std::vector<TokenCandidate>& candidates = decode_results->token_candidates;
  token_selector_.GetTokenCandidates(frame_scores, &decode_results->scores_table,
                                     &candidates);
  for (TokenCandidate& candidate : candidates) {
    token_symbol_converter_->SymbolsToBytes(candidate.symbols, &candidate.bytes);
    candidate.position = best->FindTimeIndex(candidate.position);
  }
  return !candidates.empty();
}

// Overwrites the signal with zeros but keeps the lengths and positions of the streams, so
// scored_count_ and the shared indices remain valid.
void CorvalinkDecoder::WipeInternalData() {
  for (StreamBuffer* stream :
       {&baseband_real_, &baseband_imaginary_, &acquisition_scores_}) {
    const absl::Span<float> values = stream->mutable_values();
    std::fill(values.begin(), values.end(), 0.0f);
  }
  baseband_filter_->Reset();
  acquisition_scorer_->Wipe();
  // The position does not change here, so without this mark SmoothScores would reuse rows summed
  // from the erased scores. The symbol cache is emptied for the same reason.
  smoothed_position_ = -1;
  symbol_score_cache_.clear();
}

// Counted in samples over all channels. A larger block leaves no room for a whole token beside it:
// a capacity of 1000 frames and a token of 400 allow 600 frames, or 1200 stereo samples.
int CorvalinkDecoder::GetMaxSafeInputSize() const {
  return (capacity_frames_ - token_length_frames_) * num_channels_;
}

}  // namespace audio_corvalink
