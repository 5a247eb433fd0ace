// Speed of the cardholder-name recognizer: a whole read of a rendered name
// field (network included), and the beam search alone over a full line of
// 26 positions with five close labels each.
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "ocr/research_vision/card_holder_name_recognizer.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/peak_selection.h"
#include "ocr/research_vision/testing/name_models.h"

namespace {

using research_vision::CardHolderNameRecognizer;

// Both benchmarks build a small model bundle in memory from a design with a few known names, so no
// model file is needed. The whole-read benchmark creates its recognizer inside the timed loop and
// thus includes bundle and recognizer set-up. The beam-search one creates it once and times just
// the search over prepared scores.
void BM_RecognizeName(benchmark::State& state) {
  research_vision_testing::NameModelDesign design;
  design.lm_names = {"KALO MERIDE", "ABCD"};
  const std::vector<uint8_t> bytes = research_vision_testing::BuildNameBundle(design);
  const std::vector<uint8_t> image = research_vision_testing::RenderNameField("KALO MERIDE");
  for (auto _ : state) {
    CardHolderNameRecognizer recognizer(
        research_vision::ModelBundle::CreateFromBuffer(bytes.data(), bytes.size()),
        research_vision::PlaneDims{63, 375, 3}, CardHolderNameRecognizer::kLevelNetwork);
    benchmark::DoNotOptimize(recognizer.Recognize(image.data()));
  }
}
BENCHMARK(BM_RecognizeName)->Unit(benchmark::kMillisecond);

void BM_BeamSearch(benchmark::State& state) {
  research_vision_testing::NameModelDesign design;
  design.lm_names = {"KALO MERIDE", "ABCD", "ORLA DICE"};
  // The bundle carries no network, as the scores are made up below; the recognizer is accordingly
  // created at kLevelConstant.
  design.with_network = false;
  const std::vector<uint8_t> bytes = research_vision_testing::BuildNameBundle(design);
  CardHolderNameRecognizer recognizer(
      research_vision::ModelBundle::CreateFromBuffer(bytes.data(), bytes.size()),
      research_vision::PlaneDims{63, 375, 3}, CardHolderNameRecognizer::kLevelConstant);
  CardHolderNameRecognizer::LineValues values(1);
  CardHolderNameRecognizer::LineOrders orders(1);
  for (int t = 0; t < 26; ++t) {
    std::vector<float> row(29, -8.0f);
    // Five different labels per position get -1.0 down to -1.4, against -8 for the rest. Position
    // 0 favours 0, 5, 10, 15 and 20; position 25 favours 17, 22, 27, 3 and 8.
    for (int r = 0; r < 5; ++r) row[(t * 3 + r * 5) % 29] = -1.0f - 0.1f * r;
    // The order must be taken before the row is moved away on the next line.
    orders[0].push_back(research_vision::ArgSortDescending(row));
    values[0].push_back(std::move(row));
  }
  std::vector<research_vision::NameHypothesis> ended;
  for (auto _ : state) {
    benchmark::DoNotOptimize(recognizer.BeamSearch(values, orders, 0, &ended));
  }
}
BENCHMARK(BM_BeamSearch)->Unit(benchmark::kMillisecond);

}  // namespace
