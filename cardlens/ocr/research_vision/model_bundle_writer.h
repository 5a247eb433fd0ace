// Writes model bundles and the array encodings they hold: the inverse of
// ModelBundle's reader, for tests and for our own model tools.
#ifndef CARDLENS_OCR_RESEARCH_VISION_MODEL_BUNDLE_WRITER_H_
#define CARDLENS_OCR_RESEARCH_VISION_MODEL_BUNDLE_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace research_vision {

class ModelBundleWriter {
 public:
  void AddEntry(const std::string& name, std::vector<uint8_t> content);
  void AddText(const std::string& name, const std::string& text);
  // The bundle bytes: count, padded names, sizes, padded contents.
  std::vector<uint8_t> Serialize() const;

 private:
  std::vector<std::string> names_;
  std::vector<std::vector<uint8_t>> contents_;
};

// n float32 values, little-endian.
std::vector<uint8_t> EncodeRawFloats(const std::vector<float>& values);
// float32 minimum, float32 step, one code byte per value.
std::vector<uint8_t> EncodeQuantized(float minimum, float step, const std::vector<uint8_t>& codes);
// Quantizes values to 256 levels between their minimum and maximum.
std::vector<uint8_t> QuantizeFloats(const std::vector<float>& values);
// float32 magnitude, then one bit per weight (set for +magnitude), most
// significant bit first.
std::vector<uint8_t> EncodeBitpacked(float magnitude, const std::vector<bool>& positive);

void AppendU32(std::vector<uint8_t>* out, uint32_t v);
void AppendF32(std::vector<uint8_t>* out, float v);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_MODEL_BUNDLE_WRITER_H_
