// Arbitrary PCM into the multi-tone decoder. The first bytes choose the
// recording rate, the channel count, the block size and a few parameters; the
// rest is 16-bit little-endian PCM, as the JNI layer hands it over.
//
// Each input gets a new decoder: Init keeps the tone filters' oscillator
// phases running, so a reused decoder would answer after the previous input.
// Building one and its resampler costs more than a short input, so the new
// decoder is a copy of one built and initialised once per choice of the
// header (a copy answers exactly as the original, as the decoder tests
// check), assigned over the previous input's decoder to keep its storage.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/corvalink/dtmf/dtmf_decoder.h"

namespace {

constexpr float kRates[] = {8000.0f, 11025.0f, 16000.0f, 22050.0f, 44100.0f, 48000.0f};
constexpr int kNumRates = sizeof(kRates) / sizeof(kRates[0]);
constexpr int kNumChannelCounts = 3;
constexpr int kNumParamChoices = 8;  // The flag byte's three low bits.

// A decoder as built from the flag byte's parameters and initialised for a
// rate and channel count.
const audio_corvalink::DtmfDecoder& PristineDecoder(uint8_t flags, int rate_index,
                                                    int channels) {
  static std::array<std::unique_ptr<audio_corvalink::DtmfDecoder>,
                    kNumParamChoices * kNumRates * kNumChannelCounts>
      pristine;
  std::unique_ptr<audio_corvalink::DtmfDecoder>& decoder =
      pristine[((flags & 7) * kNumRates + rate_index) * kNumChannelCounts + channels - 1];
  if (decoder == nullptr) {
    audio_corvalink::DtmfDecoderParams params;
    params.add_checksum_symbol = (flags & 1) != 0;
    // A low threshold lets noise reach the token selector.
    params.acquisition_threshold = (flags & 2) != 0 ? 1.0f : 13.0f;
    params.tone_normalization_params.window_size = (flags & 4) != 0 ? 0.0f : 11.0f;
    // A short buffer makes the drop and restart paths reachable.
    params.max_buffer_duration_in_seconds = 1.0f;
    decoder = std::make_unique<audio_corvalink::DtmfDecoder>(params);
    decoder->Init(kRates[rate_index], channels);
  }
  return *decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int rate_index = data[0] % kNumRates;
  const int channels = 1 + data[1] % kNumChannelCounts;
  const size_t block_frames = 1 + (static_cast<size_t>(data[2]) << 5);
  const audio_corvalink::DtmfDecoder& pristine = PristineDecoder(data[3], rate_index, channels);
  data += 4;
  size -= 4;

  static std::unique_ptr<audio_corvalink::DtmfDecoder> working;
  if (working == nullptr) {
    working = std::make_unique<audio_corvalink::DtmfDecoder>(pristine);
  } else {
    *working = pristine;
  }
  audio_corvalink::DtmfDecoder& decoder = *working;
  std::vector<float> samples;
  for (size_t i = 0; i + 1 < size; i += 2) {
    samples.push_back(static_cast<float>(static_cast<int16_t>(data[i] | (data[i + 1] << 8))));
  }
  // Whole frames only: a split frame is a caller's broken invariant.
  samples.resize(samples.size() / channels * channels);
  const size_t block = block_frames * channels;
  std::vector<float> block_samples;
  for (int repeat = 0; repeat < 4 && !samples.empty(); ++repeat) {
    for (size_t begin = 0; begin < samples.size(); begin += block) {
      const size_t end = std::min(samples.size(), begin + block);
      block_samples.assign(samples.begin() + begin, samples.begin() + end);
      decoder.ProcessSamples(block_samples);
    }
    decoder.GetToken();
  }
  decoder.WipeInternalData();
  decoder.GetToken();
  return 0;
}
