// Conversion between token bytes and symbols of bits_per_symbol bits, most
// significant digit of each byte first.
#ifndef AUDIO_CORVALINK_TOKEN_SYMBOL_CONVERTER_H_
#define AUDIO_CORVALINK_TOKEN_SYMBOL_CONVERTER_H_

#include <cstdint>
#include <vector>

namespace audio_corvalink {

// True for 1, 2, 4 and 8: the widths that split a byte evenly.
bool BitsPerSymbolOk(int bits_per_symbol);

class TokenSymbolConverter {
 public:
  // bits_per_symbol must satisfy BitsPerSymbolOk (fatal otherwise).
  explicit TokenSymbolConverter(int bits_per_symbol);
  virtual ~TokenSymbolConverter() = default;

  // Replaces *symbols with bytes.size() * symbols_per_byte() digits.
  void BytesToSymbols(const std::vector<uint8_t>& bytes, std::vector<int>* symbols) const;
  // Replaces *bytes with symbols.size() / symbols_per_byte() bytes; trailing
  // symbols that do not fill a byte are dropped.
  void SymbolsToBytes(const std::vector<int>& symbols, std::vector<uint8_t>* bytes) const;

  int symbols_per_byte() const { return symbols_per_byte_; }
  int base() const { return base_; }

 private:
  int symbols_per_byte_;  // 8 / bits_per_symbol.
  int base_;              // 2^bits_per_symbol.
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_TOKEN_SYMBOL_CONVERTER_H_
