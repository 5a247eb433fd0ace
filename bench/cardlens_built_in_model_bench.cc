// RecognizeCard per number field with the built-in model, on the rendered
// held-out fields of the model test (the aim: 15 ms or less per field on one
// x86 core). Arg 1: the vector kernels; 0: the portable ones.
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"
#include "ocr/research_vision/card_layout_models.h"
#include "ocr/research_vision/card_num_recognizer.h"
#include "ocr/research_vision/model_bundle.h"
#include "velmora/testing/cpu_control.h"

namespace {

using namespace research_vision;

constexpr PlaneDims kField{59, 480, 3};
constexpr size_t kPlane = 59 * 480;
constexpr int kFields = 24;

// The first kFields held-out fields, each a gray plane repeated three times.
const std::vector<std::vector<uint8_t>>& Fields() {
  static const std::vector<std::vector<uint8_t>>* fields = [] {
    auto* out = new std::vector<std::vector<uint8_t>>();
    gzFile f = gzopen(CARDLENS_MODEL_TESTDATA "/numbers.fields.gz", "rb");
    std::vector<uint8_t> plane(kPlane);
    while (f != nullptr && out->size() < kFields &&
           gzread(f, plane.data(), kPlane) == static_cast<int>(kPlane)) {
      std::vector<uint8_t> image;
      for (int k = 0; k < 3; ++k) image.insert(image.end(), plane.begin(), plane.end());
      out->push_back(std::move(image));
    }
    if (f != nullptr) gzclose(f);
    return out;
  }();
  return *fields;
}

void BM_RecognizeCardBuiltInModel(benchmark::State& state) {
  if (state.range(0) == 0) {
    VCpuTesting_override(VCPU_FAMILY_X86, 0);
  } else {
    VCpuTesting_reset();
  }
  const std::vector<std::vector<uint8_t>>& fields = Fields();
  if (fields.empty()) {
    state.SkipWithError("held-out fields missing");
    return;
  }
  std::vector<uint8_t> image(fields[0].size());
  size_t next = 0;
  int read = 0;
  srand48(1);
  for (auto _ : state) {
    std::memcpy(image.data(), fields[next].data(), image.size());
    next = (next + 1) % fields.size();
    CardNumRecognizer recognizer(ModelBundle::CreateDefaultCardNumModel(), kField, CallerLayouts{},
                                 false);
    read += recognizer.RecognizeCard(image.data()) == 1;
  }
  state.counters["read"] = benchmark::Counter(read, benchmark::Counter::kAvgIterations);
  VCpuTesting_reset();
}
BENCHMARK(BM_RecognizeCardBuiltInModel)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What the per-field construction above costs alone (model entries, layer
// set-up, buffers).
void BM_ConstructCardNumRecognizerBuiltInModel(benchmark::State& state) {
  if (state.range(0) == 0) {
    VCpuTesting_override(VCPU_FAMILY_X86, 0);
  } else {
    VCpuTesting_reset();
  }
  for (auto _ : state) {
    CardNumRecognizer recognizer(ModelBundle::CreateDefaultCardNumModel(), kField, CallerLayouts{},
                                 false);
    benchmark::DoNotOptimize(&recognizer);
  }
  VCpuTesting_reset();
}
BENCHMARK(BM_ConstructCardNumRecognizerBuiltInModel)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
