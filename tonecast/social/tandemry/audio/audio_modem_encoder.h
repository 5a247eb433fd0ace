// The variant-neutral encoder the JNI layer holds: owns one backend
// (spread-spectrum or multi-tone), appends the CRC-16 Java asks for and
// checks the message/CRC split against the token length.
#ifndef SOCIAL_TANDEMRY_AUDIO_AUDIO_MODEM_ENCODER_H_
#define SOCIAL_TANDEMRY_AUDIO_AUDIO_MODEM_ENCODER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/corvalink/corvalink_encoder.h"
#include "audio/corvalink/dtmf/dtmf_encoder.h"

// Invariant: exactly one encoder pointer is set, and kind_ names it.
class AudioModemEncoder {
 public:
  enum Kind : int32_t { kDsss = 0, kDtmf = 1 };

  // Each takes ownership; a null encoder is fatal.
  explicit AudioModemEncoder(std::unique_ptr<audio_corvalink::CorvalinkEncoder> dsss_encoder);
  explicit AudioModemEncoder(std::unique_ptr<audio_corvalink::DtmfEncoder> dtmf_encoder);
  ~AudioModemEncoder();
  AudioModemEncoder(const AudioModemEncoder&) = delete;
  AudioModemEncoder& operator=(const AudioModemEncoder&) = delete;

  // token_bytes is the message; num_crc_check_bytes (0 or 2) CRC bytes are
  // appended before encoding. A bad split logs an error and leaves *samples
  // untouched.
  void Encode(const std::vector<uint8_t>& token_bytes, std::vector<float>* samples,
              int num_crc_check_bytes);
  void MakeStartTransition(const std::vector<float>& samples, std::vector<float>* transition);
  // Hz of the samples Encode produces.
  float GetSampleRate() const;

  Kind kind() const { return kind_; }
  int token_bytes() const { return token_bytes_; }

 private:
  std::unique_ptr<audio_corvalink::CorvalinkEncoder> dsss_encoder_;
  std::unique_ptr<audio_corvalink::DtmfEncoder> dtmf_encoder_;
  Kind kind_;
  int32_t token_bytes_;
};

#endif  // SOCIAL_TANDEMRY_AUDIO_AUDIO_MODEM_ENCODER_H_
