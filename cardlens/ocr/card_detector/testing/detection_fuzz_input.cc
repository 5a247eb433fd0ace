/*
 * Turns a byte string into a small frame plus parameters and passes them through line-segment
 * detection, strict detection with rectification, and the blur test. Results are dropped, since
 * the run itself is the check. The same bytes give the same inputs, so a failing case can be
 * replayed.
 */
#include "ocr/card_detector/testing/detection_fuzz_input.h"

#include <vector>

#include "ocr/card_detector/blur_detector.h"
#include "ocr/card_detector/testing/synthetic_card.h"
#include "ocr/card_rectifier/card_rectifier.h"
#include "ocr/jni/image_formats.h"

namespace card_detector_testing {

void RunDetectorsOnBytes(const uint8_t* data, size_t size) {
  // Bytes 0 to 10 are parameters, so 12 bytes leave at least one pixel byte and keep the modulus
  // below from being zero.
  if (size < 12) return;
  const int width = 1 + data[0] % 64;
  const int height = 1 + data[1] % 64;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3 / 2 + 1);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = data[11 + i % (size - 11)];
  const int frame_length = static_cast<int>(frame.size());

  // Line-segment detection with a guide rectangle from the bytes.
  const Roi roi{data[2] % 64 - 8, data[3] % 64 - 8, data[4] % 80, data[5] % 80};
  // The guide starts at -8 to 55 with sides of 0 to 79, so it may be empty or reach outside the
  // frame.
  DetectCardInGray(frame.data(), width, height, roi);

  // Strict detection and rectification of whatever it found.
  card_rectifier::Rect rect{roi.x, roi.y, roi.width, roi.height};
  card_rectifier::CardRectifier rectifier(rect, (data[10] % 64) / 128.0f);
  card_rectifier::Result result;
  ByteMat gray{height, width, frame.data()};
  rectifier.Detect(gray, &result);
  ByteMat* color = nullptr;
  if (commerce_ocr_jni::GetColorMat(width, height, commerce_ocr_jni::kImageFormatNv21,
                                    frame.data(), frame_length, &color) == 0) {
    ByteMat out{1 + data[6] % 32, 3 * (1 + data[7] % 32), nullptr};
    // The output buffer is released here only when the call returns 1.
    if (card_rectifier::RectifyCard(result, *color, &out) == 1) delete[] out.data;
    DeleteMat(color);
  }

  // Blur test on a region inside the frame.
  const int left = data[8] % width, top = data[9] % height;
  // Byte 0 gives an empty region and 255 reaches the frame border; width 64, left 10 and byte 51
  // give 10 + 54 * 51 / 255 = 20.
  const int right = left + (width - left) * data[6] / 255;
  const int bottom = top + (height - top) * data[7] / 255;
  std::vector<int32_t> matrix(static_cast<size_t>(width) * height + 1), row(64 + 1);
  float blur = 0, extent = 0;
  IsBlurry(frame.data(), width, height, left, top, right, bottom, 0.01f, 40.0f, &blur, &extent,
           matrix.data(), row.data());
}

}  // namespace card_detector_testing
