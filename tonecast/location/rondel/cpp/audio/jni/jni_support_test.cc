/*
 * Tests the parts beneath the JNI entry points without a JVM: the handle table, the PCM
 * conversions and the modem factories. The table tests use cheap decoders built directly, as only
 * ownership and size matter there. The factory tests run a real encode and decode to compare
 * copied decoders with built ones, then change arguments to see which are refused with null. Fatal
 * checks are exercised as death tests, which run the failing call in a child process.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "gtest/gtest.h"
#include "location/rondel/cpp/audio/jni/decoder_slots.h"
#include "location/rondel/cpp/audio/jni/modem_factory.h"
#include "location/rondel/cpp/audio/jni/pcm_conversion.h"
#include "social/tandemry/audio/audio_modem_decoder.h"
#include "social/tandemry/audio/audio_modem_encoder.h"

namespace audio_jni {
namespace {

// Default parameters throughout and no factory, so none of the factory's argument checks apply.
std::unique_ptr<AudioModemDecoder> SmallDecoder() {
  return std::make_unique<AudioModemDecoder>(std::make_unique<audio_corvalink::CorvalinkDecoder>(
      std::make_unique<audio_corvalink::SymbolWaveCoder>(audio_corvalink::SymbolWaveCoderParams()),
      audio_corvalink::CorvalinkDecoderParams()));
}

TEST(DecoderSlotsTest, TheTableGrowsOnStoreAndNeverShrinks) {
  DecoderSlots slots;
  // Handle 5 needs slots 0 to 5, so the size becomes 6 and the five slots below it start out
  // empty.
  slots.Store(5, SmallDecoder());
  EXPECT_EQ(slots.table_size(), 6u);
  for (int handle = 0; handle < 5; ++handle) EXPECT_EQ(slots.Get(handle), nullptr);
  EXPECT_NE(slots.Get(5), nullptr);

  // The default slot lies outside the table.
  EXPECT_EQ(slots.Get(-1), nullptr);
  slots.Store(-1, SmallDecoder());
  EXPECT_NE(slots.Get(-1), nullptr);
  EXPECT_EQ(slots.table_size(), 6u);

  // Replacing and releasing keep the size.
  AudioModemDecoder* old = slots.Get(5);
  slots.Store(5, SmallDecoder());
  // The replacement was built while the old decoder was still alive, so the two cannot share an
  // address and a difference proves the swap.
  EXPECT_NE(slots.Get(5), old);
  slots.Store(2, SmallDecoder());
  slots.Release(5);
  EXPECT_EQ(slots.Get(5), nullptr);
  EXPECT_NE(slots.Get(2), nullptr);
  EXPECT_EQ(slots.table_size(), 6u);
  slots.Release(-1);
  EXPECT_EQ(slots.Get(-1), nullptr);
}

TEST(DecoderSlotsDeathTest, StrayHandlesEndTheProcess) {
  DecoderSlots slots;
  slots.Store(1, SmallDecoder());
  // The table has size 2, so handle 2 is the first one past its end.
  EXPECT_DEATH(slots.Get(2), "");
  EXPECT_DEATH(slots.Get(-2), "");
  EXPECT_DEATH(slots.Release(7), "");
  // Store grows the table for large handles but not for negative ones, so -3 must abort as it does
  // in Get.
  EXPECT_DEATH(slots.Store(-3, SmallDecoder()), "");
}

TEST(PcmConversionTest, FloatsBecomeTruncatedClampedLittleEndianSamples) {
  struct Case {
    float x;
    int16_t pcm;
  };
  // The scale is 32768, so 1.0 would give 32768 and is clamped to 32767, while -1.0 fits exactly.
  // Fractions are cut toward zero: -1.9 steps give -1, where rounding down would give -2. NaN has
  // no order to clamp by and must give 0.
  const Case cases[] = {
      {1.0f, 32767},
      {-1.0f, -32768},
      {0.5f, 16384},
      {-0.5f, -16384},
      {-0.9f / 32768.0f, 0},
      {0.9f / 32768.0f, 0},
      {1.9f / 32768.0f, 1},
      {-1.9f / 32768.0f, -1},
      {4.0f, 32767},
      {-1.0e30f, -32768},
      {std::numeric_limits<float>::infinity(), 32767},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(FloatToPcm16(c.x), c.pcm);
  }
  const float samples[] = {0.5f, -1.0f};
  uint8_t bytes[4];
  FloatsToPcm16Le(samples, 2, bytes);
  // 0.5 becomes 16384, or 0x4000, stored low byte first as 00 40; -1.0 becomes -32768, or 0x8000,
  // stored as 00 80.
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x40);
  EXPECT_EQ(bytes[2], 0x00);
  EXPECT_EQ(bytes[3], 0x80);
}

TEST(PcmConversionTest, BlocksAreReadFromTheirOffset) {
  const int16_t buffer[6] = {10, 20, -30, 40, -32768, 32767};
  int count = -1;
  // Offset and length are in bytes but the count is in samples: offset 4 skips two samples and 8
  // bytes hold four. 4 + 8 equals the capacity of 12, the largest sum allowed. The floats keep the
  // integer scale and are not divided down to 1.0.
  const int16_t* samples = CheckedPcmBlock(buffer, 12, 4, 8, &count);
  std::vector<float> floats;
  PcmToFloats(samples, count, &floats);
  EXPECT_EQ(floats, (std::vector<float>{-30.0f, 40.0f, -32768.0f, 32767.0f}));

  // A negative length that passes the checks is an empty block.
  CheckedPcmBlock(buffer, 12, 10, -2, &count);
  EXPECT_EQ(count, 0);
}

TEST(PcmConversionDeathTest, MalformedBlocksAreFatalInOrder) {
  const int16_t buffer[6] = {};
  struct Case {
    const void* address;
    int64_t offset;
    int64_t length;
    const char* message;
  };
  // The first two rows break several rules at once, so the expected message shows which check runs
  // first: null before odd length, odd length before odd offset. In the fourth row the sum needs
  // 64 bits; in 32 bits it would wrap to -4 and pass. The last two keep the sum within 12 (2 and
  // 7), so only the offset checks can fire.
  const Case cases[] = {
      {nullptr, 1, 3, "NativeDecoder.cc:[0-9]+ Check failed: direct_buffer != nullptr "},
      {buffer, 1, 3, "Check failed: length_bytes % 2 == 0 \\(1 vs. 0\\) "},
      {buffer, 8, 6, "Check failed: length_bytes \\+ offset_bytes <= capacity_bytes \\(14 vs. 12\\) "},
      {buffer, 2147483646, 2147483646,
       "Check failed: length_bytes \\+ offset_bytes <= capacity_bytes \\(4294967292 vs. 12\\) "},
      {buffer, -2, 4, "Check failed: offset_bytes >= 0 \\(-2 vs. 0\\) "},
      {buffer, 3, 4, "Check failed: offset_bytes % 2 == 0 \\(1 vs. 0\\) "},
  };
  for (const Case& c : cases) {
    int count = 0;
    EXPECT_DEATH(CheckedPcmBlock(c.address, 12, c.offset, c.length, &count), c.message);
  }
}

// A decoder made from a copy of a prototype, fresh or one that decoded
// before, answers as one built from the arguments alone, in both variants.
TEST(ModemFactoryTest, APrototypeCopyAnswersAsABuiltDecoder) {
  std::unique_ptr<AudioModemEncoder> encoder = MakeDsssEncoder(DsssEncoderArgs());
  ASSERT_NE(encoder, nullptr);
  const std::vector<uint8_t> message = {4, 8, 15, 16, 23, 42};
  std::vector<float> played;
  // Six message bytes and two CRC bytes fill the default token of eight.
  encoder->Encode(message, &played, 2);
  ASSERT_FALSE(played.empty());
  std::vector<float> recording(20000, 0.0f);
  // The encoder's samples stay within 1.0 while the decoder takes floats on the 16-bit scale. A
  // peak of 20000 leaves room below 32767, so the cast to int16_t below cannot overflow.
  for (const float sample : played) recording.push_back(sample * 20000.0f);
  recording.resize(recording.size() + 20000, 0.0f);
  std::vector<int16_t> raw;
  for (const float sample : recording) raw.push_back(static_cast<int16_t>(sample));

  for (const bool flarewave : {false, true}) {
    SCOPED_TRACE(flarewave);
    DsssDecoderArgs args;
    args.use_flarewave = flarewave;
    const std::unique_ptr<audio_corvalink::CorvalinkDecoder> prototype =
        MakeCorvalinkDecoder(args);
    ASSERT_NE(prototype, nullptr);
    std::vector<std::vector<std::vector<uint8_t>>> answers;
    for (int round = 0; round < 3; ++round) {
      // Round 1 copies the fresh prototype, round 2 one that heard the token.
      if (round == 2) {
        // The prototype now carries state from a whole recording; any of it leaking into the copy
        // would make round 2 differ from round 0.
        prototype->Initialize(args.recording_sample_rate, args.num_channels);
        prototype->ProcessSamples(recording);
      }
      std::unique_ptr<AudioModemDecoder> decoder =
          MakeDsssDecoder(args, round == 0 ? nullptr : prototype.get());
      ASSERT_NE(decoder, nullptr);
      std::vector<std::vector<uint8_t>> tokens;
      for (size_t begin = 0; begin < recording.size(); begin += 4096) {
        // The last block is cut to what remains, as the recording need not be a multiple of 4096.
        const size_t end = std::min(recording.size(), begin + 4096);
        decoder->ProcessSamplesWithFlarewave(raw.data() + begin, static_cast<int>(end - begin));
        decoder->ProcessSamples(std::vector<float>(recording.begin() + begin,
                                                   recording.begin() + end));
        // The detector's answer after each block is kept as a one-byte entry, so the comparison
        // also covers when a broadcaster is noticed, not just the final tokens.
        tokens.push_back({static_cast<uint8_t>(decoder->DetectBroadcaster())});
      }
      DecodeResults results;
      decoder->GetTokens(&results, 6, 2);
      for (const DecodedToken& token : results.tokens) tokens.push_back(token.bytes);
      answers.push_back(tokens);
    }
    // Only the plain variant must recover the message. If it found no token, back() would be a
    // one-byte detector entry and the comparison would fail. The gated variant need only agree
    // across rounds.
    if (!flarewave) {
      EXPECT_EQ(answers[0].back(), message);
    }
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(answers[2], answers[0]);
  }
}

TEST(ModemFactoryTest, BuildsEveryVariantAndRefusesUnboundedOnes) {
  DsssDecoderArgs dsss;
  std::unique_ptr<AudioModemDecoder> decoder = MakeDsssDecoder(dsss);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->kind(), AudioModemDecoder::kDsss);
  EXPECT_EQ(decoder->token_bytes(), 8);
  // Three token lengths of 17 frames of 1905 samples, less one token.
  EXPECT_EQ(decoder->GetMaxSafeInputSize(), 3 * 32385 - 32385);

  dsss.use_flarewave = true;
  decoder = MakeDsssDecoder(dsss);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->kind(), AudioModemDecoder::kFlarewave);
  EXPECT_EQ(decoder->token_bytes(), 8);
  // With the gate on and the other arguments at their defaults, these two rates pin the lowest
  // accepted whole-number rate at 36,994 Hz.
  dsss.recording_sample_rate = 36993.0f;
  EXPECT_EQ(MakeDsssDecoder(dsss), nullptr);
  dsss.recording_sample_rate = 36994.0f;
  EXPECT_NE(MakeDsssDecoder(dsss), nullptr);

  DtmfDecoderArgs dtmf;
  decoder = MakeDtmfDecoder(dtmf);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->kind(), AudioModemDecoder::kDtmf);
  EXPECT_EQ(decoder->token_bytes(), 5);
  ASSERT_NE(MakeDsssEncoder(DsssEncoderArgs()), nullptr);
  ASSERT_NE(MakeDtmfEncoder(DtmfArgs()), nullptr);

  struct Refusal {
    const char* name;
    void (*edit)(DsssDecoderArgs*);
  };
  // Each edit changes one field of otherwise default arguments, which are known to build, so a
  // refusal can be blamed on that field. The lambdas capture nothing and therefore convert to
  // plain function pointers.
  const Refusal refusals[] = {
      {"huge recording rate", [](DsssDecoderArgs* a) { a->recording_sample_rate = 1e9f; }},
      {"zero recording rate", [](DsssDecoderArgs* a) { a->recording_sample_rate = 0.0f; }},
      {"infinite recording rate",
       [](DsssDecoderArgs* a) { a->recording_sample_rate = INFINITY; }},
      {"no channels", [](DsssDecoderArgs* a) { a->num_channels = 0; }},
      {"many channels", [](DsssDecoderArgs* a) { a->num_channels = 1000; }},
      {"no token", [](DsssDecoderArgs* a) { a->token_bytes = 0; }},
      {"huge token", [](DsssDecoderArgs* a) { a->token_bytes = 1 << 20; }},
      {"hours of buffer", [](DsssDecoderArgs* a) { a->buffer_duration_factor = 1e6f; }},
      {"no buffer", [](DsssDecoderArgs* a) { a->buffer_duration_factor = 0.0f; }},
      {"huge modem rate", [](DsssDecoderArgs* a) { a->coder.sample_rate = 1e9f; }},
      {"huge waveforms", [](DsssDecoderArgs* a) { a->coder.upsampling_factor = 3 << 20; }},
      {"endless acquisition window",
       [](DsssDecoderArgs* a) { a->acquisition_window_duration = 1e9f; }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    DsssDecoderArgs args;
    r.edit(&args);
    EXPECT_EQ(MakeDsssDecoder(args), nullptr);
  }

  // 0.45 s x the smallest float is a positive double but no float.
  DtmfDecoderArgs vanishing_buffer;
  // The literal rounds to the smallest float, about 1.4e-45. Times 0.45 that is about 6.3e-46,
  // less than half the smallest float, so it becomes zero when stored as one.
  vanishing_buffer.buffer_duration_factor = 1e-45f;
  EXPECT_EQ(MakeDtmfDecoder(vanishing_buffer), nullptr);

  // The default tones reach about 2.2 kHz: a 4 kHz modem cannot play them.
  DtmfArgs slow_modem;
  // At 4000 samples a second, tones above 2000 Hz cannot be represented.
  slow_modem.sample_rate = 4000.0f;
  EXPECT_EQ(MakeDtmfEncoder(slow_modem), nullptr);
  DtmfDecoderArgs slow_modem_decoder;
  slow_modem_decoder.modem.sample_rate = 4000.0f;
  EXPECT_EQ(MakeDtmfDecoder(slow_modem_decoder), nullptr);

  DtmfArgs envelope_too_long;
  envelope_too_long.sustain = 1.0f;
  EXPECT_EQ(MakeDtmfEncoder(envelope_too_long), nullptr);
  DtmfArgs many_tones;
  // There are 137,846,528,820 ways to choose 20 of 40 tones, far more than a 32-bit count can
  // hold.
  many_tones.tone_frequencies.assign(40, 1000.0f);
  many_tones.tones_per_symbol = 20;
  EXPECT_EQ(MakeDtmfEncoder(many_tones), nullptr);
  DsssEncoderArgs fast_broadcast;
  // Two billion still fits in a 32-bit int, so it reaches the factory as a positive rate and must
  // be refused for its size.
  fast_broadcast.broadcast_sample_rate = 2000000000;
  EXPECT_EQ(MakeDsssEncoder(fast_broadcast), nullptr);
}

}  // namespace
}  // namespace audio_jni
