/*
 * Moves samples between a caller's byte buffer and floats. CheckedPcmBlock turns a byte range into
 * a sample pointer and count, the form PcmToFloats takes, and FloatsToPcm16Le runs each float
 * through FloatToPcm16. The two directions use different scales: the same sample is 16384 on the
 * way in and 0.5 on the way out.
 */
#include "location/rondel/cpp/audio/jni/pcm_conversion.h"

#include <cmath>
#include <cstring>

#include "base/logging.h"

namespace audio_jni {
namespace {

// The checks report the decoder's JNI unit, where Java's call lands.
constexpr char kDecoderUnit[] =
    "location/rondel/cpp/audio/jni/com_trelka_velmora_pvx_audiomodem_NativeDecoder.cc";

}  // namespace

const int16_t* CheckedPcmBlock(const void* direct_buffer, int64_t capacity_bytes,
                               int64_t offset_bytes, int64_t length_bytes, int* count) {
  CHECK_AT(direct_buffer != nullptr, kDecoderUnit, 79);
  CHECK_EQ_AT(length_bytes % 2, 0, kDecoderUnit, 80);
  CHECK_LE_AT(length_bytes + offset_bytes, capacity_bytes, kDecoderUnit, 81);
  CHECK_GE_AT(offset_bytes, 0, kDecoderUnit, 82);
  CHECK_EQ_AT(offset_bytes % 2, 0, kDecoderUnit, 83);
  *count = length_bytes > 0 ? static_cast<int>(length_bytes / 2) : 0;
  // The result points into the caller's buffer, so it is good only while that buffer lives. Offset
  // 6 starts at sample 3.
  return static_cast<const int16_t*>(direct_buffer) + offset_bytes / 2;
}

void PcmToFloats(const int16_t* samples, int count, std::vector<float>* floats) {
  floats->resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    int16_t sample;
    // The buffer's address carries no alignment promise.
    std::memcpy(&sample, samples + i, sizeof(sample));
    (*floats)[static_cast<size_t>(i)] = static_cast<float>(sample);
  }
}

int16_t FloatToPcm16(float x) {
  if (std::isnan(x)) return 0;
  // 0.5 becomes 16384, while 1.0 becomes 32768, one above the largest sample, and ends at 32767.
  const float scaled = x * 32768.0f;
  // Clamped before the conversion, which is undefined outside int range.
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

void FloatsToPcm16Le(const float* samples, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    // Going through an unsigned value makes the split independent of sign and host byte order: -2
    // is 0xfffe and is stored as fe, ff.
    const uint16_t value = static_cast<uint16_t>(FloatToPcm16(samples[i]));
    out[2 * i] = static_cast<uint8_t>(value & 0xff);
    out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
  }
}

}  // namespace audio_jni
