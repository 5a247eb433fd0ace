/*
 * Indexes a model's entries as names, sizes and content pointers, then serves parameters and
 * weight arrays from them. An array request goes through a fixed table to a slot of file_names_,
 * which gives the entry name and so the index; the parameters therefore have to be loaded before
 * arrays are requested, and use_quantization comes from them too. Entry bytes stay where they lie,
 * while decoded floats go into new arrays that arrays_ keeps for the life of the bundle.
 */
#include "ocr/research_vision/model_bundle.h"

#include <cstring>

#include "ocr/research_vision/byte_reader.h"
#include "ocr/research_vision/log_sink.h"
#include "ocr/research_vision/param_text_parser.h"
#include "ocr/research_vision/succinct_trie.h"

namespace research_vision {
namespace {

uint64_t RoundUp4(uint64_t v) { return (v + 3) & ~uint64_t{3}; }

struct RequestName {
  const char* request;
  ModelFile file;
};

// A new kind of array needs a row here, or ResolveFilenameRequest logs the request and returns an
// empty name.
constexpr RequestName kRequests[] = {
    {"mean_vector_2nd", kBottleneckOffset2ndFile},
    {"bottleneck_weights_2nd", kBottleneckWeights2ndFile},
    {"mean_vector_3rd", kBottleneckOffset3rdFile},
    {"bottleneck_weights_3rd", kBottleneckWeights3rdFile},
    {"hidden_bias_2nd", kHiddenBias2ndFile},
    {"hidden_weights_2nd", kHiddenWeights2ndFile},
    {"hidden_bias_3rd", kHiddenBias3rdFile},
    {"hidden_weights_3rd", kHiddenWeights3rdFile},
    {"output_bias_2nd", kOutputBias2ndFile},
    {"output_weights_2nd", kOutputWeights2ndFile},
    {"output_bias_3rd", kOutputBias3rdFile},
    {"output_weights_3rd", kOutputWeights3rdFile},
    {"svm_weights_foreground", kSvmWeightsForegroundFile},
    {"language_model_file", kLanguageModelFile},
    {"trie_language_model_file", kTrieLanguageModelFile},
};

}  // namespace

// Runs three passes, over names, sizes and contents, and keeps cursor a multiple of 4 between
// entries. Take one entry "p" of 5 bytes: the name ends at 6 and pads to 8, its size lies at 8,
// the contents at 12 to 16, and padding takes cursor to 20, which has to be the length.
std::unique_ptr<ModelBundle> ModelBundle::CreateFromBuffer(const uint8_t* bytes, size_t length) {
  std::unique_ptr<ModelBundle> bundle(new ModelBundle());
  bundle->buffer_ = bytes;
  // The buffer comes from the app: every length is checked before it is
  // read, with offsets compared against the remaining length so that no
  // sum can wrap around.
  if (bytes == nullptr || length < 4) {
    LogLine("Buffer too short to hold the file count");
    return nullptr;
  }
  const uint64_t end = length;
  const uint32_t count = LoadU32(bytes);
  bundle->count_ = count;
  LogLine("Reading %d files from bytearray", static_cast<int>(count));
  uint64_t cursor = 4;

  // Each pass uses up at least 4 bytes or fails, so a huge count stops at the end of the buffer.
  // cursor never exceeds end at the top of the loop, which keeps the memchr length from wrapping.
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = reinterpret_cast<const char*>(bytes + cursor);
    const void* nul = std::memchr(bytes + cursor, '\0', end - cursor);
    // A missing NUL moves cursor to the end, so the check below refuses the name before it is
    // logged as a string.
    cursor = nul == nullptr ? end : static_cast<const uint8_t*>(nul) - bytes + 1;
    cursor = RoundUp4(cursor);
    if (cursor >= end) {
      LogLine("File name didn't terminate within buffer");
      return nullptr;
    }
    LogLine("Found file name %s", name);
    bundle->names_.push_back(name);
  }

  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t size_offset = cursor + 4 * uint64_t{i};
    if (size_offset + 4 <= end) {
      bundle->sizes_.push_back(LoadU32(bytes + size_offset));
      LogLine("File %d has size %d", static_cast<int>(i), static_cast<int>(bundle->sizes_.back()));
    }
    // At least one byte must follow every size.
    if (size_offset + 4 >= end) {
      LogLine("Reached end of buffer while reading file sizes");
      return nullptr;
    }
  }
  cursor += 4 * uint64_t{count};

  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t size = bundle->sizes_[i];
    // cursor is tested first, as padding can carry it past the end (contents up to 17 in an
    // 18-byte buffer round to 20) and the subtraction would then wrap.
    if (cursor > end || size > end - cursor) {
      LogLine("File contents too large for buffer");
      return nullptr;
    }
    bundle->contents_.push_back(bytes + cursor);
    cursor = RoundUp4(cursor + size);
  }
  // Refuses trailing bytes, and with them any length that is no multiple of 4.
  if (cursor != end) {
    LogLine("Didn't reach expected end of buffer");
    return nullptr;
  }
  return bundle;
}

std::unique_ptr<ModelBundle> ModelBundle::CreateFromStaticEntries(const StaticBundleEntry* entries,
                                                                  uint32_t count) {
  std::unique_ptr<ModelBundle> bundle(new ModelBundle());
  bundle->built_in_ = true;
  bundle->count_ = count;
  for (uint32_t i = 0; i < count; ++i) {
    bundle->names_.push_back(entries[i].name);
    bundle->sizes_.push_back(entries[i].size);
    bundle->contents_.push_back(entries[i].data);
  }
  return bundle;
}

// Frees the arrays in arrays_, so pointers from LoadFloatArray and LoadBitpackedArray end here;
// the buffer and static entries are not owned.
ModelBundle::~ModelBundle() = default;

ModelBundle::ParamsStatus ModelBundle::TryLoadParams(const char* entry_name,
                                                     std::string* unknown_key) {
  const int32_t index = FindEntry(entry_name);
  if (index < 0) {
    LogLine("I cannot find the parameter file \"%s\"!", entry_name);
    return ParamsStatus::kMissingEntry;
  }
  LogLine("reading parameter(s)...");
  const ParamTextOutcome outcome =
      ParseParamText(reinterpret_cast<const char*>(contents_[index]), sizes_[index], &params_,
                     &file_names_);
  if (!outcome.ok) {
    *unknown_key = outcome.unknown_key;
    return ParamsStatus::kUnknownKey;
  }
  return ParamsStatus::kLoaded;
}

bool ModelBundle::LoadParams(const char* entry_name) {
  std::string unknown_key;
  const ParamsStatus status = TryLoadParams(entry_name, &unknown_key);
  if (status == ParamsStatus::kUnknownKey) {
    LogLine("I do not recognize parameter \"%s\"!", unknown_key.c_str());
    if (built_in_) ExitOnModelError();
  }
  return status == ParamsStatus::kLoaded;
}

int32_t ModelBundle::FindEntry(std::string_view name) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (std::string_view(names_[i]) == name) return static_cast<int32_t>(i);
  }
  return -1;
}

std::string ModelBundle::ResolveFilenameRequest(std::string_view request) const {
  for (const RequestName& r : kRequests) {
    if (request == r.request) return file_names_[r.file];
  }
  LogLine("I do not understand the filename request for \"%.*s\"!",
          static_cast<int>(request.size()), request.data());
  return std::string();
}

int32_t ModelBundle::FindRequestedEntry(std::string_view request) const {
  const std::string name = ResolveFilenameRequest(request);
  const int32_t index = FindEntry(name);
  if (index < 0) {
    LogLine("I cannot find the model file \"%s\"!", name.c_str());
  }
  return index;
}

const float* ModelBundle::LoadFloatArray(size_t n, std::string_view request) {
  const int32_t index = FindRequestedEntry(request);
  if (index < 0) return nullptr;
  const uint8_t* data = contents_[index];
  const uint64_t size = sizes_[index];
  // Quantized entries hold two floats and then a byte per value, raw ones 4 bytes per value: 108
  // against 400 bytes for n = 100. A longer entry passes and its tail is ignored.
  const uint64_t needed = params_.use_quantization ? 8 + uint64_t{n} : 4 * uint64_t{n};
  if (size < needed) {
    LogLine("Model file \"%s\" holds %d bytes, %d needed", names_[index],
            static_cast<int>(size), static_cast<int>(needed));
    return nullptr;
  }
  AlignedFloatArray array = AlignedFloatAlloc(n);
  // Taken before the handle moves into arrays_, which owns the memory from then on. Each
  // successful call decodes and stores a new array, even for a repeated request.
  float* out = array.get();
  if (params_.use_quantization) {
    const float minimum = LoadF32(data);
    const float step = LoadF32(data + 4);
    // The bin centre is formed once in double, as the model tools did.
    const float first =
        static_cast<float>(static_cast<double>(minimum) + static_cast<double>(step) / 2);
    // With minimum -1 and step 0.5, first is -0.75 and byte 3 decodes to -0.75 + 1.5 = 0.75.
    for (size_t i = 0; i < n; ++i) out[i] = first + step * static_cast<float>(data[8 + i]);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = LoadF32(data + 4 * i);
  }
  arrays_.push_back(std::move(array));
  return out;
}

const uint8_t* ModelBundle::FindBitpackedSigns(size_t n, std::string_view request,
                                               float* magnitude) const {
  const int32_t index = FindRequestedEntry(request);
  if (index < 0) return nullptr;
  const uint8_t* data = contents_[index];
  // Rounds the sign bits up to whole bytes: n = 10 needs 4 + 2 = 6 bytes.
  const uint64_t needed = 4 + (uint64_t{n} + 7) / 8;
  if (sizes_[index] < needed) {
    LogLine("Model file \"%s\" holds %d bytes, %d needed", names_[index],
            static_cast<int>(sizes_[index]), static_cast<int>(needed));
    return nullptr;
  }
  *magnitude = LoadF32(data);
  return data + 4;
}

const float* ModelBundle::LoadBitpackedArray(size_t n, std::string_view request) {
  float magnitude;
  const uint8_t* bits = FindBitpackedSigns(n, request, &magnitude);
  if (bits == nullptr) return nullptr;
  AlignedFloatArray array = AlignedFloatAlloc(n);
  float* out = array.get();
  // A set bit gives the magnitude, a clear one its negation: the same value
  // with the sign bit flipped, formed on the bit pattern a byte at a time
  // (the weight matrices are loaded with every recognizer).
  uint32_t magnitude_bits;
  std::memcpy(&magnitude_bits, &magnitude, sizeof(magnitude_bits));
  // k counts from the top bit. With magnitude 0.5, byte 0xA0 gives 0.5, -0.5, 0.5 and then -0.5
  // five times.
  auto value = [magnitude_bits](uint32_t byte, size_t k) {
    const uint32_t clear = ((byte >> (7 - k)) & 1u) ^ 1u;
    const uint32_t v = magnitude_bits ^ (clear << 31);
    float f;
    std::memcpy(&f, &v, sizeof(f));
    return f;
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint32_t byte = bits[i / 8];
    for (size_t k = 0; k < 8; ++k) out[i + k] = value(byte, k);
  }
  for (; i < n; ++i) out[i] = value(bits[i / 8], i % 8);
  arrays_.push_back(std::move(array));
  return out;
}

bool ModelBundle::LoadTrie(std::string_view request, SuccinctTrie* trie, uint32_t* depth) {
  const int32_t index = FindRequestedEntry(request);
  if (index < 0) return false;
  const size_t size = sizes_[index];
  // The trie takes ownership of its bytes, so it gets a copy and not the bundle's pointer. An
  // empty entry still allocates one byte, while the size passed on stays 0.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), contents_[index], size);
  // depth is stored even when the bytes are refused, and a missing entry leaves it untouched, so
  // it counts only after a true result.
  const bool ok = trie->DeserializeSuccinct(std::move(copy), size);
  *depth = trie->GetDepth();
  return ok;
}

}  // namespace research_vision
