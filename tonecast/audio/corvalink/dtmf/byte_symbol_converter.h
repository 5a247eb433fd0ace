// Conversion between token bytes and multi-tone symbols: the token is one
// number (first byte least significant) written in base alphabet_size - 1,
// one digit per symbol, with the digits renumbered around the spacer so that
// the spacer never carries data.
#ifndef AUDIO_CORVALINK_DTMF_BYTE_SYMBOL_CONVERTER_H_
#define AUDIO_CORVALINK_DTMF_BYTE_SYMBOL_CONVERTER_H_

#include <cstdint>
#include <vector>

namespace audio_corvalink {

// Invariants: alphabet_size_ >= 3; symbols_in_token_ >= 1 is the digit count
// of 256^bytes_in_token_ - 1 in base alphabet_size_ - 1.
class ByteSymbolConverter {
 public:
  // alphabet_size: symbols including the spacer, at least 3 (fatal otherwise).
  ByteSymbolConverter(int alphabet_size, int spacer_symbol, int bytes_in_token);

  // bytes.size() must equal bytes_in_token(); returns symbols_in_token()
  // symbols, least significant digit first.
  std::vector<int> BytesToSymbols(const std::vector<uint8_t>& bytes) const;
  // symbols: symbols_in_token() non-spacer symbols of the alphabet (fatal
  // otherwise). Returns at least bytes_in_token() bytes; more when the value
  // does not fit the token.
  std::vector<uint8_t> SymbolsToBytes(const std::vector<int>& symbols) const;

  int alphabet_size() const { return alphabet_size_; }
  int spacer_symbol() const { return spacer_symbol_; }
  int bytes_in_token() const { return bytes_in_token_; }
  int symbols_in_token() const { return symbols_in_token_; }
  int digit_base() const { return digit_base_; }

 private:
  int alphabet_size_;
  int spacer_symbol_;
  int bytes_in_token_;
  int symbols_in_token_;
  int digit_base_;  // alphabet_size_ - 1.
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_DTMF_BYTE_SYMBOL_CONVERTER_H_
