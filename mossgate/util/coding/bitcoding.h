#ifndef UTIL_CODING_BITCODING_H_
#define UTIL_CODING_BITCODING_H_

#include <cstddef>
#include <cstdint>

#include "util/coding/coder.h"

namespace util {

// Writes bits least significant first; every 64 collected bits go out as
// eight little-endian bytes.
//
// Invariant: 0 <= bits_ < 64, and no bit of acc_ at or above bits_ is set.
class BitEncoder {
 public:
  BitEncoder() = default;
  BitEncoder(void* buffer, size_t capacity) : encoder_(buffer, capacity) {}

  // Appends the low `n` (0 to 32) bits of `value`.
  void Put(uint32_t value, int n);
  // Appends k - 1 one-bits and a zero-bit (k >= 1).
  void PutUnary(int k);
  // Appends the Elias-gamma code of v >= 1 (2 floor(log2 v) + 1 bits).
  void PutGamma(uint32_t v);
  // The same, computed without the table.
  void PutGammaDirect(uint32_t v);
  // Pads to a byte boundary (zeros, or ones when asked) and writes out the
  // remaining bytes.
  void Flush(bool fill_with_ones = false);

  // Bits appended so far.
  uint64_t bits_written() const { return bits_total_; }
  // Bytes written out so far.
  size_t length() const { return encoder_.length(); }
  const uint8_t* data() const { return encoder_.base(); }

 private:
  uint64_t acc_ = 0;
  int bits_ = 0;
  uint64_t bits_total_ = 0;
  Encoder encoder_;
};

// Reads bits least significant first from a byte range.
//
// Invariant: 0 <= bits_ <= 64, and pos_ <= end_.
class BitDecoder {
 public:
  BitDecoder(const void* data, size_t size)
      : pos_(static_cast<const uint8_t*>(data)), end_(pos_ + size) {}

  // Reads `n` (0 to 32) bits; false when fewer remain.
  bool Get(int n, uint32_t* value);
  // Counts one-bits up to the next zero-bit; k is that count plus one.
  bool GetUnary(uint32_t* k);
  // Reads one Elias-gamma value; false when the input ends first or the value
  // does not fit 32 bits.
  bool GetGamma(uint32_t* v);

 private:
  bool Fill(int n);

  uint64_t window_ = 0;
  int bits_ = 0;
  const uint8_t* pos_;
  const uint8_t* end_;
};

// Entry i (1 to 255): code bits of gamma(i) in the low 24 bits, code length
// in the high 8 bits. Entry 0 is unused. Built and verified when the library
// is loaded.
uint32_t GammaTableEntry(int i);

}  // namespace util

#endif  // UTIL_CODING_BITCODING_H_
