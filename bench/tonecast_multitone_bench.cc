// Speed of the multi-tone decoder and of the broadcaster detector on one
// second of 44100 Hz mono audio, one thread.
#include <cstdint>
#include <vector>

#include "audio/corvalink/dtmf/dtmf_decoder.h"
#include "audio/corvalink/dtmf/dtmf_encoder.h"
#include "audio/corvalink/testing/simulated_channel.h"
#include "benchmark/benchmark.h"
#include "social/tandemry/audio/flarewave_detector.h"

namespace {

// Measures feeding and querying the multi-tone decoder separately, then one detector call on a
// second of synthetic noise. Both decoder benchmarks start from MultiToneRecording, and signals
// and objects are set up before the timed loops.
constexpr int kRate = 44100;

std::vector<float> MultiToneRecording() {
  audio_corvalink::DtmfEncoderParams params;
  params.max_amplitude = 8000.0f;
  std::vector<float> played;
  audio_corvalink::DtmfEncoder(params).Encode({1, 2, 3, 4, 5}, &played);
  played.insert(played.end(), played.begin(), played.end());
  audio_corvalink_testing::SimulatedChannelParams channel;
  channel.leading_samples = 2000;
  channel.trailing_samples = 2000;
  channel.snr_db = 10.0;
  return audio_corvalink_testing::SimulateChannel(played, channel);
}

void BM_DtmfProcessSamples(benchmark::State& state) {
  const std::vector<float> recording = MultiToneRecording();
  audio_corvalink::DtmfDecoder decoder{audio_corvalink::DtmfDecoderParams()};
  decoder.Init(static_cast<float>(kRate), 1);
  // The first 2000 samples are lead-in, so about 2096 of the block come after it. The recording
  // must hold at least 4096 samples.
  const std::vector<float> block(recording.begin(), recording.begin() + 4096);
  for (auto _ : state) decoder.ProcessSamples(block);
  state.SetItemsProcessed(state.iterations() * block.size());
}
BENCHMARK(BM_DtmfProcessSamples);

void BM_DtmfGetToken(benchmark::State& state) {
  const std::vector<float> recording = MultiToneRecording();
  audio_corvalink::DtmfDecoder decoder{audio_corvalink::DtmfDecoderParams()};
  decoder.Init(static_cast<float>(kRate), 1);
  // The whole recording goes in once, untimed; the loop then repeats the query on unchanged input.
  decoder.ProcessSamples(recording);
  for (auto _ : state) benchmark::DoNotOptimize(decoder.GetToken());
}
BENCHMARK(BM_DtmfGetToken);

void BM_FlarewaveDetect(benchmark::State& state) {
  FlarewaveDetector* detector = CreateFlarewaveDetector(kRate, 1);
  std::vector<int16_t> noise(kRate);
  // Repeatable pseudo-noise from -1000 to 1000 with a period of 2001 samples: i = 0 gives -1000,
  // and i = 1 gives 7919 % 2001 - 1000 = 916.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int16_t>((i * 7919) % 2001 - 1000);
  float score = 0.0f;
  for (auto _ : state) {
    // Every iteration passes the same stream and the same samples, and score is overwritten.
    bcast_detect(detector->detector_template, detector->stream, noise.data(),
                 static_cast<int>(noise.size()), &score);
    benchmark::DoNotOptimize(score);
  }
  state.SetItemsProcessed(state.iterations() * noise.size());
  DestroyFlarewaveDetector(detector);
}
BENCHMARK(BM_FlarewaveDetect);

}  // namespace
