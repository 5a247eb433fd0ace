// The variant-neutral decoder the JNI layer holds: owns one backend
// (spread-spectrum, flarewave-gated spread-spectrum or multi-tone), forwards
// every call to it, and checks the message/CRC split Java asks for against
// the token length before handing back CRC-checked tokens.
#ifndef SOCIAL_TANDEMRY_AUDIO_AUDIO_MODEM_DECODER_H_
#define SOCIAL_TANDEMRY_AUDIO_AUDIO_MODEM_DECODER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/dtmf/dtmf_decoder.h"

class FlarewaveDecoder;

// One decoded token: its bytes (T, or T - 2 once the CRC is stripped).
struct DecodedToken {
  std::vector<uint8_t> bytes;
};

// The result of one token query, best first.
struct DecodeResults {
  std::vector<DecodedToken> tokens;
};

// Invariant: exactly one backend pointer is set, and kind_ names it.
class AudioModemDecoder {
 public:
  enum Kind : int32_t { kDsss = 0, kFlarewave = 1, kDtmf = 2 };

  // Each takes ownership; a null backend is fatal.
  explicit AudioModemDecoder(std::unique_ptr<audio_corvalink::CorvalinkDecoder> dsss_decoder);
  explicit AudioModemDecoder(std::unique_ptr<FlarewaveDecoder> flarewave_decoder);
  explicit AudioModemDecoder(std::unique_ptr<audio_corvalink::DtmfDecoder> dtmf_decoder);
  ~AudioModemDecoder();
  AudioModemDecoder(const AudioModemDecoder&) = delete;
  AudioModemDecoder& operator=(const AudioModemDecoder&) = delete;

  void Initialize(float recording_sample_rate, int num_channels);
  // Interleaved samples in 16-bit units.
  void ProcessSamples(const std::vector<float>& samples);
  // Raw 16-bit samples for the flarewave backend; other backends ignore them.
  // The flarewave backend may mix a multi-channel block to mono in place.
  void ProcessSamplesWithFlarewave(const int16_t* samples, int count);
  bool DetectBroadcaster();
  // Tokens whose split into num_message_bytes and num_crc_check_bytes (0 or
  // 2) checks; false on a bad split, when nothing was found, or when no
  // token passed its CRC.
  bool GetTokens(DecodeResults* decode_results, int num_message_bytes, int num_crc_check_bytes);
  void WipeInternalData();
  // Interleaved samples one call may pass without pushing out a token.
  int GetMaxSafeInputSize() const;

  Kind kind() const { return kind_; }
  int token_bytes() const { return token_bytes_; }

 private:
  // Candidate bytes from the backend, best first; false when none.
  bool QueryBackend(std::vector<std::vector<uint8_t>>* candidates);

  std::unique_ptr<audio_corvalink::CorvalinkDecoder> dsss_decoder_;
  std::unique_ptr<audio_corvalink::DtmfDecoder> dtmf_decoder_;
  std::unique_ptr<FlarewaveDecoder> flarewave_decoder_;
  Kind kind_;
  int32_t token_bytes_;
};

#endif  // SOCIAL_TANDEMRY_AUDIO_AUDIO_MODEM_DECODER_H_
