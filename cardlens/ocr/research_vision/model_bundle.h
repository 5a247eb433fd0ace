// A recognizer model: named entries (one parameter text and data arrays) that
// lie in one byte buffer. The bundle indexes the entries in place, parses the
// parameter text and hands out the model's arrays under fixed request names.
#ifndef CARDLENS_OCR_RESEARCH_VISION_MODEL_BUNDLE_H_
#define CARDLENS_OCR_RESEARCH_VISION_MODEL_BUNDLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/model_params.h"

namespace research_vision {

class SuccinctTrie;

// One entry of a model that lies in static storage (the built-in model).
struct StaticBundleEntry {
  const char* name;  // NUL-terminated
  const uint8_t* data;
  uint32_t size;
};

class ModelBundle {
 public:
  // Indexes a serialized bundle: uint32 count N, N NUL-terminated names each
  // padded to 4 bytes, N uint32 sizes, N contents each padded to 4 bytes,
  // ending exactly at `length`. Null when the bytes do not have that form.
  // The buffer must outlive the bundle and start on a 4-byte boundary.
  static std::unique_ptr<ModelBundle> CreateFromBuffer(const uint8_t* bytes, size_t length);

  // Indexes entries that live in static storage (no buffer).
  static std::unique_ptr<ModelBundle> CreateFromStaticEntries(const StaticBundleEntry* entries,
                                                              uint32_t count);

  // The card-number model built into the library ("params_cardnum.txt" and
  // its seven arrays, in static storage; trained by cardlens/models).
  static std::unique_ptr<ModelBundle> CreateDefaultCardNumModel();

  ~ModelBundle();
  ModelBundle(const ModelBundle&) = delete;
  ModelBundle& operator=(const ModelBundle&) = delete;

  // Parses the named entry as parameter text into params(). Returns false when
  // the bundle has no such entry. A token that is no parameter key is logged
  // once; in a bundle read from bytes (app data, which can arrive corrupted)
  // it makes the call return false, while in the library's own static model
  // (a build fault) it ends the process with exit status -1.
  bool LoadParams(const char* entry_name);

  // As LoadParams, but a token that is no key stops the parsing and is
  // reported in `unknown_key`, whatever the bundle's origin.
  enum class ParamsStatus { kLoaded, kMissingEntry, kUnknownKey };
  ParamsStatus TryLoadParams(const char* entry_name, std::string* unknown_key);

  // Index of the first entry of that name, -1 when none.
  int32_t FindEntry(std::string_view name) const;

  // The entry name that an array request stands for; empty for an unknown request.
  std::string ResolveFilenameRequest(std::string_view request) const;

  // n floats of the requested array, quantized or raw as `use_quantization`
  // says, 64-byte aligned and owned by the bundle. Null when the entry is
  // missing or shorter than its encoding of n values.
  const float* LoadFloatArray(size_t n, std::string_view request);
  // n weights of +-magnitude from a bit-packed entry; null as above.
  const float* LoadBitpackedArray(size_t n, std::string_view request);
  // The same entry as it lies in the bundle: its magnitude s and the
  // ceil(n / 8) bytes of n sign bits (set: +s, clear: -s, most significant
  // bit first), which live as long as the bundle's entries. Null as above.
  const uint8_t* FindBitpackedSigns(size_t n, std::string_view request, float* magnitude) const;

  // Reads the requested entry into `trie` and stores its depth. False when the
  // entry is missing or is no well-formed trie.
  bool LoadTrie(std::string_view request, SuccinctTrie* trie, uint32_t* depth);

  const ModelParams& params() const { return params_; }
  ModelParams* mutable_params() { return &params_; }
  const ModelFileNames& file_names() const { return file_names_; }

  uint32_t count() const { return count_; }
  const char* entry_name(uint32_t i) const { return names_[i]; }
  uint32_t entry_size(uint32_t i) const { return sizes_[i]; }
  const uint8_t* entry_data(uint32_t i) const { return contents_[i]; }

 private:
  ModelBundle() = default;
  // The entry a request resolves to, -1 when none.
  int32_t FindRequestedEntry(std::string_view request) const;

  const uint8_t* buffer_ = nullptr;
  // True for bundles of static entries: the library's own model.
  bool built_in_ = false;
  uint32_t count_ = 0;
  std::vector<const char*> names_;
  std::vector<uint32_t> sizes_;
  std::vector<const uint8_t*> contents_;
  std::vector<AlignedFloatArray> arrays_;
  ModelFileNames file_names_;
  ModelParams params_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_MODEL_BUNDLE_H_
