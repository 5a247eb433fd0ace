// PCM between Java and the modem: recorded blocks arrive as signed 16-bit
// samples in a direct buffer; encoded audio leaves as signed 16-bit
// little-endian bytes.
#ifndef LOCATION_RONDEL_CPP_AUDIO_JNI_PCM_CONVERSION_H_
#define LOCATION_RONDEL_CPP_AUDIO_JNI_PCM_CONVERSION_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio_jni {

// The samples a decoder call reads from a direct buffer. The fatal checks
// come in this order: a null address, an odd length, a range beyond the
// capacity, a negative offset, an odd offset. A negative length that passes
// them reads nothing. *count gets the number of samples.
const int16_t* CheckedPcmBlock(const void* direct_buffer, int64_t capacity_bytes,
                               int64_t offset_bytes, int64_t length_bytes, int* count);

// Same numeric value, no scaling.
void PcmToFloats(const int16_t* samples, int count, std::vector<float>* floats);

// x in [-1, 1] to 16-bit: the integer part of x * 32768 (toward zero),
// clamped to [-32768, 32767]; NaN becomes 0.
int16_t FloatToPcm16(float x);
// Two bytes per sample, low byte first, into out (2 * count bytes).
void FloatsToPcm16Le(const float* samples, size_t count, uint8_t* out);

}  // namespace audio_jni

#endif  // LOCATION_RONDEL_CPP_AUDIO_JNI_PCM_CONVERSION_H_
