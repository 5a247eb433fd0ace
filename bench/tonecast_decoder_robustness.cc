// Prints the spread-spectrum decoder's success rate against white noise:
// 50 random 6-byte messages (with CRC-16) per SNR step, default parameters,
// 44100 Hz, from a clean channel down to where decoding fails.
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/corvalink_encoder.h"
#include "audio/corvalink/crc16_coder.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "audio/corvalink/testing/simulated_channel.h"

namespace {

using namespace audio_corvalink;  // NOLINT: a small program.

// Each table row comes from two RunStep calls at one SNR, the first over a plain mono channel and
// the second over a stereo channel with a clock offset. RunStep encodes random messages, distorts
// them, decodes them and tallies the outcomes. One generator, seeded in main, runs through all the
// steps, so the order of the calls decides which messages and noise seeds each step gets.
constexpr float kRate = 44100.0f;
constexpr int kTokens = 50;

struct Outcome {
  int decoded = 0;     // The sent token was the first to pass the CRC.
  int false_pass = 0;  // Another token passed the CRC first.
};

// Each message takes eight draws from the generator: six bytes, the lead-in and the channel seed.
// A step therefore uses 400 draws whether or not decoding succeeds, and later steps don't depend
// on earlier results.
Outcome RunStep(double snr_db, bool impaired, std::mt19937* random) {
  Outcome outcome;
  const Crc16Coder crc(Crc16CoderParams{6});
  CorvalinkEncoderParams encoder_params;
  encoder_params.broadcast_sample_rate = kRate;
  CorvalinkEncoder encoder(std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()),
                           encoder_params);
  for (int n = 0; n < kTokens; ++n) {
    std::vector<uint8_t> token(6);
    for (uint8_t& byte : token) byte = static_cast<uint8_t>((*random)() & 0xFF);
    crc.AppendCrc(&token);
    std::vector<float> played;
    encoder.Encode(token, &played);
    for (float& sample : played) sample *= 10000.0f;

    audio_corvalink_testing::SimulatedChannelParams channel;
    channel.leading_samples = 5000 + static_cast<int>((*random)() % 20000);
    channel.snr_db = snr_db;
    channel.seed = (*random)();
    // Two gains make the recording stereo. The ratio shifts the time scale by 0.05%, about 22
    // samples per second of audio.
    if (impaired) {
      channel.clock_ratio = 1.0005;
      channel.channel_gains = {0.7f, 0.3f};
    }
    const std::vector<float> recorded = audio_corvalink_testing::SimulateChannel(played, channel);

    // A new decoder per message keeps audio of the previous one out of the buffer.
    CorvalinkDecoder decoder(std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()),
                             CorvalinkDecoderParams());
    const int channels = static_cast<int>(channel.channel_gains.size());
    decoder.Initialize(kRate, channels);
    // Counted in floats over all channels, so a block holds 4096 frames: 8192 floats in stereo.
    const size_t block = 4096 * static_cast<size_t>(channels);
    for (size_t begin = 0; begin < recorded.size(); begin += block) {
      const size_t end = std::min(recorded.size(), begin + block);
      decoder.ProcessSamples(std::vector<float>(recorded.begin() + begin, recorded.begin() + end));
    }
    CorvalinkDecodeResults results;
    decoder.GetToken(&results);
    // Only the first candidate with a valid CRC counts. A message with none adds to neither tally,
    // so the two can sum to less than kTokens.
    for (const TokenCandidate& candidate : results.token_candidates) {
      if (!crc.CheckCrc(candidate.bytes)) continue;
      if (candidate.bytes == token) {
        ++outcome.decoded;
      } else {
        ++outcome.false_pass;
      }
      break;
    }
  }
  return outcome;
}

}  // namespace

int main() {
  std::mt19937 random(2024);
  std::printf("SNR over the token, full band (dB) | mono: decoded / false CRC pass | "
              "stereo 0.7 + 0.3, clock 1.0005: decoded / false CRC pass  (of %d)\n",
              kTokens);
  // 1.0 / 0.0 is infinity, the noise-free step.
  const double steps[] = {1.0 / 0.0, 10, 0, -5, -8, -10, -12, -14, -16, -18, -20, -22};
  for (double snr : steps) {
    const Outcome mono = RunStep(snr, false, &random);
    const Outcome impaired = RunStep(snr, true, &random);
    std::printf("%8.0f | %3d / %d | %3d / %d\n", snr, mono.decoded, mono.false_pass,
                impaired.decoded, impaired.false_pass);
    std::fflush(stdout);
    // The check follows the printing, so the first row with nothing decoded still appears; false
    // passes don't keep the sweep going.
    if (mono.decoded == 0 && impaired.decoded == 0) break;
  }
  return 0;
}
