// Appends and checks the 2-byte CRC-16 of a token (reflected polynomial
// 0x8408, initial value 0, no final XOR), stored high byte first.
#ifndef AUDIO_CORVALINK_CRC16_CODER_H_
#define AUDIO_CORVALINK_CRC16_CODER_H_

#include <cstdint>
#include <vector>

namespace audio_corvalink {

struct Crc16CoderParams {
  int num_message_bytes = 0;  // Message bytes in front of the CRC; must be > 0.
};

class Crc16Coder {
 public:
  explicit Crc16Coder(const Crc16CoderParams& params);

  int BytesInToken() const { return params_.num_message_bytes + 2; }

  // message must hold exactly num_message_bytes bytes; gets the CRC appended.
  void AppendCrc(std::vector<uint8_t>* message) const;
  // token must hold BytesInToken() bytes.
  bool CheckCrc(const std::vector<uint8_t>& token) const;
  // CRC of the first num_message_bytes bytes (bytes may be longer).
  uint16_t ComputeCrc(const std::vector<uint8_t>& bytes) const;

  const Crc16CoderParams& params() const { return params_; }

 private:
  Crc16CoderParams params_;
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_CRC16_CODER_H_
