// Speed of the quantized name network over one name field, with the vector
// and the portable matrix-product kernels.
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/name_cnn.h"

namespace {

using research_vision::AlignedArray;
using research_vision::AlignedCalloc;

// Runs the network on random weights and a random input, with fixed seeding so that runs are
// comparable. The layer descriptions give the size of each weight and bias array, and a table of
// pointers passes them to the evaluation. Output and scratch memory are allocated before the loop,
// so just the evaluation is timed.
void BM_NameCnn(benchmark::State& state) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> byte(0, 255);
  // These vectors own what the table points to, so they must outlive the loop and must not be
  // resized once their pointers are stored.
  std::vector<std::vector<int32_t>> biases(research_vision::kNameCnnLayers);
  std::vector<std::vector<uint8_t>> weights(research_vision::kNameCnnLayers);
  research_vision::NameCnnWeightTable table;
  for (int l = 0; l < research_vision::kNameCnnLayers; ++l) {
    const research_vision::NameCnnConvLayer& layer = research_vision::NameCnnLayer(l);
    biases[l].assign(layer.output_channels, 1000);
    weights[l].resize(static_cast<size_t>(layer.output_channels) * layer.patch_bytes());
    for (uint8_t& w : weights[l]) w = static_cast<uint8_t>(byte(rng));
    table.biases[l] = biases[l].data();
    table.bias_counts[l] = layer.output_channels;
    table.weights[l] = weights[l].data();
    table.weight_bytes[l] = static_cast<int32_t>(weights[l].size());
  }
  std::vector<uint8_t> input(3 * 375 * 63);
  for (uint8_t& b : input) b = static_cast<uint8_t>(byte(rng));
  AlignedArray<uint8_t> scratch = AlignedCalloc<uint8_t>(research_vision::name_cnn_scratch_size());
  AlignedArray<uint8_t> output = AlignedCalloc<uint8_t>(research_vision::kNameCnnOutputBytes);
  research_vision::CpuCapabilities capabilities;
  // Argument 1 selects the vector kernels and 0 the portable ones.
  capabilities.use_neon = state.range(0) != 0;
  for (auto _ : state) {
    research_vision::name_cnn_eval(capabilities, input.data(), output.get(), scratch.get(), table);
    benchmark::DoNotOptimize(output.get());
  }
}
BENCHMARK(BM_NameCnn)->Arg(1)->Arg(0)->ArgName("vector")->Unit(benchmark::kMillisecond);

}  // namespace
