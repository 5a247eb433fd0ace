// A weight matrix whose values are all one magnitude with one sign each (the
// bit-packed hidden layers), held as sign bits. x * (+-m) is, bit for bit,
// +-(x * m) in IEEE arithmetic (rounding is symmetric, and so is flushing
// to zero), so a row kernel can multiply its vector by m once and then add
// the products' values with their signs set by XOR from these few bytes,
// which stay in the first-level cache where the expanded floats stream
// from the second.
#ifndef CARDLENS_OCR_RESEARCH_VISION_SIGN_ROWS_H_
#define CARDLENS_OCR_RESEARCH_VISION_SIGN_ROWS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace research_vision {

// Sign flips of eight lanes: lane q of byte b is 0x80000000 when bit 7 - q
// of b is set (most significant bit first, as the bit-packed entries), else
// 0. 8 KB, 32-byte aligned rows.
struct SignFlipTable {
  alignas(32) uint32_t masks[256][8];
};
extern const SignFlipTable kSignFlipTable;

// Inline, as the row kernels look one up for every block of a row.
inline const uint32_t* SignFlipMasks(uint8_t byte) { return kSignFlipTable.masks[byte]; }

class SignRows {
 public:
  // The count x n matrix (n values per row) of a bit-packed entry: value i
  // (row-major) is s when bit 7 - i mod 8 of bits[i / 8] is set, else s
  // with its sign bit flipped. Valid unless n or count is 0 or their product
  // overflows (then the rows are not kept).
  SignRows(float s, const uint8_t* bits, size_t n, size_t count);

  bool IsValid() const { return valid_; }
  // m: s with its sign bit cleared; every value is m or -m.
  float magnitude() const { return magnitude_; }
  size_t n() const { return n_; }
  size_t count() const { return count_; }

  // Row by row, eight values to a byte: byte j of row r (count x (n / 8)
  // bytes) has bit 7 - q set when value 8j + q of row r is -m. The last
  // n mod 8 values of a row are not held (kernels read them as floats).
  const uint8_t* row_signs() const { return row_signs_.data(); }
  // Rows 2p and 2p + 1 in blocks of four values, the order of
  // PairRowsForAvx: byte k of pair p ((count / 2) x (n / 4) bytes) holds
  // values 4k .. 4k + 3 of row 2p in bits 7 .. 4 and of row 2p + 1 in bits
  // 3 .. 0, set for -m. An odd last row and the last n mod 4 values of each
  // row are not held.
  const uint8_t* pair_signs() const { return pair_signs_.data(); }

 private:
  float magnitude_ = 0.0f;
  size_t n_ = 0;
  size_t count_ = 0;
  std::vector<uint8_t> row_signs_;
  std::vector<uint8_t> pair_signs_;
  bool valid_ = false;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_SIGN_ROWS_H_
