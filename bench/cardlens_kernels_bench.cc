// Cost per element of the classifiers' dot-product and cosine kernels, both
// variants, at the lengths of the built-in card-number model (528 features,
// 64-unit bottleneck, 1024 random features). "s_per_element" is the time of
// one element; on an ARM build the NEON variants are the intrinsics, elsewhere
// their portable reference (which also models NEON's flush-to-zero).
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/numeric_kernels.h"
#include "ocr/research_vision/sign_rows.h"

namespace {

using research_vision::AlignedFloatAlloc;
using research_vision::AlignedFloatArray;

AlignedFloatArray RandomArray(size_t n, unsigned seed, float low, float high) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(low, high);
  AlignedFloatArray a = AlignedFloatAlloc(n);
  for (size_t i = 0; i < n; ++i) a[i] = value(rng);
  return a;
}

void ReportPerElement(benchmark::State& state, size_t n) {
  const double elements = static_cast<double>(n) * static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(elements));
  state.counters["s_per_element"] =
      benchmark::Counter(elements, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <float (*Kernel)(const float*, const float*, size_t)>
void BM_DotProduct(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const AlignedFloatArray a = RandomArray(n, 1, -1.0f, 1.0f);
  const AlignedFloatArray b = RandomArray(n, 2, -1.0f, 1.0f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Kernel(a.get(), b.get(), n));
  }
  ReportPerElement(state, n);
}
BENCHMARK_TEMPLATE(BM_DotProduct, research_vision::DotProductNeon)->Arg(64)->Arg(528)->Arg(1024);
BENCHMARK_TEMPLATE(BM_DotProduct, research_vision::DotProductPlain)->Arg(64)->Arg(528)->Arg(1024);

template <void (*Kernel)(float*, size_t)>
void BM_Cosine(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  // Applied to its own output from the second round on: the kernels take
  // the same time for every argument, so that costs nothing in accuracy.
  AlignedFloatArray values = RandomArray(n, 3, -8.0f, 8.0f);
  for (auto _ : state) {
    Kernel(values.get(), n);
    benchmark::ClobberMemory();
  }
  ReportPerElement(state, n);
}
BENCHMARK_TEMPLATE(BM_Cosine, research_vision::CosineInPlaceNeon)->Arg(1024);
BENCHMARK_TEMPLATE(BM_Cosine, research_vision::CosineInPlacePlain)->Arg(1024);

// The built-in model's hidden layer (1024 rows of 64 values, each +-m) for
// a layer group of four vectors, as the classifier runs it. Arg 0: 1 for the
// portable NEON lanes, 0 for the plain ones; arg 1: 1 for the sign form, 0
// for the floats (with the plain AVX kernel's row-pair copy).
void BM_HiddenLayer(benchmark::State& state) {
  constexpr size_t kN = 64, kRows = 1024, kVectors = 4;
  research_vision::CpuCapabilities capabilities;
  research_vision::GetCpuCapabilities(&capabilities);
  capabilities.use_neon = state.range(0) == 1;
  const bool signs_form = state.range(1) == 1;
  constexpr float kMagnitude = 0.0625f;
  std::mt19937 rng(4);
  std::vector<uint8_t> bits(kN * kRows / 8);
  for (uint8_t& byte : bits) byte = static_cast<uint8_t>(rng() & 0xff);
  AlignedFloatArray rows = AlignedFloatAlloc(kN * kRows);
  for (size_t i = 0; i < kN * kRows; ++i) {
    rows[i] = (bits[i / 8] >> (7 - i % 8)) & 1 ? kMagnitude : -kMagnitude;
  }
  const research_vision::SignRows signs(kMagnitude, bits.data(), kN, kRows);
  AlignedFloatArray pairs;
#if defined(__x86_64__) || defined(__i386__)
  pairs = AlignedFloatAlloc(research_vision::PairedRowsLength(kN, kRows));
  research_vision::PairRowsForAvx(rows.get(), kN, kRows, pairs.get());
#endif
  AlignedFloatArray inputs[kVectors], scaled[kVectors], outputs[kVectors];
  const float* a[kVectors];
  float* y[kVectors];
  float* out[kVectors];
  for (size_t w = 0; w < kVectors; ++w) {
    inputs[w] = RandomArray(kN, 5 + static_cast<unsigned>(w), -1.0f, 1.0f);
    scaled[w] = AlignedFloatAlloc(kN);
    outputs[w] = AlignedFloatAlloc(kRows);
    a[w] = inputs[w].get();
    y[w] = scaled[w].get();
    out[w] = outputs[w].get();
  }
  for (auto _ : state) {
    if (signs_form) {
      research_vision::DotProductSignRowsBatch(capabilities, a, kVectors, signs, rows.get(), y,
                                               out, true);
    } else {
      research_vision::DotProductRowsBatch(capabilities, a, kVectors, rows.get(), kN, kRows, out,
                                           true, pairs.get());
    }
    benchmark::ClobberMemory();
  }
  ReportPerElement(state, kN * kRows * kVectors);
}
BENCHMARK(BM_HiddenLayer)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

}  // namespace
