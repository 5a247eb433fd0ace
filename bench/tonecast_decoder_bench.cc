// Speed of the spread-spectrum decoder on 44100 Hz mono audio, one thread.
#include <algorithm>
#include <memory>
#include <vector>

#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/corvalink_encoder.h"
#include "audio/corvalink/crc16_coder.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "audio/corvalink/testing/simulated_channel.h"
#include "benchmark/benchmark.h"

namespace {

using audio_corvalink::CorvalinkDecoder;
using audio_corvalink::CorvalinkDecoderParams;
using audio_corvalink::CorvalinkDecodeResults;
using audio_corvalink::SymbolWaveCoder;
using audio_corvalink::SymbolWaveCoderParams;

// Separates the cost of feeding audio from the cost of asking for a token. Each benchmark gets its
// own decoder from MakeDecoder, so none starts with another's audio, and input is generated before
// the timed loop. The two query benchmarks share GetTokenOnFullBuffer and differ only in the
// recording they pass: one holds a token, the other is noise alone.
constexpr float kRate = 44100.0f;

// The decoder takes ownership of the coder. Initialize fixes the format before any samples arrive,
// so callers must feed mono audio at kRate.
std::unique_ptr<CorvalinkDecoder> MakeDecoder() {
  auto decoder = std::make_unique<CorvalinkDecoder>(
      std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), CorvalinkDecoderParams());
  decoder->Initialize(kRate, 1);
  return decoder;
}

// About 3 s of recording: one token at 0 dB SNR in noise.
std::vector<float> Recording() {
  std::vector<uint8_t> token = {1, 2, 3, 4, 5, 6};
  audio_corvalink::Crc16Coder(audio_corvalink::Crc16CoderParams{6}).AppendCrc(&token);
  audio_corvalink::CorvalinkEncoderParams params;
  params.broadcast_sample_rate = kRate;
  audio_corvalink::CorvalinkEncoder encoder(
      std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), params);
  std::vector<float> played;
  encoder.Encode(token, &played);
  for (float& sample : played) sample *= 10000.0f;
  audio_corvalink_testing::SimulatedChannelParams channel;
  channel.leading_samples = 44100;
  // Lead-in, token and tail add up to 3 * 44100 - 4096 = 128204 samples whatever the token's
  // length, the same count BM_GetTokenWithoutToken requests, so the two query timings stay
  // comparable. A token longer than 84104 samples would make the tail negative.
  channel.trailing_samples = 3 * 44100 - 44100 - static_cast<int>(played.size()) - 4096;
  channel.snr_db = 0.0;
  return audio_corvalink_testing::SimulateChannel(played, channel);
}

std::vector<float> Noise(int size) {
  return audio_corvalink_testing::WhiteNoise(size, 1000.0f, 5);
}

// Seconds of audio per CPU second: the items-per-second figure.
void BM_DecoderRealTimeFactor(benchmark::State& state) {
  auto decoder = MakeDecoder();
  const std::vector<float> block = Noise(4410);
  for (auto _ : state) {
    // Ten blocks of 4410 samples make 44100, one second at kRate; the item count below relies on
    // this product.
    for (int i = 0; i < 10; ++i) decoder->ProcessSamples(block);
  }
  state.SetItemsProcessed(state.iterations());  // One second per iteration.
  state.SetLabel("items/s = x real time");
}
BENCHMARK(BM_DecoderRealTimeFactor)->Unit(benchmark::kMillisecond);

void BM_ProcessSamples(benchmark::State& state) {
  auto decoder = MakeDecoder();
  const std::vector<float> block = Noise(static_cast<int>(state.range(0)));
  for (int i = 0; i < 40; ++i) decoder->ProcessSamples(block);  // Fill the buffer.
  for (auto _ : state) decoder->ProcessSamples(block);
}
BENCHMARK(BM_ProcessSamples)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

// Feeding happens outside the timing: 128204 samples go in as 31 blocks of 4096 and a last one of
// 1228. The timed loop then repeats GetToken with no new audio in between, and the label reports
// the last call's result.
void GetTokenOnFullBuffer(benchmark::State& state, const std::vector<float>& recording) {
  auto decoder = MakeDecoder();
  for (size_t begin = 0; begin < recording.size(); begin += 4096) {
    const size_t end = std::min(recording.size(), begin + 4096);
    decoder->ProcessSamples(std::vector<float>(recording.begin() + begin, recording.begin() + end));
  }
  CorvalinkDecodeResults results;
  bool found = false;
  for (auto _ : state) {
    found = decoder->GetToken(&results);
    benchmark::DoNotOptimize(results);
  }
  state.SetLabel(found ? "token found" : "no token");
}

void BM_GetTokenWithToken(benchmark::State& state) {
  GetTokenOnFullBuffer(state, Recording());
}
BENCHMARK(BM_GetTokenWithToken)->Unit(benchmark::kMicrosecond);

void BM_GetTokenWithoutToken(benchmark::State& state) {
  GetTokenOnFullBuffer(state, Noise(3 * 44100 - 4096));
}
BENCHMARK(BM_GetTokenWithoutToken)->Unit(benchmark::kMicrosecond);

}  // namespace
