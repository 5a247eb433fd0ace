// Speed of the audio modem's encoder and DSP building blocks.
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "audio/corvalink/corvalink_encoder.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "audio/dsp/kiss_fft.h"
#include "audio/dsp/rational_factor_resampler.h"
#include "audio/dsp/resampling_kernel.h"
#include "benchmark/benchmark.h"

namespace {

std::vector<float> RandomSignal(int n) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  std::vector<float> x(n);
  for (float& v : x) v = dist(rng);
  return x;
}

// Args: broadcast rate (Hz), high-pass flag. 8 token bytes, default coder.
void BM_EncodeToken(benchmark::State& state) {
  audio_corvalink::CorvalinkEncoderParams params;
  params.broadcast_sample_rate = static_cast<float>(state.range(0));
  params.high_pass_above_carrier = state.range(1) != 0;
  audio_corvalink::CorvalinkEncoder encoder(
      std::make_unique<audio_corvalink::SymbolWaveCoder>(audio_corvalink::SymbolWaveCoderParams()),
      params);
  const std::vector<uint8_t> token = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<float> samples;
  for (auto _ : state) {
    encoder.Encode(token, &samples);
    benchmark::DoNotOptimize(samples.data());
  }
}
BENCHMARK(BM_EncodeToken)
    ->ArgNames({"rate", "high_pass"})
    ->Args({44100, 0})
    ->Args({44100, 1})
    ->Args({48000, 0})
    ->Args({48000, 1})
    ->Unit(benchmark::kMillisecond);

void BM_SymbolWaveCoderConstruction(benchmark::State& state) {
  for (auto _ : state) {
    audio_corvalink::SymbolWaveCoder coder{audio_corvalink::SymbolWaveCoderParams()};
    benchmark::DoNotOptimize(&coder);
  }
}
BENCHMARK(BM_SymbolWaveCoderConstruction)->Unit(benchmark::kMillisecond);

// Forward transforms by length: kissfft lengths (1024, 32400) and Bluestein
// lengths (635 and 1905: the baseband and modem frames; 32385: a token at
// 44100 Hz; 35249: the same token resampled to 48000 Hz).
void BM_RealFft(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  audio_dsp::RealFFTTransformer fft(n, false);
  const std::vector<float> x = RandomSignal(n);
  std::vector<std::complex<float>> spectrum(fft.GetTransformedSize());
  for (auto _ : state) {
    fft.Forward(x.data(), spectrum.data());
    benchmark::DoNotOptimize(spectrum.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RealFft)->Arg(635)->Arg(1024)->Arg(1905)->Arg(32385)->Arg(32400)->Arg(35249);

// 64800 is the kissfft transform inside a Bluestein length of 32385 (two
// run per transform); 65536 the nearest power of two, for comparison.
void BM_ComplexFft(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  audio_dsp::ComplexFFTTransformer fft(n, false);
  const std::vector<float> re = RandomSignal(n);
  std::vector<std::complex<float>> x(re.begin(), re.end()), y(n);
  for (auto _ : state) {
    fft.Forward(x.data(), y.data());
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ComplexFft)->Arg(635)->Arg(1024)->Arg(1905)->Arg(32385)->Arg(64800)->Arg(65536);

// Args: input rate, output rate. Reports time per input sample (blocks of
// 4096 samples).
template <typename T>
void BM_Resampler(benchmark::State& state) {
  audio_dsp::DefaultResamplingKernel kernel(static_cast<double>(state.range(0)),
                                            static_cast<double>(state.range(1)));
  audio_dsp::RationalFactorResampler<T> resampler(kernel, 2000);
  const std::vector<float> re = RandomSignal(4096);
  const std::vector<T> x(re.begin(), re.end());
  std::vector<T> y;
  for (auto _ : state) {
    resampler.ProcessSamples(x, &y);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * x.size());
  // Seconds per input sample (printed with an SI prefix, e.g. "3.1n").
  state.counters["per_sample"] = benchmark::Counter(
      static_cast<double>(state.iterations() * x.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_Resampler, float)
    ->ArgNames({"in", "out"})
    ->Args({44100, 14700})
    ->Args({48000, 14700})
    ->Args({44100, 48000});
BENCHMARK_TEMPLATE(BM_Resampler, std::complex<float>)
    ->ArgNames({"in", "out"})
    ->Args({44100, 14700})
    ->Args({48000, 14700});

}  // namespace
