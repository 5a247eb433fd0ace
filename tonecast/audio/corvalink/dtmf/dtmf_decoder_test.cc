/*
 * Encodes a fixed token with the encoder, plays it through a simulated channel and checks that the
 * decoder gives back the same bytes at several rates, channel counts and noise levels. Other tests
 * compare two decoders bit for bit after different call histories, or check sizes, dropped input,
 * refused calls and fatal parameters. A decoder is used in a set order: Init, then ProcessSamples
 * with whole interleaved frames, then GetToken, which leaves the buffer as it was. Init clears
 * what was buffered, so a test can call it again to start a new recording.
 */
#include "audio/corvalink/dtmf/dtmf_decoder.h"

#include <algorithm>
#include <string>
#include <vector>

#include "audio/corvalink/dtmf/dtmf_encoder.h"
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
using ::testing::ElementsAreArray;

// Five bytes, because the default bytes_in_token is 5 and Encode expects a token of just that
// length.
const std::vector<uint8_t> kToken = {0x3c, 0xa5, 0x01, 0xfe, 0x77};

// Raises the peak from the default 1.0 to 8000, about a quarter of the 16-bit range (8000 / 32768
// = 0.24). Tests also pass decoder parameters here; the copy into `loud` keeps their encoder part,
// so both ends agree on tones, symbols and checksum.
std::vector<float> EncodeToken(const DtmfEncoderParams& params, const std::vector<uint8_t>& token) {
  DtmfEncoderParams loud = params;
  loud.max_amplitude = 8000.0f;
  std::vector<float> samples;
  DtmfEncoder(loud).Encode(token, &samples);
  return samples;
}

// Feeds the recording in blocks of `block` frames and asks for tokens.
DtmfDecodeResults Decode(DtmfDecoder* decoder, const std::vector<float>& recording, int channels,
                         int block = 4096) {
  // The step is a multiple of `channels`, so blocks start on a frame boundary; ProcessSamples is
  // fatal on a split frame. With 2 channels and a block of 3000, each step covers 6000 values. The
  // recording itself must hold whole frames for the last, shorter block to be valid.
  for (size_t begin = 0; begin < recording.size(); begin += static_cast<size_t>(block) * channels) {
    const size_t end = std::min(recording.size(), begin + static_cast<size_t>(block) * channels);
    decoder->ProcessSamples(std::vector<float>(recording.begin() + begin, recording.begin() + end));
  }
  // The query comes once, after the last block, so a token that has already left the buffer by
  // then is not found.
  return decoder->GetToken();
}

// Same candidates (symbols, scores, bytes) and the same scores table, bit for bit.
void ExpectSameAnswer(const DtmfDecodeResults& answer, const DtmfDecodeResults& expected,
                      size_t context) {
  // Guards the indexing below. A failed ASSERT returns from this helper but not from the test that
  // called it, so the caller goes on.
  ASSERT_EQ(answer.token_candidates.size(), expected.token_candidates.size()) << context;
  for (size_t c = 0; c < answer.token_candidates.size(); ++c) {
    EXPECT_EQ(answer.token_candidates[c].symbols, expected.token_candidates[c].symbols) << context;
    // Exact equality rather than a tolerance: the tests that use this claim identical arithmetic,
    // not merely close scores.
    EXPECT_EQ(answer.token_candidates[c].score, expected.token_candidates[c].score) << context;
    EXPECT_EQ(answer.token_candidates[c].bytes, expected.token_candidates[c].bytes) << context;
  }
  EXPECT_TRUE(answer.scores_table == expected.scores_table) << context;
}

// The text must lie within one log entry; a match is not sought across two entries.
bool LogContains(const velmora_testing::ScopedLogCapture& capture, const std::string& text) {
  for (const auto& entry : capture.entries()) {
    if (entry.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// The sizes follow from the default parameters. A window of 0.05 s at 44100 Hz is 2205 samples, or
// 137.8 after decimation by 16; that rounds to 138, and 138 * 16 = 2208. Ten tones taken two at a
// time give 45 symbols. One is the spacer, so 44 carry data, and 40 bits need 8 of them (44^7 is
// below 2^40, 44^8 above it). With the spacer the period is 9.
TEST(DtmfDecoderTest, DefaultGeometry) {
  DtmfDecoder decoder{DtmfDecoderParams()};
  EXPECT_EQ(decoder.frame_size(), 2208);
  EXPECT_EQ(decoder.decimated_frame_size(), 138);
  EXPECT_NEAR(decoder.bandwidth(), 19.18f, 0.01f);
  EXPECT_EQ(decoder.token_selector().symbol_period(), 9);
  EXPECT_EQ(decoder.token_selector().params().alphabet_size, 45);
  EXPECT_EQ(decoder.token_selector().params().max_candidates_to_return, 2);
  EXPECT_FLOAT_EQ(decoder.token_selector().params().token_threshold_factor, 0.2f);
  // A token block is 9 * 2208 = 19872 samples and the buffer holds 3 s, 3 * 44100 = 132300. The
  // largest safe input leaves room for one whole token block.
  EXPECT_TRUE(decoder.Init(44100.0f, 1));
  EXPECT_EQ(decoder.token_block_size(), 19872);
  EXPECT_EQ(decoder.max_buffer_size(), 132300);
  EXPECT_EQ(decoder.GetMaxSafeInputSize(), 132300 - 19872);
  decoder.Init(48000.0f, 2);
  // At 48000 Hz the token block scales to 19872 * 48000 / 44100 = 21629 frames and the buffer to
  // 144000. The result counts interleaved values, hence the factor of 2 for stereo.
  EXPECT_EQ(decoder.GetMaxSafeInputSize(), 2 * (144000 - 21629));
}

TEST(DtmfDecoderTest, RoundTripThroughSimulatedChannels) {
  struct Case {
    float rate;
    std::vector<float> gains;
    int leading;
    double snr_db;
    bool checksum;
  };
  // The infinite ratio in the first case (1.0 / 0.0) asks for no noise. The leading lengths are
  // not multiples of the 2208-sample frame (5000 is 2 * 2208 + 584), so at 44100 Hz the decoder
  // has to find the frame alignment itself.
  const Case cases[] = {
      {44100.0f, {1.0f}, 5000, 1.0 / 0.0, false},
      {44100.0f, {0.05f}, 12345, 10.0, false},
      {48000.0f, {0.5f, 0.3f}, 7777, 15.0, false},
      {44100.0f, {0.8f}, 3001, 10.0, true},
      {16000.0f, {1.0f}, 2000, 20.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, leading " << c.leading << ", checksum "
                                    << c.checksum);
    DtmfDecoderParams params;
    params.add_checksum_symbol = c.checksum;
    std::vector<float> played = EncodeToken(params, kToken);
    // Two periods back to back, as a broadcaster repeats its token.
    played.insert(played.end(), played.begin(), played.end());
    SimulatedChannelParams channel;
    channel.leading_samples = c.leading;
    channel.trailing_samples = 3000;
    channel.channel_gains = c.gains;
    channel.snr_db = c.snr_db;
    // The encoder works at 44100 Hz, so the ratio converts its output to the recording rate: 48000
    // / 44100 is about 1.088 recorded samples per played one.
    channel.clock_ratio = c.rate / 44100.0;
    const std::vector<float> recording = SimulateChannel(played, channel);

    DtmfDecoder decoder(params);
    decoder.Init(c.rate, static_cast<int>(c.gains.size()));
    const DtmfDecodeResults results =
        Decode(&decoder, recording, static_cast<int>(c.gains.size()));
    // Must be an ASSERT, since the next check indexes the first candidate.
    ASSERT_FALSE(results.token_candidates.empty());
    EXPECT_THAT(results.token_candidates[0].bytes, ElementsAreArray(kToken));
    EXPECT_EQ(results.scores_table.rows(), 45);
    // One column per frame of the token period: the spacer and 8 data symbols make 9, and a
    // checksum symbol makes 10.
    EXPECT_EQ(results.scores_table.cols(), c.checksum ? 10 : 9);

    // Queries do not consume: a second one answers the same.
    const DtmfDecodeResults again = decoder.GetToken();
    ASSERT_FALSE(again.token_candidates.empty());
    EXPECT_EQ(again.token_candidates[0].bytes, results.token_candidates[0].bytes);
  }
}

// Queries reuse what earlier queries computed: whatever was asked before,
// a query must give what a fresh decoder fed the same samples gives, while
// the buffer fills, drops old values and restarts.
TEST(DtmfDecoderTest, EarlierQueriesDoNotChangeAnswers) {
  const std::vector<float> token = EncodeToken(DtmfEncoderParams(), kToken);
  SimulatedChannelParams channel;
  channel.leading_samples = 30000;
  // The trailing part alone is longer than the 144000 frames that the buffer holds at 48000 Hz, so
  // the first token has to be dropped before the second one arrives.
  channel.trailing_samples = 150000;
  channel.clock_ratio = 48000.0 / 44100.0;
  channel.channel_gains = {0.8f, 0.5f};
  channel.snr_db = 3.0;
  std::vector<float> recording = SimulateChannel(token, channel);
  const std::vector<float> again = SimulateChannel(token, channel);
  recording.insert(recording.end(), again.begin(), again.end());
  // Blocks of uneven size, one of them longer than the whole buffer.
  const std::vector<std::vector<float>> blocks = UnevenStereoBlocks(recording);
  DtmfDecoder queried{DtmfDecoderParams()};
  queried.Init(48000.0f, 2);
  int heard = 0;
  for (size_t n = 0; n < blocks.size(); ++n) {
    queried.ProcessSamples(blocks[n]);
    const DtmfDecodeResults answer = queried.GetToken();
    // `queried` is asked after every block, since the earlier queries are what is under test. The
    // comparison runs after blocks 4, 9, 14 and so on, and after the last, because a fresh decoder
    // must hear blocks 0 to n again each time.
    if (n % 5 != 4 && n + 1 != blocks.size()) continue;
    DtmfDecoder fresh{DtmfDecoderParams()};
    fresh.Init(48000.0f, 2);
    for (size_t m = 0; m <= n; ++m) fresh.ProcessSamples(blocks[m]);
    const DtmfDecodeResults expected = fresh.GetToken();
    ExpectSameAnswer(answer, expected, n);
    if (!answer.token_candidates.empty() && answer.token_candidates[0].bytes == kToken) ++heard;
  }
  // Two empty answers would also compare equal, so at least one compared answer has to contain the
  // real token.
  EXPECT_GT(heard, 0);
}

// Init at the rate before keeps the resampler's filters and only clears its
// state: the decoder then answers bit for bit as one whose resampler was
// built again (an Init at another rate in between forces that), both having
// heard the same samples before.
TEST(DtmfDecoderTest, InitAtTheSameRateAnswersAsARebuiltResampler) {
  SimulatedChannelParams channel;
  channel.leading_samples = 3000;
  channel.trailing_samples = 2000;
  channel.clock_ratio = 48000.0 / 44100.0;
  channel.channel_gains = {0.8f, 0.5f};
  channel.snr_db = 10.0;
  const std::vector<float> recording = SimulateChannel(EncodeToken(DtmfEncoderParams(), kToken),
                                                       channel);
  DtmfDecoder kept{DtmfDecoderParams()};
  DtmfDecoder rebuilt{DtmfDecoderParams()};
  // Both decoders hear the same samples first. Init does not reset the phases of the tone filters'
  // oscillators, so different histories could change the low bits of the scores and break the
  // exact comparison.
  for (DtmfDecoder* decoder : {&kept, &rebuilt}) {
    decoder->Init(48000.0f, 2);
    Decode(decoder, recording, 2, 3000);
  }
  kept.Init(48000.0f, 2);
  rebuilt.Init(16000.0f, 2);
  rebuilt.Init(48000.0f, 2);
  // The block size is the same for both decoders, so the resampler's state is the one thing that
  // may differ between them.
  const DtmfDecodeResults answer = Decode(&kept, recording, 2, 3000);
  const DtmfDecodeResults expected = Decode(&rebuilt, recording, 2, 3000);
  // Without this, two decoders that both found nothing would pass the comparison.
  ASSERT_FALSE(expected.token_candidates.empty());
  EXPECT_THAT(expected.token_candidates[0].bytes, ElementsAreArray(kToken));
  ExpectSameAnswer(answer, expected, 0);
}

// A copy taken mid-stream (or assigned over another decoder) answers every
// later call bit for bit as the original does; the originals keep their own
// buffers and tone filter phases.
TEST(DtmfDecoderTest, ACopyAnswersAsTheOriginal) {
  SimulatedChannelParams channel;
  channel.leading_samples = 6000;
  channel.trailing_samples = 3000;
  channel.clock_ratio = 16000.0 / 44100.0;
  channel.snr_db = 20.0;
  const std::vector<float> recording = SimulateChannel(EncodeToken(DtmfEncoderParams(), kToken),
                                                       channel);
  // The recording is mono, so a cut at any index falls on a frame boundary.
  const size_t half = recording.size() / 2;
  const std::vector<float> first(recording.begin(), recording.begin() + half);
  const std::vector<float> second(recording.begin() + half, recording.end());
  DtmfDecoder original{DtmfDecoderParams()};
  original.Init(16000.0f, 1);
  Decode(&original, first, 1, 2500);
  DtmfDecoder copy(original);
  DtmfDecoderParams other_params;
  other_params.add_checksum_symbol = true;
  // The target of the assignment differs in checksum setting, rate and channel count, so a member
  // that the assignment failed to replace would show up in the answers.
  DtmfDecoder assigned(other_params);
  assigned.Init(48000.0f, 2);
  // Heard as whole stereo frames, so it holds other sizes and phases.
  Decode(&assigned, std::vector<float>(recording.begin(), recording.begin() + half / 2 * 2), 2,
         999);
  // Both copies must be taken before the original hears the second half, or they would start from
  // a later state than the one it continued from.
  assigned = original;
  // The original goes first. If a copy shared its buffers or phases, it would then hear the second
  // half on top of the original's and answer differently.
  const DtmfDecodeResults expected = Decode(&original, second, 1, 2500);
  ASSERT_FALSE(expected.token_candidates.empty());
  for (DtmfDecoder* decoder : {&copy, &assigned}) {
    const DtmfDecodeResults answer = Decode(decoder, second, 1, 2500);
    ExpectSameAnswer(answer, expected, decoder == &copy ? 0 : 1);
  }
}

// Both recordings are longer than one token block of 19872 samples and shorter than the buffer of
// 132300, so the query has a full token's worth of input to judge and nothing is dropped. The Init
// in between removes the silence before the noise is heard.
TEST(DtmfDecoderTest, NoiseAndSilenceGiveNoToken) {
  DtmfDecoder decoder{DtmfDecoderParams()};
  decoder.Init(44100.0f, 1);
  EXPECT_TRUE(decoder.GetToken().token_candidates.empty());  // Nothing buffered.
  EXPECT_TRUE(Decode(&decoder, std::vector<float>(60000, 0.0f), 1).token_candidates.empty());
  decoder.Init(44100.0f, 1);
  EXPECT_TRUE(Decode(&decoder, WhiteNoise(88200, 3000.0f, 3), 1).token_candidates.empty());
}

TEST(DtmfDecoderTest, WipeForgetsTheToken) {
  DtmfDecoder decoder{DtmfDecoderParams()};
  SimulatedChannelParams channel;
  channel.leading_samples = 4000;
  channel.trailing_samples = 2000;
  std::vector<float> played = EncodeToken(DtmfDecoderParams(), kToken);
  played.insert(played.end(), played.begin(), played.end());
  const std::vector<float> recording = SimulateChannel(played, channel);
  decoder.Init(44100.0f, 1);
  // Shows that the token was decodable, so the empty answer after the wipe is due to the wipe.
  ASSERT_FALSE(Decode(&decoder, recording, 1).token_candidates.empty());
  decoder.WipeInternalData();
  EXPECT_EQ(decoder.tone_strength_buffer_size(), 0);
  EXPECT_TRUE(decoder.GetToken().token_candidates.empty());
  // The stream works again after the wipe.
  EXPECT_THAT(Decode(&decoder, recording, 1).token_candidates.at(0).bytes,
              ElementsAreArray(kToken));
}

// Covers the two limits on one ProcessSamples call at 44100 Hz: the whole buffer of 132300
// samples, and the good block size of 132300 - 19872 = 112428, above which buffered frames have to
// make way.
TEST(DtmfDecoderTest, BufferBudget) {
  DtmfDecoderParams params;
  DtmfDecoder decoder(params);
  decoder.Init(44100.0f, 1);
  std::vector<float> played = EncodeToken(params, kToken);
  played.insert(played.end(), played.begin(), played.end());
  SimulatedChannelParams channel;
  channel.leading_samples = 0;
  channel.trailing_samples = 1000;
  const std::vector<float> token = SimulateChannel(played, channel);

  // More than the whole buffer: the oldest part is skipped, the token at
  // the end still decodes.
  {
    // The silence alone is over the limit of 132300, so what is skipped comes from the zeros and
    // the token at the end survives.
    std::vector<float> long_input(140000, 0.0f);
    long_input.insert(long_input.end(), token.begin(), token.end());
    velmora_testing::ScopedLogCapture capture;
    decoder.ProcessSamples(long_input);
    EXPECT_TRUE(LogContains(capture, "exceeds maximum buffer size 132300"));
    // The buffer holds decimated values, one for 16 input samples: 132300 / 16 is 8268, plus one
    // for rounding.
    EXPECT_LE(decoder.tone_strength_buffer_size(), 132300 / 16 + 1);
    // at(0) throws on an empty list, which fails the test instead of reading past the end.
    EXPECT_THAT(decoder.GetToken().token_candidates.at(0).bytes, ElementsAreArray(kToken));
  }
  // Between the good block and the whole buffer: whole frames are dropped.
  {
    decoder.Init(44100.0f, 1);
    decoder.ProcessSamples(std::vector<float>(50000, 0.0f));
    const int before = decoder.tone_strength_buffer_size();
    EXPECT_EQ(before, 50000 / 16);
    // Capturing starts after the first block, so the message found below comes from the second.
    velmora_testing::ScopedLogCapture capture;
    // 120000 lies between 112428 and 132300, so the block itself is kept whole and room is made by
    // dropping older values.
    decoder.ProcessSamples(std::vector<float>(120000, 0.0f));
    EXPECT_TRUE(LogContains(capture, "exceeds maximum good block size 112428"));
    // The two blocks bring 3125 + 7500 = 10625 decimated values, more than fit; what is missing
    // from the buffer was dropped. It has to be a multiple of 138, the decimated frame, so that
    // the remaining values keep their frame alignment.
    const int dropped = before + 120000 / 16 - decoder.tone_strength_buffer_size();
    EXPECT_GT(dropped, 0);
    EXPECT_EQ(dropped % 138, 0);
  }
}

// Calls made too early are logged and otherwise ignored, not fatal: the query returns no
// candidates and the buffer stays empty.
TEST(DtmfDecoderTest, CallsBeforeInitAreRefused) {
  DtmfDecoder decoder{DtmfDecoderParams()};
  velmora_testing::ScopedLogCapture capture;
  decoder.ProcessSamples({1.0f, 2.0f});
  EXPECT_TRUE(decoder.GetToken().token_candidates.empty());
  decoder.WipeInternalData();
  EXPECT_TRUE(LogContains(capture, "dtmf_decoder.cc:178 ProcessSamples() called before call to Init()."));
  EXPECT_TRUE(LogContains(capture, "dtmf_decoder.cc:431 GetToken() called before call to Init()."));
  EXPECT_EQ(decoder.tone_strength_buffer_size(), 0);
}

TEST(DtmfDecoderDeathTest, RefusesBadInputAndConfiguration) {
  DtmfDecoder decoder{DtmfDecoderParams()};
  decoder.Init(44100.0f, 2);
  // Three values cannot be split over two channels. EXPECT_DEATH runs the call in a child process,
  // so this decoder remains usable for the checks that follow. The expected text is a regular
  // expression, which is why the parentheses are escaped.
  EXPECT_DEATH(decoder.ProcessSamples({1.0f, 2.0f, 3.0f}),
               "received_samples.size\\(\\) % num_channels_ == 0");
  EXPECT_DEATH(decoder.Init(0.0f, 1), "received_sample_rate > 0.0");
  EXPECT_DEATH(decoder.Init(44100.0f, 0), "num_channels >= 1");

  struct Case {
    void (*edit)(DtmfDecoderParams*);
    const char* message;
  };
  // Each case spoils one field, so the check named is the one that fires. At 4000 Hz the limit is
  // 2000 Hz, while the upper default tones reach about 2489 Hz; the frame size is still positive
  // there, so the tone check is reached.
  const Case cases[] = {
      {[](DtmfDecoderParams* p) { p->max_meters_per_second = -1.0f; },
       "params.max_meters_per_second >= 0.0"},
      {[](DtmfDecoderParams* p) { p->max_buffer_duration_in_seconds = 0.0f; },
       "params.max_buffer_duration_in_seconds > 0.0"},
      {[](DtmfDecoderParams* p) { p->tone_normalization_params.division_floor = -1.0f; },
       "params.tone_normalization_params.division_floor >= 0.0"},
      {[](DtmfDecoderParams* p) { p->noise_estimate_filter_order = 0; },
       "params.noise_estimate_filter_order > 0"},
      {[](DtmfDecoderParams* p) { p->noise_estimate_filter_stddev = 0.0f; },
       "params.noise_estimate_filter_stddev > 0.0"},
      {[](DtmfDecoderParams* p) { p->acquisition_threshold = -1.0f; },
       "params.acquisition_threshold >= 0.0"},
      {[](DtmfDecoderParams* p) { p->sample_rate = 4000.0f; }, "frequency < nyquist_frequency"},
  };
  for (const Case& c : cases) {
    // New defaults for each case, so edits do not add up.
    DtmfDecoderParams params;
    c.edit(&params);
    EXPECT_DEATH(DtmfDecoder{params}, c.message) << c.message;
  }
}

}  // namespace
}  // namespace audio_corvalink
