// The built-in card-number model. The trained parameter text and its seven
// arrays plug in here as StaticBundleEntry rows ("params_cardnum.txt" and
// the "data_cardnum/" arrays); this build carries none of them yet.
#include "ocr/research_vision/model_bundle.h"

namespace research_vision {

std::unique_ptr<ModelBundle> ModelBundle::CreateDefaultCardNumModel() {
  return CreateFromStaticEntries(nullptr, 0);
}

}  // namespace research_vision
