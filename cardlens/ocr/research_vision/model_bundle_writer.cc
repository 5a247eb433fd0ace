/*
 * Builds a bundle in memory and encodes the arrays that go into it. Entries are collected first
 * and laid out only in Serialize, because the names and sizes of all entries come before the first
 * content. The Encode functions produce content for AddEntry, and their float fields go through
 * AppendU32, which fixes the byte order.
 */
#include "ocr/research_vision/model_bundle_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace research_vision {
namespace {

// Pads by the total length so far, so the vector has to begin where the bundle begins.
void PadTo4(std::vector<uint8_t>* out) {
  while (out->size() % 4 != 0) out->push_back(0);
}

}  // namespace

// Shifting puts the low byte first on any host.
void AppendU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendF32(std::vector<uint8_t>* out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof(bits));
  AppendU32(out, bits);
}

void ModelBundleWriter::AddEntry(const std::string& name, std::vector<uint8_t> content) {
  names_.push_back(name);
  contents_.push_back(std::move(content));
}

void ModelBundleWriter::AddText(const std::string& name, const std::string& text) {
  AddEntry(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> ModelBundleWriter::Serialize() const {
  std::vector<uint8_t> out;
  AppendU32(&out, static_cast<uint32_t>(names_.size()));
  for (const std::string& name : names_) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    PadTo4(&out);
  }
  // Sizes leave out the padding, so a reader has to round them up to find the next content.
  for (const auto& content : contents_) AppendU32(&out, static_cast<uint32_t>(content.size()));
  for (const auto& content : contents_) {
    out.insert(out.end(), content.begin(), content.end());
    PadTo4(&out);
  }
  return out;
}

std::vector<uint8_t> EncodeRawFloats(const std::vector<float>& values) {
  std::vector<uint8_t> out;
  for (float v : values) AppendF32(&out, v);
  return out;
}

std::vector<uint8_t> EncodeQuantized(float minimum, float step, const std::vector<uint8_t>& codes) {
  std::vector<uint8_t> out;
  AppendF32(&out, minimum);
  AppendF32(&out, step);
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

std::vector<uint8_t> QuantizeFloats(const std::vector<float>& values) {
  float lo = 0, hi = 0;
  if (!values.empty()) {
    lo = *std::min_element(values.begin(), values.end());
    hi = *std::max_element(values.begin(), values.end());
  }
  // Equal or missing values would give a step of 0 to divide by, hence 1.
  const float step = hi > lo ? (hi - lo) / 256.0f : 1.0f;
  std::vector<uint8_t> codes;
  for (float v : values) {
    // Value i decodes to minimum + step / 2 + step * code: the bin centre.
    const float code = std::floor((v - lo) / step);
    // The maximum lands on 256 and is clamped: for values from 0 to 256 the step is 1 and 256 gets
    // code 255.
    codes.push_back(static_cast<uint8_t>(std::min(std::max(code, 0.0f), 255.0f)));
  }
  return EncodeQuantized(lo, step, codes);
}

std::vector<uint8_t> EncodeBitpacked(float magnitude, const std::vector<bool>& positive) {
  std::vector<uint8_t> out;
  AppendF32(&out, magnitude);
  std::vector<uint8_t> bits((positive.size() + 7) / 8, 0);
  for (size_t i = 0; i < positive.size(); ++i) {
    // Weight 10 is bit 0x80 >> 2 = 0x20 of byte 1.
    if (positive[i]) bits[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
  }
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

}  // namespace research_vision
