/*
 * Writes and reads bit streams of fixed-width fields, unary counts and Elias-gamma codes, least
 * significant bit first. The encoder gathers bits in a 64-bit accumulator and passes full words to
 * Encoder; Flush must be called to get the remainder out. Gamma codes for values below 256 come
 * from a table that is built with PutGammaDirect at load and then checked by decoding it.
 */
#include "util/coding/bitcoding.h"

#include "base/logging.h"

namespace util {
namespace {

constexpr char kSourceFile[] = "util/coding/bitcoding";
constexpr int kTableSize = 256;

// Zero-filled until the load-time build runs; PutGamma takes a zero entry as not built and
// computes the code instead. For 3 the entry is 0x03000005: length 3, code bits 1,0,1.
uint32_t gamma_table[kTableSize];

uint32_t LowBits(uint32_t value, int n) {
  return n >= 32 ? value : (value & ((uint32_t{1} << n) - 1));
}

int FloorLog2(uint32_t v) {
  int b = 0;
  while (v >>= 1) ++b;
  return b;
}

uint32_t LoadLittleEndian32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void BuildGammaTable() {
  for (uint32_t i = 1; i < kTableSize; ++i) {
    uint8_t buffer[8] = {0};
    uint64_t n;
    {
      BitEncoder encoder(buffer, sizeof(buffer));
      encoder.PutGammaDirect(i);
      n = encoder.bits_written();
      encoder.Flush();
    }
    const uint32_t value = LowBits(LoadLittleEndian32(buffer), static_cast<int>(n));
    // Codes for values up to 255 take at most 15 bits, so they stay clear of the length in the top
    // byte.
    CHECK_EQ_AT((value & 0xffffff), value, kSourceFile, 153);
    gamma_table[i] = value | static_cast<uint32_t>(n) << 24;
  }
}

void CheckGammaTable() {
  uint8_t buffer[2048] = {0};
  {
    BitEncoder encoder(buffer, sizeof(buffer));
    for (uint32_t i = 1; i < kTableSize; ++i) encoder.PutGamma(i);
    encoder.Flush();
  }
  BitDecoder bd(buffer, sizeof(buffer));
  for (uint32_t i = 1; i < kTableSize; ++i) {
    uint32_t v = 0;
    CHECK_AT(bd.GetGamma(&v), kSourceFile, 170);
    CHECK_EQ_AT(v, i, kSourceFile, 171);
  }
}

// Runs at load; a table that does not decode back ends the load.
const bool gamma_table_ready = (BuildGammaTable(), CheckGammaTable(), true);

}  // namespace

void BitEncoder::Put(uint32_t value, int n) {
  if (n <= 0) return;
  const uint64_t bits = LowBits(value, n);
  acc_ |= bits << bits_;
  bits_total_ += static_cast<uint64_t>(n);
  const int filled = bits_ + n;
  if (filled < 64) {
    bits_ = filled;
    return;
  }
  // With bits_ at 60 and n at 8, the low four bits complete this word and the upper four start the
  // next, leaving bits_ at 4.
  encoder_.Put64LittleEndian(acc_);
  // bits_ > 32 here, since n <= 32: the shift below is well defined.
  acc_ = filled == 64 ? 0 : bits >> (64 - bits_);
  bits_ = filled - 64;
}

void BitEncoder::PutUnary(int k) {
  if (k < 1) return;
  int ones = k - 1;
  while (ones >= 32) {
    Put(0xffffffffu, 32);
    ones -= 32;
  }
  // For k = 70, 69 ones are due: two rounds of 32 leave 5, and this writes 0x1f in 6 bits, the
  // sixth being the closing zero.
  Put(LowBits(0xffffffffu, ones), ones + 1);
}

void BitEncoder::PutGamma(uint32_t v) {
  if (v >= 1 && v < kTableSize && gamma_table[v] != 0) {
    const uint32_t entry = gamma_table[v];
    Put(entry & 0xffffff, static_cast<int>(entry >> 24));
    return;
  }
  PutGammaDirect(v);
}

void BitEncoder::PutGammaDirect(uint32_t v) {
  if (v == 0) return;  // Gamma codes start at 1.
  const int b = FloorLog2(v);
  PutUnary(b + 1);
  Put(v - (uint32_t{1} << b), b);
}

void BitEncoder::Flush(bool fill_with_ones) {
  const int pad = (8 - bits_ % 8) % 8;
  // If the padding fills the word to 64 bits, Put sends it out and leaves bits_ at 0, so the loop
  // below does nothing.
  if (pad > 0) Put(fill_with_ones ? 0xffu : 0u, pad);
  // Padding is taken back out, so bits_written() counts payload only.
  bits_total_ -= static_cast<uint64_t>(pad);
  while (bits_ > 0) {
    encoder_.Put8(static_cast<uint8_t>(acc_));
    acc_ >>= 8;
    bits_ -= 8;
  }
  acc_ = 0;
  bits_ = 0;
}

bool BitDecoder::Fill(int n) {
  while (bits_ < n && pos_ < end_) {
    // Eight bytes fit only into an empty window; otherwise single bytes are added, and with n at
    // most 32 the shift stays below 32.
    if (bits_ == 0 && end_ - pos_ >= 8) {
      window_ = 0;
      for (int i = 0; i < 8; ++i) window_ |= uint64_t{pos_[i]} << (8 * i);
      pos_ += 8;
      bits_ = 64;
    } else {
      window_ |= uint64_t{*pos_++} << bits_;
      bits_ += 8;
    }
  }
  return bits_ >= n;
}

bool BitDecoder::Get(int n, uint32_t* value) {
  if (n <= 0) {
    *value = 0;
    return true;
  }
  if (!Fill(n)) return false;
  *value = LowBits(static_cast<uint32_t>(window_), n);
  window_ = n >= 64 ? 0 : window_ >> n;
  bits_ -= n;
  return true;
}

bool BitDecoder::GetUnary(uint32_t* k) {
  uint32_t ones = 0;
  for (;;) {
    if (!Fill(1)) return false;
    const bool one = (window_ & 1) != 0;
    window_ >>= 1;
    --bits_;
    if (!one) break;
    if (ones == 0xfffffffeu) return false;
    ++ones;
  }
  *k = ones + 1;
  return true;
}

bool BitDecoder::GetGamma(uint32_t* v) {
  uint32_t k;
  if (!GetUnary(&k)) return false;
  const uint32_t b = k - 1;
  // Rejected before the shift below, which is undefined from 32 on. Bits 1,0,1 give k = 2, b = 1,
  // r = 1 and so 1 + 2 = 3.
  if (b >= 32) return false;
  uint32_t r;
  if (!Get(static_cast<int>(b), &r)) return false;
  *v = r + (uint32_t{1} << b);
  return true;
}

uint32_t GammaTableEntry(int i) {
  (void)gamma_table_ready;
  return i >= 0 && i < kTableSize ? gamma_table[i] : 0;
}

}  // namespace util
