/*
 * Checks a message and its requested CRC size against the backend's token length, appends the CRC,
 * and hands the full token to the one encoder picked at construction. All checks come before the
 * backend is called, so a refused request writes no samples. Start transitions and the sample rate
 * are likewise answered according to kind_.
 */
#include "social/tandemry/audio/audio_modem_encoder.h"

#include <cstdint>
#include <utility>

#include "audio/corvalink/crc16_coder.h"
#include "base/logging.h"

// The encoder pointer is declared before token_bytes_ and so is set first; the length has to be
// read through the member because the parameter was moved from.
AudioModemEncoder::AudioModemEncoder(
    std::unique_ptr<audio_corvalink::CorvalinkEncoder> dsss_encoder)
    : dsss_encoder_(std::move(CHECK_NOTNULL(dsss_encoder))),
      kind_(kDsss),
      token_bytes_(dsss_encoder_->symbol_wave_coder().params().bits_per_symbol *
                   dsss_encoder_->params().symbols_in_token / 8) {}

AudioModemEncoder::AudioModemEncoder(std::unique_ptr<audio_corvalink::DtmfEncoder> dtmf_encoder)
    : dtmf_encoder_(std::move(CHECK_NOTNULL(dtmf_encoder))),
      kind_(kDtmf),
      token_bytes_(dtmf_encoder_->params().bytes_in_token) {}

AudioModemEncoder::~AudioModemEncoder() = default;

void AudioModemEncoder::Encode(const std::vector<uint8_t>& token_bytes,
                               std::vector<float>* samples, int num_crc_check_bytes) {
  // Summed in 64 bits, so a huge CRC count cannot wrap around to the token length.
  if (static_cast<int64_t>(token_bytes.size()) + num_crc_check_bytes != token_bytes_) {
    LOG(ERROR) << "token_bytes.size() and num_crc_check_bytes "
               << "do not add to correct value";
    return;
  }
  // Nine bytes with a count of -1 pass the sum check for an 8-byte token and are stopped here.
  if (num_crc_check_bytes < 0) {
    LOG(ERROR) << "num_crc_check_bytes must be non-negative";
    return;
  }
  // A copy, because the CRC is appended in place and the caller's message is const.
  std::vector<uint8_t> token = token_bytes;
  if (num_crc_check_bytes == 2) {
    // The CRC coder needs a message to cover.
    if (token.empty()) {
      LOG(ERROR) << "token_bytes must not be empty";
      return;
    }
    // For an 8-byte token, a 6-byte message grows to 8 here, the length the backend takes.
    audio_corvalink::Crc16Coder(audio_corvalink::Crc16CoderParams{static_cast<int>(token.size())})
        .AppendCrc(&token);
  } else if (num_crc_check_bytes != 0) {
    LOG(ERROR) << "Unsupported value for num_crc_check_bytes";
    return;
  }
  switch (kind_) {
    case kDsss:
      dsss_encoder_->Encode(token, samples);
      break;
    case kDtmf:
      dtmf_encoder_->Encode(token, samples);
      break;
  }
}

void AudioModemEncoder::MakeStartTransition(const std::vector<float>& samples,
                                            std::vector<float>* transition) {
  switch (kind_) {
    case kDsss:
      dsss_encoder_->MakeStartTransition(samples, transition);
      break;
    case kDtmf:
      // Multi-tone audio gets no transition; clearing keeps the caller from using what the vector
      // held before.
      transition->clear();
      break;
  }
}

float AudioModemEncoder::GetSampleRate() const {
  switch (kind_) {
    case kDsss:
      return dsss_encoder_->params().broadcast_sample_rate;
    case kDtmf:
      return dtmf_encoder_->params().sample_rate;
  }
  return 0.0f;
}
