/*
 * Routes each call to the one backend chosen at construction by switching on kind_. Samples go in
 * through ProcessSamples or its raw 16-bit twin, and GetTokens later pulls candidates out through
 * QueryBackend, filters them by CRC and strips the CRC bytes. The token length is read from the
 * backend once, in the constructor, and each requested split is measured against it. Initialize
 * passes the recording format on to the backend.
 */
#include "social/tandemry/audio/audio_modem_decoder.h"

#include <cstdint>
#include <utility>

#include "audio/corvalink/crc16_coder.h"
#include "base/logging.h"
#include "social/tandemry/audio/flarewave_decoder.h"

namespace {

// Bits per symbol times symbols per token, in bytes: 4 bits and 16 symbols would give 8.
int DsssTokenBytes(const audio_corvalink::CorvalinkDecoder& decoder) {
  return decoder.symbol_wave_coder().params().bits_per_symbol *
         decoder.params().symbols_in_token / 8;
}

}  // namespace

// Members are initialized in the order the header declares them, so the pointer is already set
// when token_bytes_ reads through it. The parameter has been moved from by then, which is why the
// length comes from the member. The null check runs before either.
AudioModemDecoder::AudioModemDecoder(
    std::unique_ptr<audio_corvalink::CorvalinkDecoder> dsss_decoder)
    : dsss_decoder_(std::move(CHECK_NOTNULL(dsss_decoder))),
      kind_(kDsss),
      token_bytes_(DsssTokenBytes(*dsss_decoder_)) {}

AudioModemDecoder::AudioModemDecoder(std::unique_ptr<FlarewaveDecoder> flarewave_decoder)
    : flarewave_decoder_(std::move(CHECK_NOTNULL(flarewave_decoder))),
      kind_(kFlarewave),
      token_bytes_(flarewave_decoder_->NumTokenBytes()) {}

AudioModemDecoder::AudioModemDecoder(std::unique_ptr<audio_corvalink::DtmfDecoder> dtmf_decoder)
    : dtmf_decoder_(std::move(CHECK_NOTNULL(dtmf_decoder))),
      kind_(kDtmf),
      token_bytes_(dtmf_decoder_->params().bytes_in_token) {}

// Defined here because the header only forward-declares FlarewaveDecoder, and unique_ptr needs the
// complete type to delete it.
AudioModemDecoder::~AudioModemDecoder() = default;

void AudioModemDecoder::Initialize(float recording_sample_rate, int num_channels) {
  switch (kind_) {
    case kDsss:
      dsss_decoder_->Initialize(recording_sample_rate, num_channels);
      break;
    case kFlarewave:
      flarewave_decoder_->Initialize(recording_sample_rate, num_channels);
      break;
    case kDtmf:
      dtmf_decoder_->Init(recording_sample_rate, num_channels);
      break;
  }
}

void AudioModemDecoder::ProcessSamples(const std::vector<float>& samples) {
  switch (kind_) {
    case kDsss:
      dsss_decoder_->ProcessSamples(samples);
      break;
    case kFlarewave: {
      std::vector<int16_t> raw(samples.size());
      // The cast drops the fraction, so 12.7 becomes 12, and it requires values within the 16-bit
      // range. The backend gets this copy, so mixing in place leaves the caller's samples alone.
      for (size_t i = 0; i < samples.size(); ++i) raw[i] = static_cast<int16_t>(samples[i]);
      flarewave_decoder_->ProcessSamples(raw.data(), static_cast<int>(raw.size()));
      break;
    }
    case kDtmf:
      dtmf_decoder_->ProcessSamples(samples);
      break;
  }
}

void AudioModemDecoder::ProcessSamplesWithFlarewave(const int16_t* samples, int count) {
  if (kind_ == kFlarewave) flarewave_decoder_->ProcessSamples(samples, count);
}

bool AudioModemDecoder::DetectBroadcaster() {
  switch (kind_) {
    case kDsss:
      return dsss_decoder_->DetectBroadcaster();
    case kFlarewave:
      return flarewave_decoder_->DetectBroadcaster();
    case kDtmf:
      // The multi-tone backend is not asked; this kind reports no broadcaster even when it has a
      // token.
      return false;
  }
  return false;
}

// Appends to *candidates without clearing it, so GetTokens passes a fresh vector.
bool AudioModemDecoder::QueryBackend(std::vector<std::vector<uint8_t>>* candidates) {
  switch (kind_) {
    case kDsss:
    case kFlarewave: {
      audio_corvalink::CorvalinkDecodeResults results;
      const bool found = kind_ == kDsss ? dsss_decoder_->GetToken(&results)
                                        : flarewave_decoder_->GetToken(&results);
      if (!found) return false;
      for (auto& candidate : results.token_candidates) {
        candidates->push_back(std::move(candidate.bytes));
      }
      return true;
    }
    case kDtmf: {
      audio_corvalink::DtmfDecodeResults results = dtmf_decoder_->GetToken();
      // This backend returns its results directly instead of a found flag, so an empty list stands
      // for nothing found.
      if (results.token_candidates.empty()) return false;
      for (auto& candidate : results.token_candidates) {
        candidates->push_back(std::move(candidate.bytes));
      }
      return true;
    }
  }
  return false;
}

bool AudioModemDecoder::GetTokens(DecodeResults* decode_results, int num_message_bytes,
                                  int num_crc_check_bytes) {
  CHECK(decode_results);
  // Java may pass any two ints; their sum must not overflow.
  if (static_cast<int64_t>(num_message_bytes) + num_crc_check_bytes != token_bytes_) {
    LOG(ERROR) << "num_message_bytes and num_crc_check_bytes "
               << "do not add to correct value";
    return false;
  }
  // The sum alone does not rule this out: with 8-byte tokens, 0 + 8 adds up.
  if (num_message_bytes < 1) {
    LOG(ERROR) << "num_message_bytes must be positive";
    return false;
  }
  // Likewise 9 + -1 adds up to 8.
  if (num_crc_check_bytes < 0) {
    LOG(ERROR) << "num_crc_check_bytes must be non-negative";
    return false;
  }
  // Refusals above leave the caller's old tokens in place; from here on they are gone, even when
  // the call returns false.
  decode_results->tokens.clear();
  std::vector<std::vector<uint8_t>> candidates;
  if (!QueryBackend(&candidates)) return false;

  if (num_crc_check_bytes == 0) {
    // Without a CRC nothing is filtered, so candidates keep the backend's order and full bytes.
    for (auto& bytes : candidates) decode_results->tokens.push_back(DecodedToken{std::move(bytes)});
    return true;
  }
  if (num_crc_check_bytes == 2) {
    const audio_corvalink::Crc16Coder crc(audio_corvalink::Crc16CoderParams{num_message_bytes});
    for (auto& bytes : candidates) {
      // A backend that hands back a token of another length has nothing to
      // check against; it cannot be one of ours.
      if (static_cast<int>(bytes.size()) != token_bytes_ || !crc.CheckCrc(bytes)) continue;
      // The CRC sits behind the message, so shortening strips it: 8 bytes become 6.
      bytes.resize(num_message_bytes);
      decode_results->tokens.push_back(DecodedToken{std::move(bytes)});
    }
    return !decode_results->tokens.empty();
  }
  // Reached by a split such as 7 + 1, and only when the backend had candidates; otherwise the call
  // has already returned false without this log.
  LOG(ERROR) << "Unsupported value for num_crc_check_bytes";
  return false;
}

void AudioModemDecoder::WipeInternalData() {
  switch (kind_) {
    case kDsss:
      dsss_decoder_->WipeInternalData();
      break;
    case kFlarewave:
      flarewave_decoder_->WipeInternalData();
      break;
    case kDtmf:
      dtmf_decoder_->WipeInternalData();
      break;
  }
}

int AudioModemDecoder::GetMaxSafeInputSize() const {
  switch (kind_) {
    case kDsss:
      return dsss_decoder_->GetMaxSafeInputSize();
    case kFlarewave:
      return flarewave_decoder_->GetMaxSafeInputSize();
    case kDtmf:
      return dtmf_decoder_->GetMaxSafeInputSize();
  }
  return 0;
}
