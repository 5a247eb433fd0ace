// Little-endian loads from byte buffers that may lie at any address.
#ifndef CARDLENS_OCR_RESEARCH_VISION_BYTE_READER_H_
#define CARDLENS_OCR_RESEARCH_VISION_BYTE_READER_H_

#include <cstdint>
#include <cstring>

namespace research_vision {

inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline float LoadF32(const uint8_t* p) {
  uint32_t bits = LoadU32(p);
  float f;
  std::memcpy(&f, &bits, sizeof(f));
  return f;
}

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_BYTE_READER_H_
