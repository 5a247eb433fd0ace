// Loading the name network's 14 arrays from the name model's bundle into
// 64-byte aligned buffers and the network's weight table.
#ifndef CARDLENS_OCR_RESEARCH_VISION_NAME_NETWORK_WEIGHTS_H_
#define CARDLENS_OCR_RESEARCH_VISION_NAME_NETWORK_WEIGHTS_H_

#include <cstdint>

#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/name_cnn.h"

namespace research_vision {

class ModelBundle;

// Bundle entry names of the biases and weights of layers 1..7.
extern const char* const kNameCnnBiasEntries[kNameCnnLayers];
extern const char* const kNameCnnWeightEntries[kNameCnnLayers];

// Copies the entry's bytes, rounded down to whole int32 values, into a new
// aligned buffer; returns the value count, or -1 (buffer untouched) when
// `out` is null or the bundle has no such entry.
int32_t LoadInt32Entry(const ModelBundle& bundle, const char* entry_name,
                       AlignedArray<int32_t>* out);
// The same for all bytes of the entry; returns the byte count or -1.
int32_t LoadUint8Entry(const ModelBundle& bundle, const char* entry_name,
                       AlignedArray<uint8_t>* out);

// The arrays of one name model; the table points into them. Entries that
// are missing keep a null pointer and count -1, so the table then does not
// fit the network (NameCnnWeightsFit) and the network refuses to run.
class NameNetworkWeights {
 public:
  NameNetworkWeights() = default;
  NameNetworkWeights(const NameNetworkWeights&) = delete;
  NameNetworkWeights& operator=(const NameNetworkWeights&) = delete;

  // Loads the seven bias arrays, then the seven weight arrays.
  void Load(const ModelBundle& bundle);

  const NameCnnWeightTable& table() const { return table_; }

 private:
  AlignedArray<int32_t> biases_[kNameCnnLayers];
  AlignedArray<uint8_t> weights_[kNameCnnLayers];
  NameCnnWeightTable table_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_NAME_NETWORK_WEIGHTS_H_
