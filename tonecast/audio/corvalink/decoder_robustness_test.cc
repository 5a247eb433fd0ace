// A fixed robustness table for both decoders, queried as an app queries
// them (a query after every 100 ms block): tokens through noise and clock
// drift, and long stretches of noise and of music that must never yield a
// token that passes the CRC.
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/corvalink_encoder.h"
#include "audio/corvalink/crc16_coder.h"
#include "audio/corvalink/dtmf/dtmf_decoder.h"
#include "audio/corvalink/dtmf/dtmf_encoder.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "audio/corvalink/testing/simulated_channel.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

constexpr int kRate = 44100;
// 100 ms at kRate.
constexpr int kBlock = 4410;
constexpr int kTokens = 20;

using Query = std::function<std::vector<std::vector<uint8_t>>()>;

struct Tally {
  int decoded = 0;  // Tokens whose first CRC-passing candidate was the one sent.
  int wrong = 0;    // CRC-passing candidates other than the token sent.
};

// Feeds `recording` in blocks and queries after every `interval` blocks;
// `sent` empty means nothing was sent.
void Listen(const std::vector<float>& recording,
            const std::function<void(const std::vector<float>&)>& process, const Query& query,
            const Crc16Coder& crc, const std::vector<uint8_t>& sent, int interval,
            Tally* tally) {
  // Set at most once per recording, so a token that stays available over several queries still
  // counts as one.
  bool heard = false;
  int blocks = 0;
  for (size_t begin = 0; begin < recording.size(); begin += kBlock) {
    const size_t end = std::min(recording.size(), begin + kBlock);
    process(std::vector<float>(recording.begin() + begin, recording.begin() + end));
    // Blocks after the last full interval are processed but not followed by a query.
    if (++blocks % interval != 0) continue;
    // Restarted for each query and cleared by the first candidate that passes the CRC, whether
    // right or wrong.
    bool first = true;
    for (const std::vector<uint8_t>& bytes : query()) {
      if (!crc.CheckCrc(bytes)) continue;
      if (bytes == sent) {
        // The right token behind a wrong one does not count as decoded, nor does it count as
        // wrong.
        heard |= first;
      } else {
        // Counts per candidate and per query, so one false token may add several. With `sent`
        // empty each passing candidate lands here, since CheckCrc() requires a full-length token.
        ++tally->wrong;
      }
      first = false;
    }
  }
  if (heard) ++tally->decoded;
}

// The coder must be built for message_bytes, otherwise AppendCrc() aborts. The generator advances
// by one draw per byte, so tokens are reproducible from the test's seed.
std::vector<uint8_t> RandomToken(int message_bytes, const Crc16Coder& crc, std::mt19937* random) {
  std::vector<uint8_t> token(message_bytes);
  for (uint8_t& byte : token) byte = static_cast<uint8_t>((*random)() & 0xFF);
  crc.AppendCrc(&token);
  return token;
}

// Three voices of harmonic notes (at most 12 partials each) from 110 Hz to
// 3.5 kHz, so the highest partials reach 16 kHz, and a little hiss.
std::vector<float> SyntheticMusic(int seconds, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const int size = seconds * kRate;
  // The hiss is the starting signal, and the notes of all voices are added on top of it.
  std::vector<float> music = audio_corvalink_testing::WhiteNoise(size, 30.0f, seed);
  for (int voice = 0; voice < 3; ++voice) {
    for (int start = 0; start < size;) {
      // Notes last 0.1 to 0.5 s, 4410 to 22050 samples, and the last one is cut at the end of the
      // recording.
      const int length = std::min(size - start, static_cast<int>((0.1 + 0.4 * uniform(random)) * kRate));
      // Five octaves above 110 Hz end at 110 * 32 = 3520 Hz.
      const double fundamental = 110.0 * std::pow(2.0, 5.0 * uniform(random));
      const double level = 1500.0 * (0.3 + uniform(random));
      // A 10 ms attack, then a decay of 3 per second.
      std::vector<double> envelope(static_cast<size_t>(length));
      const double decay = std::exp(-3.0 / kRate);
      double decayed = level;
      for (int i = 0; i < length; ++i, decayed *= decay) {
        // The attack rises linearly over 441 samples, so sample 220 has about half the level. The
        // decay already runs during the attack.
        envelope[i] = std::min(1.0, i / (0.01 * kRate)) * decayed;
      }
      // High notes get fewer partials: at 3520 Hz the fourth lies at 14080 Hz and the fifth would
      // exceed 16000 Hz, so four remain.
      for (int k = 1; k <= 12 && k * fundamental <= 16000.0; ++k) {
        // The partial's phasor, advanced by one rotation per sample.
        const std::complex<double> step = std::polar(1.0, 2.0 * M_PI * k * fundamental / kRate);
        // Starting at i makes the imaginary part a cosine, which begins at its peak; the
        // envelope's 0 at the first sample keeps the note from starting with a jump.
        std::complex<double> phasor(0.0, 1.0);
        for (int i = 0; i < length; ++i) {
          music[start + i] += static_cast<float>(envelope[i] * phasor.imag() / k);
          phasor *= step;
        }
      }
      start += length;
    }
  }
  return music;
}

// Gives CorvalinkDecoder the Process() and Query() pair that Decode() expects, reducing its
// results to the candidates' bytes in the order delivered, which matters because Listen() judges
// the first passing one.
class SpreadSpectrum {
 public:
  SpreadSpectrum()
      : decoder_(std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()),
                 CorvalinkDecoderParams()) {
    decoder_.Initialize(kRate, 1);
  }
  void Process(const std::vector<float>& samples) { decoder_.ProcessSamples(samples); }
  std::vector<std::vector<uint8_t>> Query() {
    CorvalinkDecodeResults results;
    std::vector<std::vector<uint8_t>> tokens;
    // The results are read only when GetToken() reports success; otherwise the query yields an
    // empty list.
    if (decoder_.GetToken(&results)) {
      for (const TokenCandidate& candidate : results.token_candidates) {
        tokens.push_back(candidate.bytes);
      }
    }
    return tokens;
  }

 private:
  CorvalinkDecoder decoder_;
};

// The same interface over DtmfDecoder, whose GetToken() returns its results directly, so having no
// candidates simply gives an empty list.
class MultiTone {
 public:
  MultiTone() : decoder_(DtmfDecoderParams()) { decoder_.Init(kRate, 1); }
  void Process(const std::vector<float>& samples) { decoder_.ProcessSamples(samples); }
  std::vector<std::vector<uint8_t>> Query() {
    std::vector<std::vector<uint8_t>> tokens;
    for (const TokenCandidate& candidate : decoder_.GetToken().token_candidates) {
      tokens.push_back(candidate.bytes);
    }
    return tokens;
  }

 private:
  DtmfDecoder decoder_;
};

template <typename Decoder>
Tally Decode(const std::vector<float>& recording, const Crc16Coder& crc,
             const std::vector<uint8_t>& sent, int interval = 1) {
  // A new decoder for each recording keeps buffered audio or tokens from one trial out of the
  // next.
  Decoder decoder;
  Tally tally;
  Listen(
      recording, [&](const std::vector<float>& samples) { decoder.Process(samples); },
      [&] { return decoder.Query(); }, crc, sent, interval, &tally);
  return tally;
}

audio_corvalink_testing::SimulatedChannelParams Channel(double snr_db, double clock_ratio,
                                                        std::mt19937* random) {
  audio_corvalink_testing::SimulatedChannelParams channel;
  // 10000 to 29999 samples, about 0.23 to 0.68 s, so the token starts at varying positions
  // relative to the 100 ms blocks.
  channel.leading_samples = 10000 + static_cast<int>((*random)() % 20000);
  channel.trailing_samples = 20000;
  channel.snr_db = snr_db;
  channel.clock_ratio = clock_ratio;
  // The second draw from the shared generator. Adding or reordering draws here changes the tokens
  // and noise of all later trials in the test.
  channel.seed = (*random)();
  return channel;
}

TEST(DecoderRobustnessTest, SpreadSpectrumRecoversTokensAtMinusTenDecibelsWithDrift) {
  // 6 message bytes and the CRC make tokens of 8 bytes.
  const Crc16Coder crc(Crc16CoderParams{6});
  CorvalinkEncoderParams params;
  params.broadcast_sample_rate = kRate;
  CorvalinkEncoder encoder(std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), params);
  std::mt19937 random(1510);
  Tally total;
  for (int n = 0; n < kTokens; ++n) {
    const std::vector<uint8_t> token = RandomToken(6, crc, &random);
    std::vector<float> played;
    ASSERT_TRUE(encoder.Encode(token, &played));
    // Scaled before the channel is applied, so the simulated recording is built from the louder
    // signal.
    for (float& sample : played) sample *= 10000.0f;
    // 200 ppm: the recorder's clock runs fast against the player's.
    const Tally tally = Decode<SpreadSpectrum>(
        audio_corvalink_testing::SimulateChannel(played, Channel(-10.0, 1.0002, &random)), crc,
        token);
    total.decoded += tally.decoded;
    total.wrong += tally.wrong;
  }
  // Two of the 20 tokens may be missed, but a false token is not tolerated at all.
  EXPECT_GE(total.decoded, 18);
  EXPECT_EQ(total.wrong, 0);
}

TEST(DecoderRobustnessTest, MultiToneRecoversTokensAtZeroDecibels) {
  const Crc16Coder crc(Crc16CoderParams{3});
  DtmfEncoderParams params;
  // The encoder applies the level itself here, so no scaling loop follows.
  params.max_amplitude = 10000.0f;
  const DtmfEncoder encoder(params);
  std::mt19937 random(1511);
  Tally total;
  for (int n = 0; n < kTokens; ++n) {
    const std::vector<uint8_t> token = RandomToken(3, crc, &random);
    std::vector<float> played;
    encoder.Encode(token, &played);
    // Rules out an encoder that produced nothing, which would otherwise show up merely as a missed
    // token.
    ASSERT_FALSE(played.empty());
    const Tally tally = Decode<MultiTone>(
        audio_corvalink_testing::SimulateChannel(played, Channel(0.0, 1.0, &random)), crc, token);
    total.decoded += tally.decoded;
    total.wrong += tally.wrong;
  }
  EXPECT_GE(total.decoded, 18);
  EXPECT_EQ(total.wrong, 0);
}

// Each run feeds 60 s, that is 600 blocks, and makes 120 queries. The sent token is empty, so
// `wrong` is the figure that matters and `decoded` stays 0.
TEST(DecoderRobustnessTest, NeitherDecoderHearsATokenInNoiseOrMusic) {
  const std::vector<float> noise = audio_corvalink_testing::WhiteNoise(60 * kRate, 1000.0f, 1512);
  const std::vector<float> music = SyntheticMusic(60, 1513);
  // The CRC lengths match those of the recovery tests, so the candidates have the size CheckCrc()
  // insists on.
  const Crc16Coder spread_crc(Crc16CoderParams{6});
  const Crc16Coder tone_crc(Crc16CoderParams{3});
  // A token stays buffered for seconds: a query every half second would
  // see any that the decoder made up.
  constexpr int kInterval = 5;
  EXPECT_EQ(Decode<SpreadSpectrum>(noise, spread_crc, {}, kInterval).wrong, 0);
  EXPECT_EQ(Decode<SpreadSpectrum>(music, spread_crc, {}, kInterval).wrong, 0);
  EXPECT_EQ(Decode<MultiTone>(noise, tone_crc, {}, kInterval).wrong, 0);
  EXPECT_EQ(Decode<MultiTone>(music, tone_crc, {}, kInterval).wrong, 0);
}

}  // namespace
}  // namespace audio_corvalink
