/*
 * Runs the encoder and decoder fronts against real backends: a message is encoded, surrounded with
 * silence, fed to a decoder in blocks and compared with the tokens that come back. Small helpers
 * build the spread-spectrum pair and the recording, so most tests differ only in the split they
 * ask for. The others check that bad splits are logged without touching the caller's samples, that
 * raw samples are dropped by a backend of another kind, and that null arguments are fatal.
 */
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/corvalink_encoder.h"
#include "audio/corvalink/crc16_coder.h"
#include "audio/corvalink/dtmf/dtmf_decoder.h"
#include "audio/corvalink/dtmf/dtmf_encoder.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "social/tandemry/audio/audio_modem_decoder.h"
#include "social/tandemry/audio/audio_modem_encoder.h"
#include "social/tandemry/audio/flarewave_decoder.h"
#include "velmora/testing/log_capture.h"

namespace {

using audio_corvalink::CorvalinkDecoder;
using audio_corvalink::CorvalinkDecoderParams;
using audio_corvalink::CorvalinkEncoder;
using audio_corvalink::CorvalinkEncoderParams;
using audio_corvalink::SymbolWaveCoder;
using audio_corvalink::SymbolWaveCoderParams;
using ::testing::ElementsAreArray;

constexpr float kRate = 44100.0f;
// Six bytes, which with a 2-byte CRC fill the 8-byte spread-spectrum token.
const std::vector<uint8_t> kMessage = {0xde, 0xad, 0x01, 0x02, 0x7f, 0x80};

// The encoder's sample rate is set to kRate, the same rate DsssDecoder initializes with; the two
// must agree for a round trip.
std::unique_ptr<AudioModemEncoder> DsssEncoder() {
  CorvalinkEncoderParams params;
  params.broadcast_sample_rate = kRate;
  return std::make_unique<AudioModemEncoder>(std::make_unique<CorvalinkEncoder>(
      std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), params));
}

std::unique_ptr<AudioModemDecoder> DsssDecoder() {
  auto decoder = std::make_unique<AudioModemDecoder>(std::make_unique<CorvalinkDecoder>(
      std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), CorvalinkDecoderParams()));
  // The decoder has to know the rate and channel count before it gets samples; one channel means
  // the recording is not interleaved.
  decoder->Initialize(kRate, 1);
  return decoder;
}

// Encoded audio in 16-bit units with silence around it.
std::vector<float> Recording(const std::vector<float>& played) {
  std::vector<float> recording(7000, 0.0f);
  // The encoder's output is scaled up because ProcessSamples takes 16-bit units: 0.5 becomes
  // 16383.5, and full scale stays within range.
  for (const float x : played) recording.push_back(x * 32767.0f);
  recording.insert(recording.end(), 9000, 0.0f);
  return recording;
}

// True when the decoder heard a broadcaster after some block.
bool Feed(AudioModemDecoder* decoder, const std::vector<float>& recording) {
  bool heard = false;
  for (size_t begin = 0; begin < recording.size(); begin += 4096) {
    // The last block is cut to what is left, so no block reads past the recording.
    const size_t end = std::min(recording.size(), begin + 4096);
    decoder->ProcessSamples(std::vector<float>(recording.begin() + begin, recording.begin() + end));
    // The call stands left of the || so that it runs after each block, even once heard is true.
    heard = decoder->DetectBroadcaster() || heard;
  }
  return heard;
}

// A spread-spectrum front that has heard kMessage with its CRC.
std::unique_ptr<AudioModemDecoder> HeardDecoder() {
  // Each call builds a new encoder and decoder, so tests share no decoder state. The expectation
  // inside marks the test failed if nothing was heard, but still returns the decoder.
  std::vector<float> played;
  DsssEncoder()->Encode(kMessage, &played, 2);
  auto decoder = DsssDecoder();
  EXPECT_TRUE(Feed(decoder.get(), Recording(played)));
  return decoder;
}

// Searches by substring, so the expected text may be just part of an entry.
bool Logged(const velmora_testing::ScopedLogCapture& capture, const std::string& text) {
  for (const auto& entry : capture.entries()) {
    if (entry.text.find(text) != std::string::npos) return true;
  }
  return false;
}

// One decoder is queried with two splits of the same token: 6 + 2 returns the bare message, 8 + 0
// the message followed by its CRC.
TEST(AudioModemFrontTest, TokensRoundTripWithAndWithoutCrcStripping) {
  auto encoder = DsssEncoder();
  EXPECT_EQ(encoder->token_bytes(), 8);
  EXPECT_EQ(encoder->GetSampleRate(), kRate);
  std::vector<float> played;
  encoder->Encode(kMessage, &played, 2);
  ASSERT_FALSE(played.empty());
  std::vector<float> transition;
  encoder->MakeStartTransition(played, &transition);
  // 44100 Hz times 0.005 s is 220.5 samples, expected here as 221.
  EXPECT_EQ(transition.size(), 221u);  // 5 ms.

  auto decoder = DsssDecoder();
  EXPECT_EQ(decoder->kind(), AudioModemDecoder::kDsss);
  EXPECT_EQ(decoder->token_bytes(), 8);
  EXPECT_TRUE(Feed(decoder.get(), Recording(played)));

  DecodeResults results;
  ASSERT_TRUE(decoder->GetTokens(&results, 6, 2));
  ASSERT_FALSE(results.tokens.empty());
  EXPECT_THAT(results.tokens[0].bytes, ElementsAreArray(kMessage));

  // The second query works without feeding the audio again, so the first one must not use up the
  // token.
  ASSERT_TRUE(decoder->GetTokens(&results, 8, 0));
  std::vector<uint8_t> token = kMessage;
  // Builds the expected full token with the same CRC coder the encoder front uses.
  audio_corvalink::Crc16Coder(audio_corvalink::Crc16CoderParams{6}).AppendCrc(&token);
  EXPECT_THAT(results.tokens[0].bytes, ElementsAreArray(token));
}

TEST(AudioModemFrontTest, ATokenWithABadCrcIsKeptOnlyWithoutChecking) {
  auto encoder = DsssEncoder();
  std::vector<uint8_t> token = kMessage;
  token.push_back(0x00);
  token.push_back(0x00);  // Not the CRC of the message.
  std::vector<float> played;
  // All eight bytes go in as message with a CRC count of 0, so the encoder adds no checksum and
  // the wrong one reaches the decoder.
  encoder->Encode(token, &played, 0);
  auto decoder = DsssDecoder();
  Feed(decoder.get(), Recording(played));

  DecodeResults results;
  // A leftover token that the failing query below has to remove.
  results.tokens.push_back(DecodedToken{{1, 2, 3}});
  EXPECT_FALSE(decoder->GetTokens(&results, 6, 2));
  EXPECT_TRUE(results.tokens.empty());  // A query past the split checks empties the list.
  // With no CRC to check, the same audio yields the token, which shows that the refusal came from
  // the checksum and not from a failed decode.
  ASSERT_TRUE(decoder->GetTokens(&results, 8, 0));
  EXPECT_THAT(results.tokens[0].bytes, ElementsAreArray(token));
}

TEST(AudioModemFrontTest, BadSplitsAreLoggedAndRefused) {
  struct Case {
    int message_bytes;
    int crc_bytes;
    const char* log;
  };
  // Against 8-byte tokens, 6 + 1 fails the sum. The other three add up to 8, so each gets past the
  // sum check and must be caught by a later one.
  const Case cases[] = {
      {6, 1, "num_message_bytes and num_crc_check_bytes do not add to correct value"},
      {7, 1, "Unsupported value for num_crc_check_bytes"},
      {0, 8, "num_message_bytes must be positive"},
      {9, -1, "num_crc_check_bytes must be non-negative"},
  };
  // The decoder has a token to offer, so every refusal comes from the split.
  auto decoder = HeardDecoder();
  auto encoder = DsssEncoder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    velmora_testing::ScopedLogCapture capture;
    DecodeResults results;
    // A marker token: whether it survives tells at which point GetTokens gave up.
    results.tokens.push_back(DecodedToken{{9}});
    EXPECT_FALSE(decoder->GetTokens(&results, c.message_bytes, c.crc_bytes));
    EXPECT_TRUE(Logged(capture, c.log));
    // The three split checks come before the list is emptied.
    const bool passes_split = c.message_bytes + c.crc_bytes == 8 && c.message_bytes >= 1 &&
                              c.crc_bytes >= 0;
    // Only 7 + 1 passes the three checks and empties the list; the other cases leave the marker,
    // so one token remains.
    EXPECT_EQ(results.tokens.size(), passes_split ? 0u : 1u);

    // Two marker samples show that a refused Encode neither clears nor extends the output.
    std::vector<float> samples = {1.0f, 2.0f};
    // The same splits go to the encoder, where the message count becomes the vector's length. The
    // guard keeps a negative count from turning into a huge size.
    encoder->Encode(std::vector<uint8_t>(c.message_bytes > 0 ? c.message_bytes : 0, 7), &samples,
                    c.crc_bytes);
    EXPECT_THAT(samples, ElementsAreArray({1.0f, 2.0f}));
  }
  // Splits whose sum leaves the int range never add up to the token.
  const Case huge[] = {
      {INT_MAX, 2, "num_message_bytes and num_crc_check_bytes do not add to correct value"},
      {INT_MIN, INT_MIN + 8,
       "num_message_bytes and num_crc_check_bytes do not add to correct value"},
      {8, INT_MAX, "num_message_bytes and num_crc_check_bytes do not add to correct value"},
  };
  // The second case matters most: in 32 bits, INT_MIN + INT_MIN + 8 would wrap around to exactly 8
  // and pass as a valid split.
  for (const Case& c : huge) {
    SCOPED_TRACE(c.message_bytes);
    velmora_testing::ScopedLogCapture capture;
    DecodeResults results;
    EXPECT_FALSE(decoder->GetTokens(&results, c.message_bytes, c.crc_bytes));
    EXPECT_TRUE(Logged(capture, c.log));
  }
  // The encoder takes its message length from a vector, so only the CRC count can be extreme here.
  for (const int crc_bytes : {INT_MAX, INT_MIN}) {
    velmora_testing::ScopedLogCapture capture;
    std::vector<float> samples;
    encoder->Encode(std::vector<uint8_t>(8, 7), &samples, crc_bytes);
    EXPECT_TRUE(samples.empty());
    EXPECT_TRUE(
        Logged(capture, "token_bytes.size() and num_crc_check_bytes do not add to correct value"));
  }
  velmora_testing::ScopedLogCapture capture;
  std::vector<float> samples;
  // Seven bytes plus two make nine, one more than the token holds.
  encoder->Encode(std::vector<uint8_t>(7, 0), &samples, 2);
  EXPECT_TRUE(samples.empty());
  EXPECT_TRUE(Logged(capture, "token_bytes.size() and num_crc_check_bytes do not add to correct value"));
}

// Plays a recording of the kind other tests decode, but through the raw entry point, which a
// spread-spectrum decoder ignores. No token and no broadcaster afterwards show that nothing was
// passed on.
TEST(AudioModemFrontTest, RawSamplesReachOnlyAFlarewaveBackend) {
  auto encoder = DsssEncoder();
  std::vector<float> played;
  encoder->Encode(kMessage, &played, 2);
  const std::vector<float> recording = Recording(played);
  std::vector<int16_t> raw(recording.begin(), recording.end());
  auto decoder = DsssDecoder();
  decoder->ProcessSamplesWithFlarewave(raw.data(), static_cast<int>(raw.size()));
  DecodeResults results;
  EXPECT_FALSE(decoder->GetTokens(&results, 6, 2));
  EXPECT_FALSE(decoder->DetectBroadcaster());
}

TEST(AudioModemFrontTest, MultiToneFrontsFrameTokensToo) {
  audio_corvalink::DtmfEncoderParams params;
  // Audio at this amplitude is fed to the decoder as it is, without the scaling by 32767 that
  // Recording applies.
  params.max_amplitude = 8000.0f;
  auto encoder = std::make_unique<AudioModemEncoder>(
      std::make_unique<audio_corvalink::DtmfEncoder>(params));
  EXPECT_EQ(encoder->kind(), AudioModemEncoder::kDtmf);
  // Three message bytes and a 2-byte CRC make up this token.
  EXPECT_EQ(encoder->token_bytes(), 5);
  EXPECT_EQ(encoder->GetSampleRate(), 44100.0f);
  const std::vector<uint8_t> message = {0x3c, 0xa5, 0x01};
  std::vector<float> played;
  encoder->Encode(message, &played, 2);
  ASSERT_FALSE(played.empty());
  // Starts non-empty, so the check below proves the vector was cleared and not merely left alone.
  std::vector<float> transition = {1.0f};
  encoder->MakeStartTransition(played, &transition);
  EXPECT_TRUE(transition.empty());

  audio_corvalink::DtmfDecoderParams decoder_params;
  auto decoder = std::make_unique<AudioModemDecoder>(
      std::make_unique<audio_corvalink::DtmfDecoder>(decoder_params));
  decoder->Initialize(44100.0f, 1);
  EXPECT_EQ(decoder->kind(), AudioModemDecoder::kDtmf);
  std::vector<float> twice = played;
  twice.insert(twice.end(), played.begin(), played.end());
  std::vector<float> recording(5000, 0.0f);
  recording.insert(recording.end(), twice.begin(), twice.end());
  recording.insert(recording.end(), 3000, 0.0f);
  Feed(decoder.get(), recording);
  // This kind answers false by design of the front, even though the token is found just below.
  EXPECT_FALSE(decoder->DetectBroadcaster());
  DecodeResults results;
  ASSERT_TRUE(decoder->GetTokens(&results, 3, 2));
  EXPECT_THAT(results.tokens[0].bytes, ElementsAreArray(message));
  EXPECT_EQ(decoder->GetMaxSafeInputSize(), 132300 - 19872);
}

TEST(AudioModemFrontDeathTest, RefusesMissingBackendsAndResults) {
  // The quoted name in each message is the constructor's parameter, so renaming a parameter breaks
  // the matching expectation.
  EXPECT_DEATH(AudioModemDecoder(std::unique_ptr<CorvalinkDecoder>()),
               "Check failed: 'dsss_decoder' Must be non-null");
  EXPECT_DEATH(AudioModemDecoder(std::unique_ptr<FlarewaveDecoder>()),
               "Check failed: 'flarewave_decoder' Must be non-null");
  EXPECT_DEATH(AudioModemDecoder(std::unique_ptr<audio_corvalink::DtmfDecoder>()),
               "Check failed: 'dtmf_decoder' Must be non-null");
  EXPECT_DEATH(AudioModemEncoder(std::unique_ptr<CorvalinkEncoder>()),
               "Check failed: 'dsss_encoder' Must be non-null");
  EXPECT_DEATH(AudioModemEncoder(std::unique_ptr<audio_corvalink::DtmfEncoder>()),
               "Check failed: 'dtmf_encoder' Must be non-null");
  auto decoder = DsssDecoder();
  // The split 6 + 2 is valid, leaving the null result pointer as the sole reason to die.
  EXPECT_DEATH(decoder->GetTokens(nullptr, 6, 2), "Check failed: decode_results ");
}

}  // namespace
