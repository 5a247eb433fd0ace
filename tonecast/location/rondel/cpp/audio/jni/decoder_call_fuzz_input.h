// What Java may hand a decoder: a byte buffer with an offset and a length,
// then a token query with some message/CRC split. The first bytes choose the
// channel count (bit 1 of byte 0), the block size, the split and an offset;
// the rest is the buffer. Only blocks that pass the boundary's checks are
// fed, as the boundary ends the process on the others. Shared by the
// spread-spectrum and the flarewave-gated call fuzzers.
#ifndef LOCATION_RONDEL_CPP_AUDIO_JNI_DECODER_CALL_FUZZ_INPUT_H_
#define LOCATION_RONDEL_CPP_AUDIO_JNI_DECODER_CALL_FUZZ_INPUT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "location/rondel/cpp/audio/jni/pcm_conversion.h"
#include "social/tandemry/audio/audio_modem_decoder.h"

namespace audio_jni {

// Bytes of the header RunDecoderCall reads before the buffer.
constexpr size_t kDecoderCallHeaderBytes = 4;

// Channel count an input asks for (1 or 2).
inline int DecoderCallChannels(const uint8_t* data) { return 1 + ((data[0] >> 1) & 1); }

// Feeds the input's buffer to an initialised decoder of that channel count
// and queries it; traps when a token breaks the split it was asked for.
inline void RunDecoderCall(AudioModemDecoder* decoder, const uint8_t* data, size_t size) {
  if (size < kDecoderCallHeaderBytes + 1) return;
  const int num_channels = DecoderCallChannels(data);
  const int64_t block_bytes = 2 * num_channels * (1 + (data[1] << 5));
  const int message_bytes = data[2] % 10;
  const int crc_bytes = (data[2] / 10) % 4;
  const int64_t offset_bytes = 2 * (data[3] % 8);
  data += kDecoderCallHeaderBytes;
  size -= kDecoderCallHeaderBytes;

  // A direct buffer's memory: aligned, as the platform allocates it.
  std::vector<int16_t> buffer((size + 1) / 2);
  std::memcpy(buffer.data(), data, size);
  const int64_t capacity_bytes = static_cast<int64_t>(size);
  std::vector<float> floats;
  for (int64_t begin = offset_bytes; begin < capacity_bytes; begin += block_bytes) {
    const int64_t length_bytes = std::min(block_bytes, (capacity_bytes - begin) & ~int64_t{1});
    if (length_bytes <= 0) break;
    int count = 0;
    const int16_t* samples = CheckedPcmBlock(buffer.data(), capacity_bytes, begin, length_bytes,
                                             &count);
    count -= count % num_channels;  // Java passes whole frames.
    if ((begin / block_bytes) % 2 == 0) {
      PcmToFloats(samples, count, &floats);
      decoder->ProcessSamples(floats);
    } else {
      std::vector<int16_t> raw(samples, samples + count);
      decoder->ProcessSamplesWithFlarewave(raw.data(), count);
    }
    decoder->DetectBroadcaster();
  }
  DecodeResults results;
  decoder->GetTokens(&results, message_bytes, crc_bytes);
  for (const DecodedToken& token : results.tokens) {
    if (static_cast<int>(token.bytes.size()) != (crc_bytes == 2 ? message_bytes : 8)) {
      __builtin_trap();
    }
  }
}

}  // namespace audio_jni

#endif  // LOCATION_RONDEL_CPP_AUDIO_JNI_DECODER_CALL_FUZZ_INPUT_H_
