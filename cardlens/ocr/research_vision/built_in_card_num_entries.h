// The trained card-number model's entries, generated at build time from the
// committed model files (cardlens/models/cardnum).
#ifndef CARDLENS_OCR_RESEARCH_VISION_BUILT_IN_CARD_NUM_ENTRIES_H_
#define CARDLENS_OCR_RESEARCH_VISION_BUILT_IN_CARD_NUM_ENTRIES_H_

#include <cstdint>

#include "ocr/research_vision/model_bundle.h"

namespace research_vision {

// "params_cardnum.txt" and the seven "data_cardnum/" arrays.
constexpr uint32_t kBuiltInCardNumEntryCount = 8;
extern const StaticBundleEntry kBuiltInCardNumEntries[kBuiltInCardNumEntryCount];

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_BUILT_IN_CARD_NUM_ENTRIES_H_
