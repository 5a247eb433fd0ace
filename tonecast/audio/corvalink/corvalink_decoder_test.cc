/*
 * Feeds CorvalinkDecoder audio built in memory and checks what it reports. In the round trips a
 * message gains a CRC, becomes token audio in an encoder, passes a simulated channel that sets
 * delay, noise and clock error, and reaches the decoder in blocks before the token is asked for.
 * Other tests pin the derived sizes, the handling of misuse and the bounds of the buffers. The
 * later ones compare two decoders for exact equality, to show that copies, earlier queries and a
 * repeated Initialize leave no trace in the answers. A decoder needs Initialize before
 * ProcessSamples, DetectBroadcaster or GetToken.
 */
#include "audio/corvalink/corvalink_decoder.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/corvalink/code_signal_generator.h"
#include "audio/corvalink/corvalink_encoder.h"
#include "audio/corvalink/crc16_coder.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "audio/corvalink/testing/simulated_channel.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace audio_corvalink {
namespace {

using ::audio_corvalink_testing::SimulateChannel;
using ::audio_corvalink_testing::SimulatedChannelParams;
using ::audio_corvalink_testing::UnevenStereoBlocks;
using ::audio_corvalink_testing::WhiteNoise;
using ::testing::HasSubstr;

// At this rate a frame is 1905 samples and a token of 17 frames is 32385 samples, so the sizes
// expected below need no rounding.
constexpr float kRate = 44100.0f;
// Samples of the encoder's output are scaled to 16-bit units.
constexpr float kPcmScale = 32767.0f;

// Each decoder owns a coder of its own, built from `coder`; with the default arguments it matches
// an encoder whose coder also has default parameters.
std::unique_ptr<CorvalinkDecoder> MakeDecoder(CorvalinkDecoderParams params = {},
                                              SymbolWaveCoderParams coder = {}) {
  return std::make_unique<CorvalinkDecoder>(std::make_unique<SymbolWaveCoder>(coder),
                                            params);
}

// Substring search over everything captured so far, so a test can look for one message without
// fixing the number or order of the others.
bool LogContains(const velmora_testing::ScopedLogCapture& capture, const std::string& text) {
  for (const auto& entry : capture.entries()) {
    if (entry.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// These numbers depend on each other, so changing one parameter can move several of them. The
// sizes that exist before Initialize come from the parameters alone; capacity and token length in
// frames need the input rate.
TEST(CorvalinkDecoderTest, DefaultSizes) {
  auto decoder = MakeDecoder();
  EXPECT_FLOAT_EQ(decoder->baseband_sample_rate(), 14700.0f);
  // A third of the 1905-sample frame, as 14700 Hz is a third of 44100 Hz.
  EXPECT_EQ(decoder->baseband_frame_size(), 635);
  EXPECT_NEAR(decoder->doppler_span(), 2.35f, 1e-6f);
  EXPECT_EQ(decoder->symbol_period(), 17);
  EXPECT_EQ(decoder->decimation_step(), 17);
  EXPECT_EQ(decoder->extension(), 286);
  // The frame with the extension on both sides: 635 + 2 * 286 = 1207.
  EXPECT_EQ(decoder->extended_size(), 1207);
  EXPECT_EQ(decoder->left_pad(), 286);
  EXPECT_EQ(decoder->coarse_frequencies().size(), 17u);
  EXPECT_EQ(decoder->fine_frequencies().size(), 33u);
  EXPECT_EQ(decoder->filter_taps().size(), 3u);
  const AcquisitionScorer& scorer = decoder->acquisition_scorer();
  EXPECT_EQ(scorer.window(), 2572);
  EXPECT_EQ(scorer.detection_num_frames(), 3);
  EXPECT_EQ(scorer.detection_num_shifts(), 668);
  EXPECT_EQ(scorer.chunk_length(), 40);
  // The chunks cover one baseband frame: 15 * 40 + 35 = 635.
  EXPECT_EQ(scorer.last_chunk_length(), 35);
  EXPECT_EQ(scorer.normalizer_delay(), 216);
  EXPECT_EQ(scorer.history_size(), 4096);

  decoder->Initialize(kRate, 1);
  // Three seconds of input: 3 * 44100.
  EXPECT_EQ(decoder->capacity_frames(), 132300);
  EXPECT_EQ(decoder->token_length_frames(), 32385);
  // Capacity less one token, 132300 - 32385: a block of this size still leaves room for a whole
  // token already in the buffer.
  EXPECT_EQ(decoder->GetMaxSafeInputSize(), 99915);
  decoder->Initialize(kRate, 2);
  // Input sizes count samples over all channels, so stereo doubles the limit while the capacity in
  // frames stays the same.
  EXPECT_EQ(decoder->GetMaxSafeInputSize(), 2 * 99915);
  decoder->Initialize(48000.0f, 1);
  // At 48000 Hz three seconds are 144000 frames and the token is 32385 * 48000 / 44100 = 35248.98,
  // rounded to 35249.
  EXPECT_EQ(decoder->GetMaxSafeInputSize(), 144000 - 35249);

  CorvalinkDecoderParams checksum;
  checksum.add_checksum_symbol = true;
  checksum.use_designed_filter = true;
  auto with_checksum = MakeDecoder(checksum);
  // One spacer, 16 data symbols and the checksum symbol.
  EXPECT_EQ(with_checksum->symbol_period(), 18);
  EXPECT_EQ(with_checksum->filter_taps().size(), 11u);
  EXPECT_NEAR(GetTokenDurationSeconds(with_checksum->symbol_wave_coder(), checksum),
              18 * 1905 / 44100.0, 1e-6);
}

// Calling too early is logged and answered with false, and does not abort the process as the
// misuse in the death test below does.
TEST(CorvalinkDecoderTest, CallsBeforeInitializeOnlyLog) {
  auto decoder = MakeDecoder();
  velmora_testing::ScopedLogCapture capture;
  CorvalinkDecodeResults results;
  decoder->ProcessSamples(std::vector<float>(100, 1.0f));
  EXPECT_FALSE(decoder->DetectBroadcaster());
  EXPECT_FALSE(decoder->GetToken(&results));
  EXPECT_TRUE(LogContains(capture, "ProcessSamples() called before call to Initialize()."));
  EXPECT_TRUE(LogContains(capture, "DetectBroadcaster() called before call to Initialize()."));
  EXPECT_TRUE(LogContains(capture, "GetToken() called before call to Initialize()."));
}

// The second of zeros is longer than a token (32385 samples, about 0.73 s), so a false answer here
// does not come from too little input.
TEST(CorvalinkDecoderTest, SilenceAndFreshStreamsFindNothing) {
  auto decoder = MakeDecoder();
  decoder->Initialize(kRate, 1);
  EXPECT_FALSE(decoder->DetectBroadcaster());
  decoder->ProcessSamples(std::vector<float>(44100, 0.0f));
  EXPECT_FALSE(decoder->DetectBroadcaster());
  CorvalinkDecodeResults results;
  // Stale candidates are planted to show that a failed GetToken empties the list and does not
  // leave the caller with an older answer.
  results.token_candidates.resize(3);
  EXPECT_FALSE(decoder->GetToken(&results));
  EXPECT_TRUE(results.token_candidates.empty());
}

// A block longer than the buffer cannot join what came before, so the 1000 samples fed first must
// not show up in the final size.
TEST(CorvalinkDecoderTest, OversizedBlockRestartsTheStream) {
  auto decoder = MakeDecoder();
  decoder->Initialize(kRate, 1);
  decoder->ProcessSamples(std::vector<float>(1000, 5.0f));
  velmora_testing::ScopedLogCapture capture;
  // Two messages follow from this one call: the first 7 samples are cut off, and the 132300 that
  // remain are still above the good block size of 99915.
  decoder->ProcessSamples(WhiteNoise(132300 + 7, 100.0f, 3));
  EXPECT_TRUE(LogContains(capture, "Input of size 132307 exceeds maximum buffer size 132300, "
                                   "7 samples skipped, signal may be lost."));
  EXPECT_TRUE(LogContains(capture, "Input of size 132300 exceeds maximum good block size"));
  // Only the last capacity-many samples were kept (about 3 s of baseband).
  EXPECT_NEAR(decoder->buffered_baseband_size(), 44100, 40);
}

// Checks the score buffer from both sides: it may not outgrow the capacity, and it may not throw
// away much more than it has to.
TEST(CorvalinkDecoderTest, StreamStaysBoundedAndDropsWholeFrames) {
  auto decoder = MakeDecoder();
  decoder->Initialize(kRate, 1);
  const std::vector<float> block = WhiteNoise(4096, 100.0f, 4);
  for (int i = 0; i < 100; ++i) {  // About 9 s.
    decoder->ProcessSamples(block);
    // The factor 3 turns baseband samples into input samples; the extra 3 allows for one baseband
    // sample of rounding.
    ASSERT_LE(decoder->buffered_score_size() * 3, 132300 + 3);
  }
  // At most one frame (3 * 635 input samples) and one block may be absent from a full buffer,
  // which puts the floor at 126299.
  EXPECT_GT(decoder->buffered_score_size() * 3, 132300 - 3 * 635 - 4096);
}

// EXPECT_DEATH runs its statement in a child process, so the decoder here is unchanged by the
// failed calls and can be used again after each of them.
TEST(CorvalinkDecoderDeathTest, RefusesBadChannelCountsAndSplitFrames) {
  auto decoder = MakeDecoder();
  EXPECT_DEATH(decoder->Initialize(kRate, 0), "num_channels >= 1");
  decoder->Initialize(kRate, 2);
  // Five samples cannot be split into stereo frames; accepting them would swap the channels of
  // everything that follows.
  EXPECT_DEATH(decoder->ProcessSamples(std::vector<float>(5, 1.0f)),
               "received_samples.size\\(\\) % num_channels_ == 0");
  EXPECT_DEATH(CorvalinkDecoder(nullptr, CorvalinkDecoderParams()),
               "'symbol_wave_coder' Must be non-null");
  EXPECT_DEATH(decoder->GetToken(nullptr), "decode_results");
}

// Encodes `message` with its CRC, plays it through the channel and feeds the
// recording in blocks of varied size; returns what the decoder found.
struct RoundTrip {
  std::vector<uint8_t> token;  // Message and CRC.
  // In the order GetToken gave them; the tests expect the sent token at index 0.
  std::vector<TokenCandidate> candidates;
  bool detected = false;  // DetectBroadcaster after some block.
};

// `sender` configures only the encoder's coder, while the decoder keeps the default one, so a
// different code can be sent on purpose. A `reused` decoder is taken as it stands: its own
// parameters apply, not `decoder_params`, and the caller must have initialized it with this rate
// and the channel count of `channel`.
RoundTrip EncodeAndDecode(const std::vector<uint8_t>& message, bool checksum_symbol,
                          const SimulatedChannelParams& channel,
                          const SymbolWaveCoderParams& sender = {},
                          CorvalinkDecoderParams decoder_params = {},
                          float rate = kRate, CorvalinkDecoder* reused = nullptr) {
  RoundTrip trip;
  trip.token = message;
  Crc16Coder crc(Crc16CoderParams{static_cast<int>(message.size())});
  // The CRC adds two bytes, so a 6-byte message becomes 8 bytes, or 16 symbols of 4 bits, which is
  // what the encoder demands.
  crc.AppendCrc(&trip.token);

  CorvalinkEncoderParams encoder_params;
  encoder_params.add_checksum_symbol = checksum_symbol;
  encoder_params.broadcast_sample_rate = rate;
  CorvalinkEncoder encoder(std::make_unique<SymbolWaveCoder>(sender), encoder_params);
  std::vector<float> played;
  EXPECT_TRUE(encoder.Encode(trip.token, &played));
  for (float& sample : played) sample *= kPcmScale;

  const std::vector<float> recorded = SimulateChannel(played, channel);
  // Both ends must agree on the checksum symbol, since it changes the token from 17 to 18 frames;
  // the argument therefore overrides the caller's decoder parameters.
  decoder_params.add_checksum_symbol = checksum_symbol;
  std::unique_ptr<CorvalinkDecoder> owned;
  CorvalinkDecoder* decoder = reused;
  const int channels = static_cast<int>(channel.channel_gains.size());
  // Initialize is called only for a decoder made here. Doing it for a reused one would start a new
  // stream and defeat the tests that continue an old one.
  if (decoder == nullptr) {
    owned = MakeDecoder(decoder_params);
    decoder = owned.get();
    decoder->Initialize(rate, channels);
  }
  // Sizes from a single frame to many symbol frames, so block edges fall at changing places within
  // the token. The longest, 20000, stays below the good block size.
  const int block_frames[] = {1, 577, 4096, 1024, 13, 20000, 3333};
  size_t begin = 0;
  for (int i = 0; begin < recorded.size(); ++i) {
    // Scaled by the channel count so that a block never splits a stereo frame, which
    // ProcessSamples treats as fatal.
    const size_t size = static_cast<size_t>(block_frames[i % 7]) * channels;
    const size_t end = std::min(recorded.size(), begin + size);
    decoder->ProcessSamples(std::vector<float>(recorded.begin() + begin, recorded.begin() + end));
    begin = end;
    // Latches the first success, because the signal may have left the detector's view by the last
    // block. After that the short circuit stops asking.
    trip.detected = trip.detected || decoder->DetectBroadcaster();
  }
  CorvalinkDecodeResults results;
  // The return value is not needed: a failed query shows up as an empty candidate list.
  decoder->GetToken(&results);
  trip.candidates = results.token_candidates;
  return trip;
}

// True if at least one candidate has a valid CRC, whatever its rank; the noise test needs this
// wider question, not just a look at the first candidate.
bool AnyPassesCrc(const std::vector<TokenCandidate>& candidates, int message_bytes) {
  Crc16Coder crc(Crc16CoderParams{message_bytes});
  for (const TokenCandidate& candidate : candidates) {
    // The length is compared first, so CheckCrc sees only message and CRC of the size it was
    // configured for.
    if (candidate.bytes.size() == static_cast<size_t>(message_bytes + 2) &&
        crc.CheckCrc(candidate.bytes)) {
      return true;
    }
  }
  return false;
}

TEST(CorvalinkDecoderTest, RoundTripThroughSimulatedChannels) {
  // The last two fields have defaults, so a row names them only when it needs the designed filter
  // or another rate.
  struct Case {
    const char* name;
    bool checksum_symbol;
    SimulatedChannelParams channel;
    bool designed_filter = false;
    float rate = kRate;
  };
  SimulatedChannelParams clean;
  clean.leading_samples = 12345;
  SimulatedChannelParams realistic;  // Quiet, noisy, clock off, stereo.
  realistic.leading_samples = 17011;
  realistic.trailing_samples = 9001;
  // Over a token of 32385 samples this ratio adds up to about 16 samples of drift, so one fixed
  // alignment does not fit all frames.
  realistic.clock_ratio = 1.0005;
  realistic.channel_gains = {0.05f, 0.02f};
  realistic.snr_db = -5.0;
  realistic.seed = 11;
  // A copy of `realistic`, so it keeps the -5 dB noise level and the leading and trailing samples;
  // only the fields set below differ.
  SimulatedChannelParams slow_clock = realistic;
  slow_clock.clock_ratio = 1.0 / 1.0005;
  slow_clock.channel_gains = {0.3f};
  slow_clock.seed = 12;
  SimulatedChannelParams late = realistic;  // Old signal gets dropped first.
  // 176721 samples of lead-in exceed the capacity of 132300, so the buffer has already shifted
  // before the token starts.
  late.leading_samples = 4 * 44100 + 321;
  late.seed = 13;
  const Case cases[] = {
      {"clean", false, clean},
      {"clean, checksum symbol", true, clean},
      {"stereo, noise, clock 1.0005", false, realistic},
      {"stereo, noise, clock 1.0005, checksum symbol", true, realistic},
      {"mono, noise, clock 1/1.0005", false, slow_clock},
      {"after 4 s of noise", false, late},
      {"designed filter, noise, clock 1.0005", false, realistic, true},
      {"48000 Hz, noise, clock 1.0005", true, slow_clock, false, 48000.0f},
  };
  const std::vector<uint8_t> message = {0x12, 0xA7, 0x00, 0xFF, 0x5C, 0x3E};
  for (const Case& c : cases) {
    CorvalinkDecoderParams params;
    params.use_designed_filter = c.designed_filter;
    const RoundTrip trip =
        EncodeAndDecode(message, c.checksum_symbol, c.channel, {}, params, c.rate);
    // Must stop the test on failure, since the next lines read element 0.
    ASSERT_FALSE(trip.candidates.empty()) << c.name;
    EXPECT_EQ(trip.candidates[0].bytes, trip.token) << c.name;
    // Smoothing across 9 frames lifts the 4 frame slots before the token
    // into the group too, so the spacer is the group's fifth time.
    EXPECT_EQ(trip.candidates[0].position, 4) << c.name;
    EXPECT_TRUE(trip.detected) << c.name;
  }
}

TEST(CorvalinkDecoderTest, WipeForgetsTheTokenAndTheStreamGoesOn) {
  auto decoder = MakeDecoder();
  decoder->Initialize(kRate, 1);
  SimulatedChannelParams channel;
  channel.snr_db = 0.0;
  const std::vector<uint8_t> first = {9, 8, 7, 6, 5, 4};
  // The decoder is passed in and stays alive after the call, so the queries below still see this
  // recording.
  RoundTrip trip = EncodeAndDecode(first, false, channel, {}, {}, kRate, decoder.get());
  ASSERT_FALSE(trip.candidates.empty());
  EXPECT_EQ(trip.candidates[0].bytes, trip.token);
  // A second query reuses the demodulated frames and answers the same.
  CorvalinkDecodeResults again;
  ASSERT_TRUE(decoder->GetToken(&again));
  EXPECT_EQ(again.token_candidates[0].bytes, trip.token);
  // The scores cover at least the 17 frames of one token.
  EXPECT_GE(again.frame_scores.size(), 17u);

  const int buffered = decoder->buffered_baseband_size();
  // Wiping removes what a query could find but keeps the buffered baseband at its length, so the
  // stream continues without a new Initialize.
  decoder->WipeInternalData();
  EXPECT_FALSE(decoder->GetToken(&again));
  EXPECT_EQ(decoder->buffered_baseband_size(), buffered);
  // Another seed gives the second recording its own noise.
  channel.seed = 2;
  trip = EncodeAndDecode({1, 1, 2, 3, 5, 8}, false, channel, {}, {}, kRate, decoder.get());
  ASSERT_FALSE(trip.candidates.empty());
  EXPECT_EQ(trip.candidates[0].bytes, trip.token);
}

// Initialize starts a new stream: whatever the decoder heard before, at any
// rate and channel count (the same rate keeps the resampler's filters), it
// then answers exactly as a new decoder would (the fuzz targets rely on this
// to reuse one decoder across inputs).
TEST(CorvalinkDecoderTest, InitializeAnswersAsANewDecoder) {
  SimulatedChannelParams mono;
  mono.snr_db = 0.0;
  // The reference answer, from a decoder that has heard nothing else.
  const RoundTrip fresh = EncodeAndDecode({1, 2, 3, 4, 5, 6}, false, mono);
  ASSERT_FALSE(fresh.candidates.empty());
  EXPECT_EQ(fresh.candidates[0].bytes, fresh.token);
  // One rate differs from the final one and one equals it, which covers both a rebuilt and a kept
  // resampler.
  for (const float first_rate : {48000.0f, kRate}) {
    auto reused = MakeDecoder();
    reused->Initialize(first_rate, 2);
    SimulatedChannelParams stereo;
    stereo.channel_gains = {0.8f, 0.5f};
    stereo.snr_db = 3.0;
    EncodeAndDecode({9, 8, 7, 6, 5, 4}, false, stereo, {}, {}, first_rate, reused.get());
    CorvalinkDecodeResults ignored;
    // Queried only so that cached results exist when Initialize is called again; leftovers would
    // then show in the comparison.
    reused->GetToken(&ignored);

    reused->Initialize(kRate, 1);
    const RoundTrip again = EncodeAndDecode({1, 2, 3, 4, 5, 6}, false, mono, {}, {}, kRate,
                                            reused.get());
    ASSERT_EQ(again.candidates.size(), fresh.candidates.size()) << first_rate;
    for (size_t c = 0; c < fresh.candidates.size(); ++c) {
      EXPECT_EQ(again.candidates[c].symbols, fresh.candidates[c].symbols) << c;
      // Exact equality of floating-point scores is intended: the same samples through the same
      // state must give identical bits.
      EXPECT_EQ(again.candidates[c].score, fresh.candidates[c].score) << c;
      EXPECT_EQ(again.candidates[c].position, fresh.candidates[c].position) << c;
    }
    EXPECT_EQ(again.detected, fresh.detected);
  }
}

// Appends the CRC to the 6-byte *message and encodes it at kRate with the
// default coder, scaled by `scale`.
std::vector<float> PlayWithCrc(std::vector<uint8_t>* message, float scale) {
  // Changes the caller's vector to 8 bytes, so it can be compared directly with a candidate's
  // bytes afterwards. The converter is fixed to 6-byte messages.
  Crc16Coder(Crc16CoderParams{6}).AppendCrc(message);
  CorvalinkEncoderParams encoder_params;
  encoder_params.broadcast_sample_rate = kRate;
  CorvalinkEncoder encoder(std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()),
                           encoder_params);
  std::vector<float> played;
  EXPECT_TRUE(encoder.Encode(*message, &played));
  for (float& sample : played) sample *= scale;
  return played;
}

// A copy taken mid-stream, after queries filled the caches, answers every
// later call bit for bit as the original does, and the two keep their own
// buffers; a copy of a decoder that was only built works as a new one.
TEST(CorvalinkDecoderTest, ACopyAnswersAsTheOriginal) {
  std::vector<uint8_t> token = {2, 7, 1, 8, 2, 8};
  const std::vector<float> played = PlayWithCrc(&token, kPcmScale);
  SimulatedChannelParams channel;
  channel.leading_samples = 30000;
  channel.trailing_samples = 20000;
  channel.snr_db = 0.0;
  const std::vector<float> recording = SimulateChannel(played, channel);
  const size_t half = recording.size() / 2;
  // Feeds the range in steps of 3001 samples and records the detector's answer after each one. The
  // last step is cut at `end`, so a range that is split in two has a short block at the split.
  const auto feed = [&](CorvalinkDecoder* decoder, size_t begin, size_t end,
                        std::vector<bool>* detected) {
    for (size_t at = begin; at < end; at += 3001) {
      decoder->ProcessSamples(std::vector<float>(recording.begin() + at,
                                                 recording.begin() + std::min(end, at + 3001)));
      detected->push_back(decoder->DetectBroadcaster());
    }
  };
  // Compares without tolerance. Bytes are left out of the comparison because the symbols are
  // checked.
  const auto same_answer = [](const CorvalinkDecodeResults& a, const CorvalinkDecodeResults& b) {
    if (a.token_candidates.size() != b.token_candidates.size()) return false;
    for (size_t c = 0; c < a.token_candidates.size(); ++c) {
      if (a.token_candidates[c].symbols != b.token_candidates[c].symbols ||
          a.token_candidates[c].score != b.token_candidates[c].score ||
          a.token_candidates[c].position != b.token_candidates[c].position) {
        return false;
      }
    }
    return a.frame_scores == b.frame_scores && a.scores_table == b.scores_table;
  };

  const std::unique_ptr<CorvalinkDecoder> built = MakeDecoder();
  // Copied before Initialize; `built` itself stays unused until the end of the test.
  CorvalinkDecoder original(*built);
  original.Initialize(kRate, 1);
  std::vector<bool> detected_first;
  feed(&original, 0, half, &detected_first);
  CorvalinkDecodeResults early;
  // Fills the caches before the copy is taken, so the copy has to carry them over correctly.
  original.GetToken(&early);

  CorvalinkDecoder copy(original);
  std::vector<bool> detected_by_original;
  std::vector<bool> detected_by_copy;
  // The original runs through the whole second half before the copy gets any of it; a buffer
  // shared between them would spoil the copy's answers.
  feed(&original, half, recording.size(), &detected_by_original);
  feed(&copy, half, recording.size(), &detected_by_copy);
  EXPECT_EQ(detected_by_copy, detected_by_original);
  CorvalinkDecodeResults from_original;
  CorvalinkDecodeResults from_copy;
  original.GetToken(&from_original);
  copy.GetToken(&from_copy);
  ASSERT_FALSE(from_original.token_candidates.empty());
  EXPECT_EQ(from_original.token_candidates[0].bytes, token);
  EXPECT_TRUE(same_answer(from_copy, from_original));

  // The decoder that was copied before its first Initialize answers as the
  // copy made from it did, given the same blocks.
  built->Initialize(kRate, 1);
  std::vector<bool> detected_by_built;
  feed(built.get(), 0, half, &detected_by_built);
  // Split at `half` like the original's input, so the block edges match. No GetToken comes between
  // the halves here, so the equal answer also shows that the early query changed nothing.
  feed(built.get(), half, recording.size(), &detected_by_built);
  detected_first.insert(detected_first.end(), detected_by_original.begin(),
                        detected_by_original.end());
  EXPECT_EQ(detected_by_built, detected_first);
  CorvalinkDecodeResults from_built;
  built->GetToken(&from_built);
  EXPECT_TRUE(same_answer(from_built, from_original));
}

// Queries keep what earlier queries computed: whatever was asked before, a
// query must give what a fresh decoder fed the same samples gives, while the
// buffer fills, drops old frames and restarts.
TEST(CorvalinkDecoderTest, EarlierQueriesDoNotChangeAnswers) {
  std::vector<uint8_t> token = {3, 1, 4, 1, 5, 9};
  const std::vector<float> played = PlayWithCrc(&token, 3000.0f);
  SimulatedChannelParams channel;
  channel.leading_samples = 20000;
  channel.trailing_samples = 100000;
  // The token was encoded at 44100 Hz but the decoder runs at 48000 Hz; this ratio stretches 32385
  // samples to about 35249, so the token has its proper duration there.
  channel.clock_ratio = 48000.0 / 44100.0;
  channel.channel_gains = {0.8f, 0.5f};
  channel.snr_db = 0.0;
  std::vector<float> recording = SimulateChannel(played, channel);
  channel.seed = 2;
  const std::vector<float> again = SimulateChannel(played, channel);
  recording.insert(recording.end(), again.begin(), again.end());
  // Blocks of uneven size, one of them longer than the whole buffer.
  const std::vector<std::vector<float>> blocks = UnevenStereoBlocks(recording);
  auto queried = MakeDecoder();
  queried->Initialize(48000.0f, 2);
  int heard = 0;
  for (size_t n = 0; n < blocks.size(); ++n) {
    queried->ProcessSamples(blocks[n]);
    CorvalinkDecodeResults answer;
    // Asked after every block, so each answer builds on what the previous queries left behind.
    queried->GetToken(&answer);
    // A fresh decoder has to replay everything up to block n, so the costly comparison is made at
    // n = 3, 7, 11 and so on, and at the last block.
    if (n % 4 != 3 && n + 1 != blocks.size()) continue;
    auto fresh = MakeDecoder();
    fresh->Initialize(48000.0f, 2);
    for (size_t m = 0; m <= n; ++m) fresh->ProcessSamples(blocks[m]);
    CorvalinkDecodeResults expected;
    fresh->GetToken(&expected);
    ASSERT_EQ(answer.token_candidates.size(), expected.token_candidates.size()) << n;
    for (size_t c = 0; c < answer.token_candidates.size(); ++c) {
      EXPECT_EQ(answer.token_candidates[c].symbols, expected.token_candidates[c].symbols) << n;
      EXPECT_EQ(answer.token_candidates[c].score, expected.token_candidates[c].score) << n;
      EXPECT_EQ(answer.token_candidates[c].position, expected.token_candidates[c].position) << n;
    }
    EXPECT_EQ(answer.frame_scores, expected.frame_scores) << n;
    if (!answer.token_candidates.empty() && answer.token_candidates[0].bytes == token) ++heard;
  }
  // Without this the test could pass by comparing empty answers; at least one compared answer must
  // hold the real token.
  EXPECT_GT(heard, 0);
}

TEST(CorvalinkDecoderTest, NoiseAndForeignCodesPassNoCrc) {
  // Pure noise.
  auto decoder = MakeDecoder();
  decoder->Initialize(kRate, 1);
  // Two seconds are 88200 samples, below the good block size of 99915, so the noise can go in as
  // one block.
  decoder->ProcessSamples(WhiteNoise(2 * 44100, 3000.0f, 21));
  CorvalinkDecodeResults results;
  decoder->GetToken(&results);
  // Candidates may well exist in noise. What counts is that none of them has a valid CRC, which is
  // how a caller tells a token from a chance match.
  EXPECT_FALSE(AnyPassesCrc(results.token_candidates, 6));
  EXPECT_FALSE(decoder->DetectBroadcaster());

  // A clean token spread with another code.
  SymbolWaveCoderParams foreign;
  // Only the encoder receives this code; EncodeAndDecode builds the decoder with the default one.
  // With no noise level set here, a rejection has to come from the code mismatch.
  GenerateCodeSignal(7, 1, &foreign.code_signal);
  SimulatedChannelParams clean;
  const RoundTrip trip =
      EncodeAndDecode({1, 2, 3, 4, 5, 6}, false, clean, foreign);
  EXPECT_FALSE(AnyPassesCrc(trip.candidates, 6));
  EXPECT_FALSE(trip.detected);
}

}  // namespace
}  // namespace audio_corvalink
