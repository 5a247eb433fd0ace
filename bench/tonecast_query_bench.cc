// Real-time factor of both decoders as an app drives them: 100 ms of audio
// per ProcessSamples call and a token query after every call, one thread.
// The items-per-second figure is seconds of audio per CPU second. The
// recording repeats a token every 3 s in white noise; arguments are the
// recording rate (Hz) and the channel count.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/corvalink_encoder.h"
#include "audio/corvalink/crc16_coder.h"
#include "audio/corvalink/dtmf/dtmf_decoder.h"
#include "audio/corvalink/dtmf/dtmf_encoder.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "audio/corvalink/testing/simulated_channel.h"
#include "benchmark/benchmark.h"

namespace {

using audio_corvalink::SymbolWaveCoder;
using audio_corvalink::SymbolWaveCoderParams;

constexpr int kRecordingSeconds = 12;
constexpr int kTokenPeriodSeconds = 3;

// The token (as heard at `rate`) at 1 s and every 3 s after, at about 10 dB
// over the noise of each channel, interleaved.
std::vector<float> Recording(const std::vector<float>& token, int rate, int channels) {
  const int frames = kRecordingSeconds * rate;
  std::vector<float> mono = audio_corvalink_testing::WhiteNoise(frames, 300.0f, 11);
  for (int start = rate; start + static_cast<int>(token.size()) <= frames;
       start += kTokenPeriodSeconds * rate) {
    for (size_t i = 0; i < token.size(); ++i) mono[start + i] += token[i];
  }
  std::vector<float> interleaved(static_cast<size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) interleaved[static_cast<size_t>(i) * channels + c] = mono[i];
  }
  return interleaved;
}

// A token played at `played_rate` as a recorder at `rate` hears it.
std::vector<float> Stretched(const std::vector<float>& played, int played_rate, int rate) {
  if (rate == played_rate) return played;
  audio_corvalink_testing::SimulatedChannelParams channel;
  channel.leading_samples = 0;
  channel.trailing_samples = 0;
  channel.clock_ratio = rate / static_cast<double>(played_rate);
  return audio_corvalink_testing::SimulateChannel(played, channel);
}

std::vector<float> DsssToken(int rate) {
  std::vector<uint8_t> token = {'l', 'o', 'n', 'g', 'r', 'n'};
  audio_corvalink::Crc16Coder(audio_corvalink::Crc16CoderParams{6}).AppendCrc(&token);
  audio_corvalink::CorvalinkEncoderParams params;
  params.broadcast_sample_rate = 44100.0f;
  audio_corvalink::CorvalinkEncoder encoder(
      std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), params);
  std::vector<float> played;
  encoder.Encode(token, &played);
  for (float& sample : played) sample *= 3000.0f;
  return Stretched(played, 44100, rate);
}

std::vector<float> MultiToneToken(int rate) {
  audio_corvalink::DtmfEncoderParams params;
  params.max_amplitude = 3000.0f;
  std::vector<float> played;
  audio_corvalink::DtmfEncoder(params).Encode({1, 2, 3, 4, 5}, &played);
  return Stretched(played, static_cast<int>(params.sample_rate), rate);
}

// Feeds the recording in 100 ms blocks, querying after each, `Query` being
// the decoder's token call.
template <typename Decoder, typename Query>
void RunQueries(benchmark::State& state, Decoder* decoder, const std::vector<float>& recording,
                int rate, int channels, Query query) {
  const size_t block = static_cast<size_t>(rate / 10) * channels;
  std::vector<std::vector<float>> blocks;
  for (size_t begin = 0; begin + block <= recording.size(); begin += block) {
    blocks.emplace_back(recording.begin() + begin, recording.begin() + begin + block);
  }
  int found = 0;
  for (auto _ : state) {
    for (const std::vector<float>& samples : blocks) {
      decoder->ProcessSamples(samples);
      found += query(decoder) ? 1 : 0;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecordingSeconds);
  state.counters["queries_with_token"] =
      benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}

void BM_SpreadSpectrumWithQueries(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  audio_corvalink::CorvalinkDecoderParams params;
  params.max_buffer_duration_in_seconds =
      3.0f * audio_corvalink::GetTokenDurationSeconds(SymbolWaveCoder(SymbolWaveCoderParams()),
                                                      params);
  audio_corvalink::CorvalinkDecoder decoder(
      std::make_unique<SymbolWaveCoder>(SymbolWaveCoderParams()), params);
  decoder.Initialize(static_cast<float>(rate), channels);
  RunQueries(state, &decoder, Recording(DsssToken(rate), rate, channels), rate, channels,
             [](audio_corvalink::CorvalinkDecoder* d) {
               audio_corvalink::CorvalinkDecodeResults results;
               return d->GetToken(&results);
             });
}
BENCHMARK(BM_SpreadSpectrumWithQueries)
    ->Args({44100, 1})
    ->Args({44100, 2})
    ->Args({48000, 1})
    ->Args({48000, 2})
    ->Unit(benchmark::kMillisecond);

void BM_MultiToneWithQueries(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  audio_corvalink::DtmfDecoderParams params;
  audio_corvalink::DtmfDecoder decoder(params);
  decoder.Init(static_cast<float>(rate), channels);
  RunQueries(state, &decoder, Recording(MultiToneToken(rate), rate, channels), rate, channels,
             [](audio_corvalink::DtmfDecoder* d) { return !d->GetToken().token_candidates.empty(); });
}
BENCHMARK(BM_MultiToneWithQueries)
    ->Args({44100, 1})
    ->Args({44100, 2})
    ->Args({48000, 1})
    ->Args({48000, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
