// Replays the detection fuzzer's input shape over fixed pseudo-random and
// structured inputs in every build, so that the sanitizer build checks them.
#include <cstdint>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/card_detector/testing/detection_fuzz_input.h"
#include "ocr/card_detector/testing/synthetic_card.h"

namespace {

TEST(DetectionFuzzReplayTest, RandomSmallFramesLeaveTheProcessAlive) {
  // The fixed seed repeats the same 300 inputs in each run. Nothing is asserted: the test passes
  // if the detectors return.
  std::mt19937 rng(12345);
  for (int run = 0; run < 300; ++run) {
    // Lengths run from 12 to 611 bytes.
    std::vector<uint8_t> bytes(12 + rng() % 600);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    card_detector_testing::RunDetectorsOnBytes(bytes.data(), bytes.size());
  }
}

TEST(DetectionFuzzReplayTest, SyntheticCardsAtSmallSizesLeaveTheProcessAlive) {
  for (int size = 8; size <= 64; size += 8) {
    card_detector_testing::CardPlacement card{size / 2.0f, size / 3.0f, size * 0.8f,
                                              size * 0.5f, 3.0f};
    std::vector<uint8_t> frame = card_detector_testing::RenderNv21Card(64, 64, card);
    // Eleven leading bytes come before the rendered frame. The casts are needed because a braced
    // list rejects narrowing from int or float; size 64 gives the bytes 64 and 40.
    std::vector<uint8_t> bytes = {63, 63, 8, 8, static_cast<uint8_t>(size),
                                  static_cast<uint8_t>(size * 0.63f), 200, 100, 0, 0, 20};
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    card_detector_testing::RunDetectorsOnBytes(bytes.data(), bytes.size());
  }
}

}  // namespace
