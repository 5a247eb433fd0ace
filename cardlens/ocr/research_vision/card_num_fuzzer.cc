// The card-number recognizer with the caller's layouts, as
// CreditCardRecognizer hands them over: positions, digit counts and bonus
// flags of any lengths and values (none selects the built-in layouts), the
// checksum switch, and a number field drawn from the input. Byte 0 holds the
// checksum switch, the array lengths and the model: mostly a small one with
// fixed pseudo-random weights, whose confidences reach the layout search
// hundreds of times faster than the built-in model's full classification,
// and sometimes the built-in model itself. The layouts follow, then bytes
// tiled over the field's columns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_bytes.h"
#include "ocr/research_vision/card_num_recognizer.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/testing/test_models.h"

namespace {

constexpr research_vision::PlaneDims kField{59, 480, 3};

std::unique_ptr<research_vision::ModelBundle> Model(bool built_in) {
  if (built_in) return research_vision::ModelBundle::CreateDefaultCardNumModel();
  static const std::vector<uint8_t> small = [] {
    research_vision_testing::CardNumModelDesign design;
    design.dim_bottleneck = 8;
    design.dim_hidden_2nd = 32;
    research_vision_testing::FillRandomWeights(&design, 5);
    return research_vision_testing::BuildCardNumBundle(design);
  }();
  return research_vision::ModelBundle::CreateFromBuffer(small.data(), small.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes in(data, size);
  const uint8_t shape = in.Byte();
  const bool checksum_disabled = (shape & 1) != 0;
  const size_t layouts = (shape >> 1) & 7;  // 0: the built-in layouts
  // Mostly arrays that match the layout count; sometimes one entry off.
  const bool mismatched = (shape & 0x10) != 0;
  std::vector<int32_t> counts(layouts);
  std::vector<float> positions(19 * layouts + (mismatched ? 1 : 0));
  std::vector<uint8_t> flags(layouts);
  for (int32_t& count : counts) count = in.Int({16, 15, 14, 19, 0, 20});
  for (size_t i = 0; i < positions.size(); ++i) {
    positions[i] = in.Float({static_cast<float>(i % 19) + (i % 19 >= 4 ? 0.5f : 0.0f), 0.0f});
  }
  for (uint8_t& flag : flags) flag = in.Byte() & 1;

  std::vector<uint8_t> image(static_cast<size_t>(kField.rows) * kField.cols * kField.planes, 128);
  size_t got = 0;
  const uint8_t* pixels = in.Take(in.remaining(), &got);
  if (got > 0) {
    // Whole columns of the first plane repeat, so a few bytes draw a field.
    for (size_t i = 0; i < image.size(); ++i) image[i] = pixels[(i % (kField.rows * 64)) % got];
  }

  research_vision::CallerLayouts caller;
  caller.positions = positions.empty() ? nullptr : positions.data();
  caller.num_positions = positions.size();
  caller.digit_counts = counts.empty() ? nullptr : counts.data();
  caller.num_layouts = counts.size();
  caller.bonus_flags = flags.empty() ? nullptr : flags.data();
  caller.num_flags = flags.size();
  srand48(5);
  research_vision::CardNumRecognizer recognizer(
      Model((shape & 0x20) != 0), kField, caller,
      checksum_disabled);
  recognizer.RecognizeCard(image.data());
  const int count = recognizer.GetResult()->GetCount();
  if (count < 0 || count > research_vision::CardRecognizer::kMaxPositions) __builtin_trap();
  return 0;
}
