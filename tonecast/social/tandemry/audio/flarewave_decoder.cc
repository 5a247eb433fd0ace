/*
 * Holds back an inner decoder until a cheaper detector hears the signal. While searching, blocks
 * are stored in a history and scored; a hit replays the stored audio into the inner decoder, and
 * later blocks go straight to it. The return to searching happens in the query methods, when one
 * fails after the decode window has run out, so the caller has to keep querying.
 */
#include "social/tandemry/audio/flarewave_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/logging.h"

namespace {
constexpr char kFile[] = "social/tandemry/audio/flarewave_decoder.cc";

// Runs in the initialiser of dsss_decoder_, which must precede that of detector_: it reads
// flarewave_detector before it is moved from.
std::unique_ptr<audio_corvalink::CorvalinkDecoder> CheckedDecoder(
    std::unique_ptr<audio_corvalink::CorvalinkDecoder> dsss_decoder,
    const FlarewaveDetectorPtr& flarewave_detector) {
  CHECK_NOTNULL_AT(dsss_decoder, kFile, 14);
  CHECK_NOTNULL_AT(flarewave_detector, kFile, 15);
  return dsss_decoder;
}

}  // namespace

// Keeps the newest samples that fit beside the block. With capacity 10, count 8 and a block of 5,
// the last 5 old samples move to the front and the block follows. A block longer than the capacity
// leaves just its first part.
void FlarewaveHistory::Append(const int16_t* block, int block_count) {
  const int added = std::min(capacity, std::max(block_count, 0));
  const int kept = std::min(count, capacity - added);
  // Source and destination can overlap, hence memmove.
  std::memmove(samples.get(), samples.get() + (count - kept), sizeof(int16_t) * kept);
  // An empty block may come with a null pointer, which memcpy must never see.
  if (added > 0) std::memcpy(samples.get() + kept, block, sizeof(int16_t) * added);
  count = kept + added;
  CHECK_LE(count, capacity);
}

FlarewaveDecoder::FlarewaveDecoder(
    std::unique_ptr<audio_corvalink::CorvalinkDecoder> dsss_decoder,
    FlarewaveDetectorPtr flarewave_detector, std::function<absl::Time()> clock)
    : dsss_decoder_(CheckedDecoder(std::move(dsss_decoder), flarewave_detector)),
      detector_(std::move(flarewave_detector)),
      history_(std::make_unique<FlarewaveHistory>()),
      token_bytes_(dsss_decoder_->symbol_wave_coder().params().bits_per_symbol *
                   dsss_decoder_->params().symbols_in_token / 8),
      clock_(std::move(clock)) {
  if (detector_->channels >= 2) mono_.resize(kMonoFrames);
}

// Members go in reverse: history, detector, then the inner decoder.
FlarewaveDecoder::~FlarewaveDecoder() = default;

void FlarewaveDecoder::Initialize(float recording_sample_rate, int num_channels) {
  dsss_decoder_->Initialize(recording_sample_rate, num_channels);
}

void FlarewaveDecoder::ProcessSamples(const int16_t* samples, int count) {
  if (count < 0) count = 0;
  if (state_ == kDecoding) {
    replay_.assign(samples, samples + count);
    dsss_decoder_->ProcessSamples(replay_);
    return;
  }
  if (state_ != kSearching) return;
  // Stored before detection so that a replay includes the block that triggered it.
  history_->Append(samples, count);
  if (!Detect(samples, count)) return;
  state_ = kDecoding;
  RestartDecodeTimer();
  // The history keeps only the front of a block longer than itself, but the
  // replay must end with the current block, or the decoder would see its
  // tail go missing.
  if (count > history_->capacity) {
    replay_.assign(samples, samples + count);
  } else {
    // With a channel count that does not divide the capacity the oldest
    // kept frame can be cut; the inner decoder takes whole frames only.
    const int partial = history_->count % detector_->channels;
    // Trimming at the front keeps the newest frames aligned: 1000 samples of three channels drop 1
    // and replay 333 frames.
    replay_.assign(history_->samples.get() + partial, history_->samples.get() + history_->count);
  }
  dsss_decoder_->ProcessSamples(replay_);
  // These samples have been handed over; a later search must not replay them.
  history_->count = 0;
}

// Advances the detector's stream, so a block must be passed once and in order.
bool FlarewaveDecoder::Detect(const int16_t* samples, int count) {
  const int channels = detector_->channels;
  float score = 0.0f;
  if (channels < 2) {
    bcast_detect(detector_->detector_template, detector_->stream, samples, count, &score);
    return score > kFlarewaveDetectionThreshold;
  }
  // Only the first two channels of a frame count.
  const int frames = count / channels;
  // Works in pieces because mono_ holds kMonoFrames samples.
  for (int begin = 0; begin < frames; begin += kMonoFrames) {
    const int piece = std::min(kMonoFrames, frames - begin);
    const int16_t* frame = samples + static_cast<size_t>(begin) * channels;
    for (int j = 0; j < piece; ++j, frame += channels) {
      // Summed in 32 bits, since two samples can exceed the 16-bit range: 30000 + 30000 halves to
      // 30000.
      mono_[j] = static_cast<int16_t>((static_cast<int32_t>(frame[0]) + frame[1]) / 2);
    }
    float piece_score = 0.0f;
    bcast_detect(detector_->detector_template, detector_->stream, mono_.data(), piece,
                 &piece_score);
    // bcast_detect overwrites its score on each call, so the best piece is kept here.
    score = std::max(score, piece_score);
  }
  return score > kFlarewaveDetectionThreshold;
}

// Outside decoding this returns false without touching the inner decoder or the timer.
bool FlarewaveDecoder::DetectBroadcaster() {
  if (state_ != kDecoding) return false;
  const bool success = dsss_decoder_->DetectBroadcaster();
  AfterQuery(success);
  return success;
}

bool FlarewaveDecoder::GetToken(audio_corvalink::CorvalinkDecodeResults* decode_results) {
  if (state_ != kDecoding) return false;
  const bool success = dsss_decoder_->GetToken(decode_results);
  AfterQuery(success);
  return success;
}

int FlarewaveDecoder::GetMaxSafeInputSize() const { return dsss_decoder_->GetMaxSafeInputSize(); }

void FlarewaveDecoder::WipeInternalData() { dsss_decoder_->WipeInternalData(); }

void FlarewaveDecoder::RestartDecodeTimer() {
  decode_accumulated_ = absl::ZeroDuration();
  decode_start_ = clock_();
}

// A success opens a fresh decode window; a failure ends decoding once the window has passed.
void FlarewaveDecoder::AfterQuery(bool success) {
  if (success) {
    RestartDecodeTimer();
    return;
  }
  absl::Duration elapsed = decode_accumulated_;
  // Subtracting an infinite past would give an infinite duration and end decoding at once.
  if (decode_start_ != absl::InfinitePast()) elapsed += clock_() - decode_start_;
  // Whole milliseconds are compared, so a fraction beyond the window does not yet count.
  if (absl::ToInt64Milliseconds(elapsed) > kDecodeWindowMilliseconds) state_ = kSearching;
}
