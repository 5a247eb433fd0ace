// Card-number recognition on the 59 x 480 number field with a model of the
// shipped dimensions (528 HoG features, 64-unit bottleneck, 1024 bit-packed
// random features, 11 classes) and pseudo-random weights. Every window
// passes the foreground gate, the slowest case. Reports windows per second
// and the heap allocations made inside the window loop (the aim is none).
// The global operator new below counts allocations and forwards to malloc;
// the compiler cannot see that the matching delete frees with free().
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "benchmark/benchmark.h"
#include "ocr/research_vision/card_num_recognizer.h"
#include "ocr/research_vision/char_classifier.h"
#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/hog_extractor.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/testing/test_models.h"
#include "velmora/testing/cpu_control.h"

namespace {

// Measures recognition as a whole and its parts separately: the window loop, the features of one
// window and the classification of one window. They share one set of model bytes, from which each
// Bundle() call creates a new bundle. This counter is raised by the replaced operator new, and
// BM_ConfidenceMatrix reads it before and after the window loop to get the allocations made there.
std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be mistaken for failure here, so an empty request asks
  // for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace research_vision;

constexpr PlaneDims kField{59, 480, 3};

// Built on first use and deliberately kept until the program ends, so the bytes outlive every
// bundle created from them.
const std::vector<uint8_t>& ModelBytes() {
  static const std::vector<uint8_t>* bytes = [] {
    research_vision_testing::CardNumModelDesign design;
    design.foreground_thresh = -10.0f;
    research_vision_testing::FillRandomWeights(&design, 7);
    return new std::vector<uint8_t>(research_vision_testing::BuildCardNumBundle(design));
  }();
  return *bytes;
}

std::vector<uint8_t> FieldImage() {
  std::mt19937 rng(3);
  std::vector<uint8_t> image(59 * 480 * 3);
  for (auto& v : image) v = static_cast<uint8_t>(rng() % 256);
  return image;
}

std::unique_ptr<ModelBundle> Bundle() {
  const std::vector<uint8_t>& bytes = ModelBytes();
  return ModelBundle::CreateFromBuffer(bytes.data(), bytes.size());
}

// Exposes the window loop of the recognizer.
class WindowLoop : public CardNumRecognizer {
 public:
  // Deriving from the recognizer gives access to PrepareImage. Prepare must run before
  // ComputeConfidenceMatrix, which is given no image of its own.
  WindowLoop() : CardNumRecognizer(Bundle(), kField, CallerLayouts{}, false) {}
  void Prepare(uint8_t* image) { PrepareImage(image); }
};

// The choice applies to the whole process, so callers reset it after their loop. Otherwise a run
// with argument 0 would leave the portable kernels on for BM_HogWindow, which makes no choice
// itself.
void SetKernels(const benchmark::State& state) {
  if (state.range(0) == 0) {
    VCpuTesting_override(VCPU_FAMILY_X86, 0);
  } else {
    VCpuTesting_reset();
  }
}

void BM_RecognizeCardNumber(benchmark::State& state) {
  SetKernels(state);
  const std::vector<uint8_t> original = FieldImage();
  std::vector<uint8_t> image = original;
  srand48(1);
  for (auto _ : state) {
    // RecognizeCard gets a writable buffer, so the pixels are restored to give each round the same
    // input. The copy is part of the measured time.
    std::memcpy(image.data(), original.data(), image.size());
    CardNumRecognizer recognizer(Bundle(), kField, CallerLayouts{}, false);
    benchmark::DoNotOptimize(recognizer.RecognizeCard(image.data()));
  }
  VCpuTesting_reset();
}
BENCHMARK(BM_RecognizeCardNumber)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ConfidenceMatrix(benchmark::State& state) {
  SetKernels(state);
  std::vector<uint8_t> image = FieldImage();
  WindowLoop loop;
  loop.Prepare(image.data());
  const long windows = static_cast<long>(loop.grid_cols()) * loop.grid_rows();
  long allocations = 0;
  for (auto _ : state) {
    // Reading the counter right around the call leaves out allocations made by the set-up and by
    // the benchmark library.
    const long before = g_allocations.load();
    loop.ComputeConfidenceMatrix(true);
    allocations += g_allocations.load() - before;
    benchmark::DoNotOptimize(loop.confidence_matrix());
  }
  state.counters["windows_per_second"] =
      benchmark::Counter(static_cast<double>(windows), benchmark::Counter::kIsIterationInvariantRate);
  // Averaged over windows and rounds: 20 allocations in 10 rounds of 1000 windows would show as
  // 0.002, so even a rare allocation gives a value above zero.
  state.counters["allocations_per_window"] =
      static_cast<double>(allocations) / (static_cast<double>(windows) * state.iterations());
  VCpuTesting_reset();
}
BENCHMARK(BM_ConfidenceMatrix)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_HogWindow(benchmark::State& state) {
  auto bundle = Bundle();
  bundle->LoadParams("params_cardnum.txt");
  std::vector<uint8_t> image = FieldImage();
  HogExtractor hog(kField, *bundle);
  hog.SetImage(image.data());
  // One pixel is lost on each side of the 59 x 480 field, which leaves 57 x 478 gradient
  // positions.
  std::vector<float> bins(57 * 478), magnitudes(bins.size());
  hog.ComputeGradients(bins.data(), magnitudes.data());
  std::vector<HogExtractor::GradientVote> votes(bins.size());
  // Votes are derived from the gradients just computed, and the window features in the loop from
  // the votes, so these steps cannot change places.
  hog.ComputeVotes(bins.data(), magnitudes.data(), votes.size(), votes.data());
  ClassifierWorkspace workspace(hog.GetFeatureDim(), hog.GetNumCells(), *bundle);
  int32_t x = 0;
  for (auto _ : state) {
    hog.ComputeWindowFeatures(x, 10, votes.data(), &workspace);
    // The window moves through 0, 2, 4 up to 398 and then starts again, at a fixed row of 10.
    x = (x + 2) % 400;
    benchmark::DoNotOptimize(workspace.GetFeatures());
  }
}
BENCHMARK(BM_HogWindow);

void BM_ClassifyWindow(benchmark::State& state) {
  SetKernels(state);
  auto bundle = Bundle();
  bundle->LoadParams("params_cardnum.txt");
  CharClassifier classifier(528, bundle.get());
  // 528 features over 24 cells make 22 per cell. BM_HogWindow asks the extractor for both sizes,
  // but there is no extractor here.
  ClassifierWorkspace workspace(528, 24, *bundle);
  std::mt19937 rng(1);
  std::vector<float> features(528);
  for (float& f : features) f = static_cast<float>(rng() % 1000) / 1000.0f;
  for (auto _ : state) {
    // Classify can write to the workspace, so the features are copied in again before each call.
    std::copy(features.begin(), features.end(), workspace.GetFeatures());
    benchmark::DoNotOptimize(classifier.Classify(&workspace, false, 2));
  }
  VCpuTesting_reset();
}
BENCHMARK(BM_ClassifyWindow)->Arg(1)->Arg(0);

}  // namespace
