#include "ocr/research_vision/sign_rows.h"

#include <cstring>

namespace research_vision {
namespace {

constexpr uint32_t kSignBit = 0x80000000u;

constexpr SignFlipTable MakeSignFlipTable() {
  SignFlipTable table{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    for (uint32_t q = 0; q < 8; ++q) table.masks[byte][q] = ((byte >> (7 - q)) & 1u) * kSignBit;
  }
  return table;
}

}  // namespace

constexpr SignFlipTable kSignFlipTable = MakeSignFlipTable();

SignRows::SignRows(float s, const uint8_t* bits, size_t n, size_t count) : n_(n), count_(count) {
  const size_t total = n * count;
  if (total == 0 || total / n != count) return;
  uint32_t s_bits;
  std::memcpy(&s_bits, &s, sizeof(s_bits));
  const uint32_t magnitude_bits = s_bits & ~kSignBit;
  std::memcpy(&magnitude_, &magnitude_bits, sizeof(magnitude_));
  // A value is -m where its bit is clear and s is not negative, or set and
  // s is.
  const uint32_t flip = (s_bits >> 31) != 0 ? 0u : 0xfu;
  const size_t blocks = n / 4;
  const size_t row_bytes = n / 8;
  row_signs_.resize(count * row_bytes);
  pair_signs_.resize(count / 2 * blocks);
  uint8_t* row_out = row_signs_.data();
  uint8_t* pair_out = pair_signs_.data();
  if (n % 8 == 0) {
    // Rows start on a byte: the row bytes are the entry's own, the pair
    // bytes their halves side by side.
    const uint8_t flip_byte = static_cast<uint8_t>(flip * 0x11u);
    for (size_t i = 0; i < count * row_bytes; ++i) row_out[i] = bits[i] ^ flip_byte;
    for (size_t p = 0; p < count / 2; ++p) {
      const uint8_t* low = row_out + 2 * p * row_bytes;
      const uint8_t* high = low + row_bytes;
      uint8_t* pair = pair_out + p * blocks;
      for (size_t j = 0; j < row_bytes; ++j) {
        pair[2 * j] = static_cast<uint8_t>((low[j] & 0xf0u) | high[j] >> 4);
        pair[2 * j + 1] = static_cast<uint8_t>((low[j] & 0x0fu) << 4 | (high[j] & 0x0fu));
      }
    }
    valid_ = true;
    return;
  }
  // Rows that start inside a byte: each block of four values from a window
  // of two bytes (the bits with a zero byte after them), nibble r x blocks
  // + k for values 4k .. 4k + 3 of row r, first value highest.
  const size_t size = (total + 7) / 8;
  std::vector<uint8_t> padded(size + 1, 0);
  std::memcpy(padded.data(), bits, size);
  const uint8_t* b = padded.data();
  std::vector<uint8_t> nibbles(count * blocks);
  uint8_t* nibble = nibbles.data();
  for (size_t r = 0; r < count; ++r) {
    for (size_t k = 0; k < blocks; ++k) {
      const size_t first = r * n + 4 * k;
      const uint32_t window = uint32_t{b[first / 8]} << 8 | b[first / 8 + 1];
      *nibble++ = static_cast<uint8_t>(((window >> (12 - first % 8)) & 0xfu) ^ flip);
    }
  }
  for (size_t r = 0; r < count; ++r) {
    const uint8_t* row = nibbles.data() + r * blocks;
    for (size_t j = 0; j < row_bytes; ++j) {
      row_out[r * row_bytes + j] = static_cast<uint8_t>(row[2 * j] << 4 | row[2 * j + 1]);
    }
  }
  for (size_t p = 0; p < count / 2; ++p) {
    const uint8_t* low = nibbles.data() + 2 * p * blocks;
    for (size_t k = 0; k < blocks; ++k) {
      pair_out[p * blocks + k] = static_cast<uint8_t>(low[k] << 4 | low[blocks + k]);
    }
  }
  valid_ = true;
}

}  // namespace research_vision
