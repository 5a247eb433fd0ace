/*
 * Recodes fixed-length byte tokens as symbols and back by reading the digits as one large number
 * and changing its base. The constructor derives the symbol count from a token whose bytes are all
 * 255, and both directions check their vectors against it. Encoding moves digits at or above the
 * spacer up by one, and decoding moves them down again before the base change.
 */
#include "audio/corvalink/dtmf/byte_symbol_converter.h"

#include "audio/dsp/digit_sequence.h"
#include "base/logging.h"

namespace audio_corvalink {
namespace {
constexpr char kFile[] = "audio/corvalink/dtmf/byte_symbol_converter.cc";
constexpr int kByteBase = 256;
}  // namespace

ByteSymbolConverter::ByteSymbolConverter(int alphabet_size, int spacer_symbol, int bytes_in_token)
    : alphabet_size_(alphabet_size),
      spacer_symbol_(spacer_symbol),
      bytes_in_token_(bytes_in_token),
      symbols_in_token_(0),
      digit_base_(alphabet_size - 1) {
  CHECK_GE_AT(alphabet_size, 3, kFile, 15);
  // A negative length gives an empty list here instead of a huge vector size.
  const std::vector<int> largest(bytes_in_token_ > 0 ? bytes_in_token_ : 0, kByteBase - 1);
  symbols_in_token_ = static_cast<int>(
      audio_dsp::DigitSequence(largest, kByteBase).ConvertBase(digit_base_).digits().size());
}

std::vector<int> ByteSymbolConverter::BytesToSymbols(const std::vector<uint8_t>& bytes) const {
  CHECK_EQ_AT(static_cast<int>(bytes.size()), bytes_in_token_, kFile, 26);
  const std::vector<int> byte_digits(bytes.begin(), bytes.end());
  std::vector<int> message_digits =
      audio_dsp::DigitSequence(byte_digits, kByteBase).ConvertBase(digit_base_).digits();
  CHECK_LE_AT(static_cast<int>(message_digits.size()), symbols_in_token_, kFile, 30);
  // Small tokens need fewer digits; the added zeros are the most significant ones, so the value is
  // unchanged.
  message_digits.resize(symbols_in_token_, 0);
  // With spacer 20, digit 19 stays 19 and digit 20 becomes symbol 21.
  for (int& digit : message_digits) {
    if (digit >= spacer_symbol_) ++digit;
  }
  return message_digits;
}

std::vector<uint8_t> ByteSymbolConverter::SymbolsToBytes(const std::vector<int>& symbols) const {
  CHECK_EQ_AT(static_cast<int>(symbols.size()), symbols_in_token_, kFile, 47);
  std::vector<int> digits;
  digits.reserve(symbols.size());
  for (const int symbol : symbols) {
    CHECK_GE_AT(symbol, 0, kFile, 50);
    CHECK_LT_AT(symbol, alphabet_size_, kFile, 51);
    CHECK_NE_AT(symbol, spacer_symbol_, kFile, 52);
    digits.push_back(symbol > spacer_symbol_ ? symbol - 1 : symbol);
  }
  const std::vector<int> byte_digits =
      audio_dsp::DigitSequence(digits, digit_base_).ConvertBase(kByteBase).digits();
  std::vector<uint8_t> bytes(byte_digits.begin(), byte_digits.end());
  if (static_cast<int>(bytes.size()) < bytes_in_token_) bytes.resize(bytes_in_token_, 0);
  return bytes;
}

}  // namespace audio_corvalink
