#include "audio/corvalink/token_symbol_converter.h"

#include "base/logging.h"

namespace audio_corvalink {
namespace {

// Validates before any size is derived from the width, so that a bad width
// ends in the check rather than in a division by zero or an oversized shift.
int CheckedBitsPerSymbol(int bits_per_symbol) {
  CHECK(BitsPerSymbolOk(bits_per_symbol));
  return bits_per_symbol;
}

}  // namespace

bool BitsPerSymbolOk(int bits_per_symbol) {
  return bits_per_symbol >= 1 && bits_per_symbol <= 8 && 8 % bits_per_symbol == 0;
}

TokenSymbolConverter::TokenSymbolConverter(int bits_per_symbol)
    : symbols_per_byte_(8 / CheckedBitsPerSymbol(bits_per_symbol)),
      base_(1 << bits_per_symbol) {}

void TokenSymbolConverter::BytesToSymbols(const std::vector<uint8_t>& bytes,
                                          std::vector<int>* symbols) const {
  symbols->resize(bytes.size() * symbols_per_byte_);
  size_t out = 0;
  for (uint8_t byte : bytes) {
    int value = byte;
    for (int digit = symbols_per_byte_ - 1; digit >= 0; --digit) {
      (*symbols)[out + digit] = value % base_;
      value /= base_;
    }
    out += symbols_per_byte_;
  }
}

void TokenSymbolConverter::SymbolsToBytes(const std::vector<int>& symbols,
                                          std::vector<uint8_t>* bytes) const {
  bytes->clear();
  bytes->reserve(symbols.size() / symbols_per_byte_);
  int accumulator = 0;
  int count = 0;
  for (int symbol : symbols) {
    accumulator = symbol + base_ * (accumulator % 256);
    if (++count == symbols_per_byte_) {
      bytes->push_back(static_cast<uint8_t>(accumulator % 256));
      accumulator = 0;
      count = 0;
    }
  }
}

}  // namespace audio_corvalink
