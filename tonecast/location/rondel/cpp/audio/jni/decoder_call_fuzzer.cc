// What Java may hand a decoder: a byte buffer with an offset and a length,
// then a token query with some message/CRC split. The first bytes choose the
// backend (spread-spectrum or flarewave-gated), the channel count, the block
// size, the split and an offset; the rest is the buffer. Only blocks that
// pass the boundary's checks are fed, as the boundary ends the process on
// the others.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "location/rondel/cpp/audio/jni/modem_factory.h"
#include "location/rondel/cpp/audio/jni/pcm_conversion.h"
#include "social/tandemry/audio/audio_modem_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  audio_jni::DsssDecoderArgs args;
  args.use_flarewave = (data[0] & 1) != 0;
  args.num_channels = 1 + ((data[0] >> 1) & 1);
  const int64_t block_bytes = 2 * args.num_channels * (1 + (data[1] << 5));
  const int message_bytes = data[2] % 10;
  const int crc_bytes = (data[2] / 10) % 4;
  const int64_t offset_bytes = 2 * (data[3] % 8);
  data += 4;
  size -= 4;
  auto decoder = audio_jni::MakeDsssDecoder(args);
  if (decoder == nullptr) __builtin_trap();

  // A direct buffer's memory: aligned, as the platform allocates it.
  std::vector<int16_t> buffer((size + 1) / 2);
  std::memcpy(buffer.data(), data, size);
  const int64_t capacity_bytes = static_cast<int64_t>(size);
  std::vector<float> floats;
  for (int64_t begin = offset_bytes; begin < capacity_bytes; begin += block_bytes) {
    const int64_t length_bytes = std::min(block_bytes, (capacity_bytes - begin) & ~int64_t{1});
    if (length_bytes <= 0) break;
    int count = 0;
    const int16_t* samples =
        audio_jni::CheckedPcmBlock(buffer.data(), capacity_bytes, begin, length_bytes, &count);
    count -= count % args.num_channels;  // Java passes whole frames.
    if ((begin / block_bytes) % 2 == 0) {
      audio_jni::PcmToFloats(samples, count, &floats);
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
  return 0;
}
