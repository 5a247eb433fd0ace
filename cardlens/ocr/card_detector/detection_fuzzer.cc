// Frames come from the camera through Java: every detector must survive any
// small frame and guide rectangle.
#include <cstddef>
#include <cstdint>

#include "ocr/card_detector/testing/detection_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  card_detector_testing::RunDetectorsOnBytes(data, size);
  return 0;
}
