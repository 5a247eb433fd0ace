/*
 * Checks the flarewave decoder from outside: which samples it keeps while searching, what makes it
 * switch to decoding, and when it falls back to searching. The token tests synthesize a recording
 * with the real encoder, feed it in blocks through ProcessSamples and then query the result, so
 * encoder, detector and spread-spectrum decoder have to agree on rate and token layout. Time comes
 * from a clock moved by hand, which makes the decode window exact to the millisecond. The history
 * buffer is also tested alone, and a death test covers construction with a null part.
 */
#include "social/tandemry/audio/flarewave_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "absl/time/time.h"
#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/corvalink_encoder.h"
#include "audio/corvalink/crc16_coder.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "gtest/gtest.h"

namespace {

using audio_corvalink::CorvalinkDecoder;
using audio_corvalink::CorvalinkDecoderParams;
using audio_corvalink::CorvalinkDecodeResults;
using audio_corvalink::SymbolWaveCoder;
using audio_corvalink::SymbolWaveCoderParams;

// The encoder, the detector and the decoder must work at one rate, so all three are set from this
// constant.
constexpr int kRate = 44100;

// A clock the test moves by hand.
struct ManualClock {
  // A finite start is needed, since the decoder's header reserves the infinite past for a stopped
  // timer; which one does not matter, as the tests use differences.
  absl::Time now = absl::FromUnixSeconds(1000);
};

// The decoder reads the time through the pointer, so a change to clock->now counts at its next
// reading. The ManualClock must therefore outlive the decoder; the tests declare it first so that
// it is destroyed last.
std::unique_ptr<FlarewaveDecoder> MakeDecoder(ManualClock* clock, int channels = 1) {
  auto dsss = std::make_unique<CorvalinkDecoder>(
      std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), CorvalinkDecoderParams());
  auto decoder = std::make_unique<FlarewaveDecoder>(
      std::move(dsss), FlarewaveDetectorPtr(CreateFlarewaveDetector(kRate, channels)),
      [clock] { return clock->now; });
  decoder->Initialize(kRate, channels);
  return decoder;
}

// The default spread-spectrum token (message and CRC) as 16-bit PCM, with
// silence around it.
std::vector<int16_t> TokenPcm(const std::vector<uint8_t>& message, int lead, int trail) {
  // AppendCrc grows this copy, so a six-byte message becomes the eight bytes that NumTokenBytes
  // reports.
  std::vector<uint8_t> token = message;
  audio_corvalink::Crc16Coder(audio_corvalink::Crc16CoderParams{static_cast<int>(message.size())})
      .AppendCrc(&token);
  audio_corvalink::CorvalinkEncoderParams params;
  params.broadcast_sample_rate = kRate;
  audio_corvalink::CorvalinkEncoder encoder(
      std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), params);
  std::vector<float> played;
  EXPECT_TRUE(encoder.Encode(token, &played));
  std::vector<int16_t> pcm(static_cast<size_t>(lead), 0);
  // Scales [-1, 1] to 16 bits and drops the fraction: 0.5 becomes 16383. Values outside that range
  // would not fit the cast.
  for (const float x : played) pcm.push_back(static_cast<int16_t>(x * 32767.0f));
  pcm.insert(pcm.end(), static_cast<size_t>(trail), 0);
  return pcm;
}

// The decoder's best candidate holds the message, before its CRC.
void ExpectTokenDecodes(FlarewaveDecoder* decoder, const std::vector<uint8_t>& message) {
  CorvalinkDecodeResults results;
  // A failed ASSERT leaves this helper but not the calling test; it keeps the indexing below from
  // running on an empty list.
  ASSERT_TRUE(decoder->GetToken(&results));
  ASSERT_FALSE(results.token_candidates.empty());
  const std::vector<uint8_t>& bytes = results.token_candidates[0].bytes;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + message.size()), message);
}

// Both start and start + count - 1 must fit in int16_t; the highest value used here is 19999.
// Distinct neighbouring values let a test tell exactly which samples were kept.
std::vector<int16_t> Ramp(int count, int start) {
  std::vector<int16_t> ramp(static_cast<size_t>(count));
  std::iota(ramp.begin(), ramp.end(), static_cast<int16_t>(start));
  return ramp;
}

TEST(FlarewaveHistoryTest, KeepsTheNewestSamplesUpToItsCapacity) {
  FlarewaveHistory history;
  const std::vector<int16_t> first = Ramp(10000, 0);
  const std::vector<int16_t> second = Ramp(10000, 10000);
  history.Append(first.data(), 10000);
  EXPECT_EQ(history.count, 10000);
  history.Append(second.data(), 10000);
  ASSERT_EQ(history.count, 14400);
  // The last 4400 of the first block, then all of the second.
  EXPECT_EQ(history.samples[0], 5600);
  EXPECT_EQ(history.samples[4399], 9999);
  EXPECT_EQ(history.samples[4400], 10000);
  EXPECT_EQ(history.samples[14399], 19999);

  // A block longer than the capacity leaves only its first 14400 samples.
  const std::vector<int16_t> long_block = Ramp(20000, 0);
  // The history is full at this point, and a block longer than the capacity leaves no room for old
  // samples, so the new block's 0 takes the place of 5600 at the front.
  history.Append(long_block.data(), 20000);
  EXPECT_EQ(history.count, 14400);
  EXPECT_EQ(history.samples[0], 0);
  EXPECT_EQ(history.samples[14399], 14399);
}

// While searching, both queries must fail, since the spread-spectrum decoder has been given
// nothing to work on. The 30000 zeros arrive as one block, longer than the history can hold.
TEST(FlarewaveDecoderTest, SearchingAnswersNothingAndSilenceNeverDetects) {
  ManualClock clock;
  auto decoder = MakeDecoder(&clock);
  EXPECT_EQ(decoder->NumTokenBytes(), 8);
  std::vector<int16_t> silence(30000, 0);
  decoder->ProcessSamples(silence.data(), static_cast<int>(silence.size()));
  EXPECT_EQ(decoder->state(), FlarewaveDecoder::kSearching);
  EXPECT_EQ(decoder->history().count, 14400);
  CorvalinkDecodeResults results;
  EXPECT_FALSE(decoder->GetToken(&results));
  EXPECT_FALSE(decoder->DetectBroadcaster());
  EXPECT_EQ(decoder->GetMaxSafeInputSize(), 99915);
}

TEST(FlarewaveDecoderTest, DetectionReplaysTheHistoryAndTheTokenDecodes) {
  const std::vector<uint8_t> message = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba};
  const std::vector<int16_t> pcm = TokenPcm(message, 30000, 20000);
  // Small blocks: the detector fires once the token starts and the kept
  // samples before it are replayed. One block holding everything: the
  // replay is that whole block, not just the part the history keeps.
  for (const int block : {1024, 4096, static_cast<int>(pcm.size())}) {
    SCOPED_TRACE(block);
    ManualClock clock;
    auto decoder = MakeDecoder(&clock);
    std::vector<int16_t> recording = pcm;
    size_t begin = 0;
    // The step runs before the state is tested again, so begin ends just past the block that
    // caused the detection and the second loop carries on from there. With one block holding the
    // whole recording, that loop has nothing left to feed.
    for (; begin < recording.size() && decoder->state() == FlarewaveDecoder::kSearching;
         begin += block) {
      const int size = static_cast<int>(std::min<size_t>(block, recording.size() - begin));
      decoder->ProcessSamples(recording.data() + begin, size);
    }
    ASSERT_EQ(decoder->state(), FlarewaveDecoder::kDecoding);
    EXPECT_EQ(decoder->history().count, 0);
    // With blocks of 1024, the 29th ends at 29696, still in the silence, and a detection there
    // would fail this check. The 30th ends at 30720 and is the first that may detect.
    EXPECT_GT(begin, 30000u);  // Not on the silence before the token.
    for (; begin < recording.size(); begin += block) {
      const int size = static_cast<int>(std::min<size_t>(block, recording.size() - begin));
      decoder->ProcessSamples(recording.data() + begin, size);
    }
    ExpectTokenDecodes(decoder.get(), message);
  }
}

TEST(FlarewaveDecoderTest, TheDecodeWindowClosesOnlyThroughLateFailedQueries) {
  ManualClock clock;
  auto decoder = MakeDecoder(&clock);
  std::vector<int16_t> pcm = TokenPcm({1, 2, 3, 4, 5, 6}, 3000, 20000);
  // The clock stands still from here through the first successful query, so the window is measured
  // from the starting time.
  decoder->ProcessSamples(pcm.data(), static_cast<int>(pcm.size()));
  ASSERT_EQ(decoder->state(), FlarewaveDecoder::kDecoding);
  CorvalinkDecodeResults results;
  ASSERT_TRUE(decoder->GetToken(&results));

  // A failed query keeps decoding up to a second after the last success.
  decoder->WipeInternalData();
  EXPECT_EQ(decoder->state(), FlarewaveDecoder::kDecoding);
  clock.now += absl::Milliseconds(999);
  EXPECT_FALSE(decoder->GetToken(&results));
  EXPECT_EQ(decoder->state(), FlarewaveDecoder::kDecoding);
  // Now 1001 ms after the success. The failed query at 999 ms must not have restarted the timer,
  // or just 2 ms would count here. Using DetectBroadcaster shows that either kind of query can
  // close the window.
  clock.now += absl::Milliseconds(2);
  EXPECT_FALSE(decoder->DetectBroadcaster());
  EXPECT_EQ(decoder->state(), FlarewaveDecoder::kSearching);
  EXPECT_FALSE(decoder->GetToken(&results));
}

TEST(FlarewaveDecoderTest, StereoLeavesTheCallersBlockAsItCame) {
  ManualClock clock;
  auto decoder = MakeDecoder(&clock, 2);
  const std::vector<int16_t> block = {100, 201, -7, -8, 32767, 32767, -32768, -1000};
  std::vector<int16_t> stereo = block;
  decoder->ProcessSamples(stereo.data(), static_cast<int>(stereo.size()));
  EXPECT_EQ(stereo, block);
  // The history counts interleaved samples, not frames: four stereo frames give 8, and index 1 is
  // still the right channel of the first frame. A mono mix would have given 4. So short a block
  // cannot fill a detector frame, so the history is not replayed.
  EXPECT_EQ(decoder->history().count, 8);
  EXPECT_EQ(decoder->history().samples[1], 201);
}

TEST(FlarewaveDecoderTest, AStereoTokenIsDetectedFromTheMixAndDecodes) {
  const std::vector<uint8_t> message = {0x21, 0x43, 0x65, 0x87, 0xa9, 0xcb};
  const std::vector<int16_t> mono = TokenPcm(message, 30000, 20000);
  // The token in the left channel, its inverse in the right at a tenth:
  // the mix keeps the token at 0.45.
  std::vector<int16_t> stereo;
  for (const int16_t x : mono) {
    stereo.push_back(x);
    // For x = 10000 the right channel gets -1000, and the mean of the two is 4500.
    stereo.push_back(static_cast<int16_t>(-x / 10));
  }
  // Blocks of every size up to one holding the whole recording, longer
  // than the decoder's mono scratch.
  for (const int block : {2048, 40000, static_cast<int>(stereo.size())}) {
    SCOPED_TRACE(block);
    ManualClock clock;
    auto decoder = MakeDecoder(&clock, 2);
    std::vector<int16_t> recording = stereo;
    for (size_t begin = 0; begin < recording.size(); begin += block) {
      const int size = static_cast<int>(std::min<size_t>(block, recording.size() - begin));
      decoder->ProcessSamples(recording.data() + begin, size);
    }
    EXPECT_EQ(recording, stereo);
    ASSERT_EQ(decoder->state(), FlarewaveDecoder::kDecoding);
    ExpectTokenDecodes(decoder.get(), message);
  }
}

TEST(FlarewaveDecoderDeathTest, RefusesMissingParts) {
  // Builds a new decoder at each call, because the constructor takes ownership of the one it is
  // given.
  auto dsss = [] {
    return std::make_unique<CorvalinkDecoder>(
        std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), CorvalinkDecoderParams());
  };
  // The expected text includes the source position of the check, so moving that check within
  // flarewave_decoder.cc means updating the number here.
  EXPECT_DEATH(FlarewaveDecoder(nullptr, FlarewaveDetectorPtr(CreateFlarewaveDetector(kRate, 1))),
               "flarewave_decoder.cc:14 Check failed: 'dsss_decoder' Must be non-null");
  // 36993 Hz is one below the lowest rate the detector accepts, so creation returns null; the
  // valid first argument lets construction get as far as the second check.
  EXPECT_DEATH(FlarewaveDecoder(dsss(), FlarewaveDetectorPtr(CreateFlarewaveDetector(36993, 1))),
               "flarewave_decoder.cc:15 Check failed: 'flarewave_detector' Must be non-null");
}

}  // namespace
