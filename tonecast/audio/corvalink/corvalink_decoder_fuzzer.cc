// Arbitrary PCM into the spread-spectrum decoder. The first bytes choose the
// recording rate, the channel count and the block sizes; the rest is 16-bit
// little-endian PCM, as the JNI layer hands it over.
//
// Building a decoder costs far more than a short input, so one decoder per
// parameter choice and recording rate lives across inputs; Initialize starts
// its stream afresh (the decoder tests check that it then answers exactly as
// a new one), and at the rate it had it keeps its resampler's filters.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/symbol_wave_coder.h"

namespace {

using audio_corvalink::CorvalinkDecoder;
using audio_corvalink::CorvalinkDecoderParams;

constexpr float kRates[] = {8000.0f, 11025.0f, 16000.0f, 22050.0f, 44100.0f, 48000.0f};

constexpr int kNumRates = sizeof(kRates) / sizeof(kRates[0]);

// The decoder of one choice of the flag byte's two low bits and one rate.
CorvalinkDecoder& DecoderFor(uint8_t flags, int rate_index) {
  static std::array<std::unique_ptr<CorvalinkDecoder>, 4 * kNumRates> decoders;
  std::unique_ptr<CorvalinkDecoder>& decoder = decoders[(flags & 3) * kNumRates + rate_index];
  if (decoder == nullptr) {
    CorvalinkDecoderParams params;
    params.use_designed_filter = (flags & 1) != 0;
    params.add_checksum_symbol = (flags & 2) != 0;
    // A short buffer makes the drop and restart paths reachable.
    params.max_buffer_duration_in_seconds = 1.0f;
    const audio_corvalink::SymbolWaveCoderParams coder_params;
    decoder = std::make_unique<CorvalinkDecoder>(
        std::make_unique<audio_corvalink::SymbolWaveCoder>(coder_params), params);
  }
  return *decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int rate_index = data[0] % kNumRates;
  const float rate = kRates[rate_index];
  const int channels = 1 + data[1] % 3;
  const size_t block_frames = 1 + (static_cast<size_t>(data[2]) << 4);
  const uint8_t flags = data[3];
  CorvalinkDecoder& decoder = DecoderFor(flags, rate_index);
  data += 4;
  size -= 4;
  decoder.Initialize(rate, channels);
  std::vector<float> samples;
  for (size_t i = 0; i + 1 < size; i += 2) {
    samples.push_back(static_cast<float>(static_cast<int16_t>(data[i] | (data[i + 1] << 8))));
  }
  // Whole frames only: a split frame is a caller's broken invariant.
  samples.resize(samples.size() / channels * channels);
  // Samples are repeated so that a few kilobytes of input make seconds of
  // audio and every buffer path runs.
  const size_t block = block_frames * channels;
  audio_corvalink::CorvalinkDecodeResults results;
  std::vector<float> block_samples;
  for (int repeat = 0; repeat < 4 && !samples.empty(); ++repeat) {
    for (size_t begin = 0; begin < samples.size(); begin += block) {
      const size_t end = std::min(samples.size(), begin + block);
      block_samples.assign(samples.begin() + begin, samples.begin() + end);
      decoder.ProcessSamples(block_samples);
    }
    decoder.DetectBroadcaster();
    decoder.GetToken(&results);
  }
  // Bit 2 of the flag byte ends with a wipe, as Java's wipe call does; it
  // clears the whole buffer, which costs more than a short input, so not
  // every input pays for it.
  if ((flags & 4) != 0) {
    decoder.WipeInternalData();
    decoder.GetToken(&results);
  }
  return 0;
}
