// One run of every detector over a small frame built from arbitrary bytes:
// shared by the libFuzzer target and the replay test of every build.
#ifndef CARDLENS_OCR_CARD_DETECTOR_TESTING_DETECTION_FUZZ_INPUT_H_
#define CARDLENS_OCR_CARD_DETECTOR_TESTING_DETECTION_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>

namespace card_detector_testing {

// Bytes 0-1: frame width and height (1..64 after reduction); 2-9: guide
// rectangle and blur region; 10: border fraction; the rest: pixels (cycled).
void RunDetectorsOnBytes(const uint8_t* data, size_t size);

}  // namespace card_detector_testing

#endif  // CARDLENS_OCR_CARD_DETECTOR_TESTING_DETECTION_FUZZ_INPUT_H_
