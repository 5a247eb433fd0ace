/*
 * Computes a bitwise CRC over a fixed number of message bytes, and both appending and checking go
 * through ComputeCrc(), so the two sides cannot disagree on the covered range.
 */
#include "audio/corvalink/crc16_coder.h"

#include "base/logging.h"

namespace audio_corvalink {
namespace {
constexpr uint16_t kReflectedPolynomial = 0x8408;
}  // namespace

Crc16Coder::Crc16Coder(const Crc16CoderParams& params) : params_(params) {
  CHECK_GT(params_.num_message_bytes, 0);
}

void Crc16Coder::AppendCrc(std::vector<uint8_t>* message) const {
  CHECK(message);
  CHECK_EQ(static_cast<int>(message->size()), params_.num_message_bytes);
  // Must be computed before the first push_back(), which may reallocate the message and changes
  // its size.
  const uint16_t crc = ComputeCrc(*message);
  message->push_back(static_cast<uint8_t>(crc >> 8));
  message->push_back(static_cast<uint8_t>(crc & 0xff));
}

bool Crc16Coder::CheckCrc(const std::vector<uint8_t>& token) const {
  CHECK_EQ(static_cast<int>(token.size()), BytesInToken());
  const int n = params_.num_message_bytes;
  // ComputeCrc() stops after the message, so the stored CRC bytes do not enter the sum they are
  // compared with.
  return ComputeCrc(token) == token[n] * 256 + token[n + 1];
}

uint16_t Crc16Coder::ComputeCrc(const std::vector<uint8_t>& bytes) const {
  CHECK_GE(static_cast<int>(bytes.size()), params_.num_message_bytes);
  // Bits are taken lowest first, shifting right. The single byte 0x01 goes through 0x8408, 0x4204,
  // 0x2102, 0x1081, 0x8C48, 0x4624 and 0x2312 to 0x1189.
  uint16_t crc = 0;
  for (int i = 0; i < params_.num_message_bytes; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ kReflectedPolynomial)
                      : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

}  // namespace audio_corvalink
