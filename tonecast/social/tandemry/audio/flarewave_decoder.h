// A spread-spectrum decoder gated by the cheap flarewave broadcaster
// detector: while searching, the newest raw samples are kept and only the
// detector runs; a detection replays them into the spread-spectrum decoder,
// which then gets every block until neither a token nor a broadcaster has
// been confirmed for more than a second.
#ifndef SOCIAL_TANDEMRY_AUDIO_FLAREWAVE_DECODER_H_
#define SOCIAL_TANDEMRY_AUDIO_FLAREWAVE_DECODER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "absl/time/clock.h"
#include "absl/time/time.h"
#include "audio/corvalink/corvalink_decoder.h"
#include "social/tandemry/audio/flarewave_detector.h"

struct FlarewaveDetectorDeleter {
  void operator()(FlarewaveDetector* detector) const { DestroyFlarewaveDetector(detector); }
};
// Owns what CreateFlarewaveDetector built.
using FlarewaveDetectorPtr = std::unique_ptr<FlarewaveDetector, FlarewaveDetectorDeleter>;

// The newest raw samples seen while searching.
// Invariant: 0 <= count <= capacity.
struct FlarewaveHistory {
  static constexpr int32_t kCapacity = 14400;
  int32_t count = 0;
  int32_t capacity = kCapacity;
  std::unique_ptr<int16_t[]> samples{new int16_t[kCapacity]};

  // Keeps the newest samples that leave room for the first
  // min(capacity, count) of the new block, then appends those.
  void Append(const int16_t* block, int block_count);
};

class FlarewaveDecoder {
 public:
  enum State : int32_t { kSearching = 0, kDecoding = 1 };
  // A failed query this long after the last success ends the decode window.
  static constexpr int64_t kDecodeWindowMilliseconds = 1000;

  // Takes ownership of both; a null one is fatal. clock gives the time the
  // decode window is measured with.
  FlarewaveDecoder(std::unique_ptr<audio_corvalink::CorvalinkDecoder> dsss_decoder,
                   FlarewaveDetectorPtr flarewave_detector,
                   std::function<absl::Time()> clock = &absl::Now);
  ~FlarewaveDecoder();

  void Initialize(float recording_sample_rate, int num_channels);
  // Interleaved raw samples; the caller's block is only read. While
  // searching, a multi-channel block is mixed to mono (only the first two
  // channels of a frame count) in the decoder's own scratch.
  void ProcessSamples(const int16_t* samples, int count);
  bool DetectBroadcaster();
  bool GetToken(audio_corvalink::CorvalinkDecodeResults* decode_results);
  int GetMaxSafeInputSize() const;
  // Wipes the inner decoder; state, history and timer stay.
  void WipeInternalData();
  int NumTokenBytes() const { return token_bytes_; }

  State state() const { return state_; }
  const FlarewaveHistory& history() const { return *history_; }

 private:
  // Whether the detector scores the block above the detection threshold.
  bool Detect(const int16_t* samples, int count);
  void RestartDecodeTimer();
  // Closes the decode window after a failed query that comes too late.
  void AfterQuery(bool success);

  std::unique_ptr<audio_corvalink::CorvalinkDecoder> dsss_decoder_;  // Never null.
  FlarewaveDetectorPtr detector_;                                    // Never null.
  std::unique_ptr<FlarewaveHistory> history_;
  State state_ = kSearching;
  int32_t token_bytes_;
  absl::Time decode_start_ = absl::InfinitePast();  // Infinite past: stopped.
  absl::Duration decode_accumulated_ = absl::ZeroDuration();
  std::function<absl::Time()> clock_;
  std::vector<float> replay_;  // Scratch for float conversion.
  // The mono mix of up to kMonoFrames frames of a multi-channel block,
  // allocated at construction; longer blocks are mixed and detected piece by
  // piece, which the detector's streaming state makes the same as at once.
  static constexpr int kMonoFrames = FlarewaveHistory::kCapacity;
  std::vector<int16_t> mono_;
};

#endif  // SOCIAL_TANDEMRY_AUDIO_FLAREWAVE_DECODER_H_
