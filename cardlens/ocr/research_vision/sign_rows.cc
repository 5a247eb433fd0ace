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

uint32_t BitsOf(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof(bits));
  return bits;
}

}  // namespace

constexpr SignFlipTable kSignFlipTable = MakeSignFlipTable();

SignRows::SignRows(const float* rows, size_t n, size_t count) : n_(n), count_(count) {
  const size_t total = n * count;
  if (total == 0 || total / n != count) return;
  const uint32_t magnitude_bits = BitsOf(rows[0]) & ~kSignBit;
  uint32_t other = 0;
  for (size_t i = 0; i < total; ++i) other |= (BitsOf(rows[i]) & ~kSignBit) ^ magnitude_bits;
  if (other != 0) return;
  std::memcpy(&magnitude_, &magnitude_bits, sizeof(magnitude_));
  // The sign bits of values 4k .. 4k + 3 of each row r (nibble r x blocks
  // + k), first value highest; both layouts are put together from them.
  const size_t blocks = n / 4;
  std::vector<uint8_t> nibbles(count * blocks);
  for (size_t r = 0; r < count; ++r) {
    for (size_t k = 0; k < blocks; ++k) {
      const float* v = rows + r * n + 4 * k;
      nibbles[r * blocks + k] = static_cast<uint8_t>(
          BitsOf(v[0]) >> 31 << 3 | BitsOf(v[1]) >> 31 << 2 | BitsOf(v[2]) >> 31 << 1 |
          BitsOf(v[3]) >> 31);
    }
  }
  const size_t row_bytes = n / 8;
  row_signs_.resize(count * row_bytes);
  for (size_t r = 0; r < count; ++r) {
    const uint8_t* row = nibbles.data() + r * blocks;
    for (size_t j = 0; j < row_bytes; ++j) {
      row_signs_[r * row_bytes + j] = static_cast<uint8_t>(row[2 * j] << 4 | row[2 * j + 1]);
    }
  }
  pair_signs_.resize(count / 2 * blocks);
  for (size_t p = 0; p < count / 2; ++p) {
    const uint8_t* low = nibbles.data() + 2 * p * blocks;
    for (size_t k = 0; k < blocks; ++k) {
      pair_signs_[p * blocks + k] = static_cast<uint8_t>(low[k] << 4 | low[blocks + k]);
    }
  }
  valid_ = true;
}

}  // namespace research_vision
