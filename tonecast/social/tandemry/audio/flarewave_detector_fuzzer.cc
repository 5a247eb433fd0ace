// Arbitrary PCM into the broadcaster detector. The first bytes choose the
// recording rate and the block size; the rest is 16-bit little-endian mono PCM.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "social/tandemry/audio/flarewave_detector.h"

namespace {
constexpr int kRates[] = {36994, 44100, 48000, 96000, 192000};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int rate = kRates[data[0] % 5];
  const int block = 1 + (data[1] << 4);
  data += 2;
  size -= 2;
  FlarewaveDetector* detector = CreateFlarewaveDetector(rate, 1);
  if (detector == nullptr) __builtin_trap();
  std::vector<int16_t> samples;
  for (size_t i = 0; i + 1 < size; i += 2) {
    samples.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)));
  }
  for (int repeat = 0; repeat < 4 && !samples.empty(); ++repeat) {
    for (size_t begin = 0; begin < samples.size(); begin += block) {
      const int count = static_cast<int>(std::min(samples.size() - begin, size_t(block)));
      float score = -1.0f;
      bcast_detect(detector->detector_template, detector->stream, samples.data() + begin, count,
                   &score);
      if (!(score >= 0.0f)) __builtin_trap();
    }
  }
  DestroyFlarewaveDetector(detector);
  return 0;
}
