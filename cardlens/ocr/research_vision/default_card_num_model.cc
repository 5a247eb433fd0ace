// The built-in card-number model: the trained parameter text and its seven
// arrays, embedded at build time (see cardlens/models/README.md for how they
// are made).
#include "ocr/research_vision/built_in_card_num_entries.h"
#include "ocr/research_vision/model_bundle.h"

namespace research_vision {

std::unique_ptr<ModelBundle> ModelBundle::CreateDefaultCardNumModel() {
  return CreateFromStaticEntries(kBuiltInCardNumEntries, kBuiltInCardNumEntryCount);
}

}  // namespace research_vision
