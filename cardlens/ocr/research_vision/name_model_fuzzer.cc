// Fuzz target: a cardholder-name model bundle from the app. The recognizer
// is built from it (parameters, trie, network arrays) and its position
// search, decoding and language model run on fixed inputs. Nothing may
// crash or end the process, an unknown parameter key included.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ocr/research_vision/card_holder_name_recognizer.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/peak_selection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace research_vision;
  std::vector<uint32_t> aligned(size / 4 + 1);
  if (size > 0) std::memcpy(aligned.data(), data, size);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(aligned.data());
  for (int32_t level : {CardHolderNameRecognizer::kLevelNetwork,
                        CardHolderNameRecognizer::kLevelConstant}) {
    CardHolderNameRecognizer recognizer(ModelBundle::CreateFromBuffer(bytes, size),
                                        PlaneDims{63, 375, 3}, level);
    if (!recognizer.IsModelValid()) continue;
    std::vector<float> foreground(177, 0.0f);
    for (size_t i = 0; i < foreground.size(); ++i) foreground[i] = (i % 7 < 3) ? 0.9f : 0.1f;
    recognizer.FindCharPositions(foreground, 150);

    CardHolderNameRecognizer::LineValues values(1);
    CardHolderNameRecognizer::LineOrders orders(1);
    for (int32_t t = 0; t < 8; ++t) {
      std::vector<float> row(kNameAlphabetSize);
      for (int32_t k = 0; k < kNameAlphabetSize; ++k) row[k] = -0.1f * ((k * 7 + t * 3) % 29);
      orders[0].push_back(ArgSortDescending(row));
      values[0].push_back(std::move(row));
    }
    std::vector<NameHypothesis> ended;
    recognizer.BeamSearch(values, orders, 0, &ended);
    for (const char* text : {"b", "bKA", "bK  A", "bKAe", "", "  "}) {
      std::string copy = text;
      recognizer.LanguageModelScore(&copy);
    }
  }
  return 0;
}
