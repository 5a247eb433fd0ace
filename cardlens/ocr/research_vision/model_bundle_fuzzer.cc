// Fuzz target: a model bundle from the app, every entry parsed as parameter
// text, read as a trie and loaded as arrays. Nothing may crash or end the
// process.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/succinct_trie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace research_vision;
  // The app's arrays start on a 4-byte boundary.
  std::vector<uint32_t> aligned(size / 4 + 1);
  if (size > 0) std::memcpy(aligned.data(), data, size);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(aligned.data());
  std::unique_ptr<ModelBundle> bundle = ModelBundle::CreateFromBuffer(bytes, size);
  if (bundle == nullptr) return 0;
  for (uint32_t i = 0; i < bundle->count() && i < 16; ++i) {
    bundle->LoadParams(bundle->entry_name(i));
    const size_t entry_size = bundle->entry_size(i);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[entry_size + 1]);
    if (entry_size > 0) std::memcpy(copy.get(), bundle->entry_data(i), entry_size);
    SuccinctTrie trie;
    if (trie.DeserializeSuccinct(std::move(copy), entry_size)) {
      std::deque<std::string> history;
      float cost = 0;
      uint64_t state = 0;
      for (const char* label : {"a", "b", "c", "A", " ", "e"}) {
        trie.GetNgramCost(label, &history, &state, &cost);
      }
      for (uint32_t k = 0; k < 64; ++k) trie.Select(k);
    }
  }
  // Arrays under every request name, with the lengths the parameters ask for.
  const ModelParams& p = bundle->params();
  const int64_t lengths[] = {p.dim_bottleneck, p.dim_hidden_2nd, p.num_classes, 1, 64, 1024};
  const char* const requests[] = {"mean_vector_2nd", "hidden_bias_2nd", "output_bias_2nd",
                                  "hidden_weights_2nd", "svm_weights_foreground",
                                  "trie_language_model_file"};
  for (const char* request : requests) {
    for (int64_t n : lengths) {
      if (n < 0 || n > (int64_t{1} << 20)) continue;
      bundle->LoadFloatArray(static_cast<size_t>(n), request);
      bundle->LoadBitpackedArray(static_cast<size_t>(n), request);
    }
  }
  SuccinctTrie trie;
  uint32_t depth = 0;
  bundle->LoadTrie("trie_language_model_file", &trie, &depth);
  return 0;
}
