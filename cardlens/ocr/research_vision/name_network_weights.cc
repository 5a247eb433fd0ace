/*
 * Copies named bundle entries into aligned buffers and publishes them through a table of raw
 * pointers and counts. One template does the copying for both element types, and Load runs it over
 * the two name lists, which are indexed by layer. The buffers own the memory, so table pointers
 * last only until the next Load or the end of the object.
 */
#include "ocr/research_vision/name_network_weights.h"

#include <cstring>

#include "ocr/research_vision/model_bundle.h"

namespace research_vision {
namespace {

// The old buffer is replaced only after the new one is filled, so each -1 return leaves it alone.
// The division drops a partial last value: 9 bytes give two int32 values.
template <typename T>
int32_t LoadEntry(const ModelBundle& bundle, const char* entry_name, AlignedArray<T>* out) {
  if (out == nullptr || entry_name == nullptr) return -1;
  const int32_t index = bundle.FindEntry(entry_name);
  if (index < 0) return -1;
  const uint32_t count = bundle.entry_size(static_cast<uint32_t>(index)) / sizeof(T);
  AlignedArray<T> buffer(static_cast<T*>(AlignedAllocBytes(count, sizeof(T))));
  std::memcpy(buffer.get(), bundle.entry_data(static_cast<uint32_t>(index)), count * sizeof(T));
  *out = std::move(buffer);
  return static_cast<int32_t>(count);
}

}  // namespace

// Position in the list is the layer index, so the order must match the network. The last layer's
// names follow a different pattern from the others.
const char* const kNameCnnBiasEntries[kNameCnnLayers] = {
    "data_Network_1Conv_convolution_Fold_bias.dat", "data_Network_2Conv_convolution_Fold_bias.dat",
    "data_Network_3Conv_convolution_Fold_bias.dat", "data_Network_4Conv_convolution_Fold_bias.dat",
    "data_Network_5Conv_convolution_Fold_bias.dat", "data_Network_6Conv_convolution_Fold_bias.dat",
    "data_Network_7Conv_convolution_bias.dat",
};

const char* const kNameCnnWeightEntries[kNameCnnLayers] = {
    "data_Network_1Conv_mul_fold.dat", "data_Network_2Conv_mul_fold.dat",
    "data_Network_3Conv_mul_fold.dat", "data_Network_4Conv_mul_fold.dat",
    "data_Network_5Conv_mul_fold.dat", "data_Network_6Conv_mul_fold.dat",
    "data_Network_7Conv_weights.dat",
};

int32_t LoadInt32Entry(const ModelBundle& bundle, const char* entry_name,
                       AlignedArray<int32_t>* out) {
  return LoadEntry(bundle, entry_name, out);
}

int32_t LoadUint8Entry(const ModelBundle& bundle, const char* entry_name,
                       AlignedArray<uint8_t>* out) {
  return LoadEntry(bundle, entry_name, out);
}

void NameNetworkWeights::Load(const ModelBundle& bundle) {
  table_ = NameCnnWeightTable();
  for (int32_t l = 0; l < kNameCnnLayers; ++l) {
    // A missing entry leaves its buffer untouched, so without this reset a second Load would pair
    // the previous model's array with a count of -1.
    biases_[l].reset();
    table_.bias_counts[l] = LoadInt32Entry(bundle, kNameCnnBiasEntries[l], &biases_[l]);
    table_.biases[l] = biases_[l].get();
  }
  for (int32_t l = 0; l < kNameCnnLayers; ++l) {
    weights_[l].reset();
    table_.weight_bytes[l] = LoadUint8Entry(bundle, kNameCnnWeightEntries[l], &weights_[l]);
    table_.weights[l] = weights_[l].get();
  }
}

}  // namespace research_vision
