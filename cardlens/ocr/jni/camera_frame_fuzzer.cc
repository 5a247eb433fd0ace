// Camera frames as Java hands them over: NV21 at the sizes phones deliver
// (and a few odd ones), any rotation, a byte count that may fall short,
// through both conversions, the turn upright and the detection's
// down-sampling and blur. Byte 0 picks the size, byte 1 the rotation, byte 2
// how much of the frame is present; the rest is tiled over the frame.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ocr/card_detector/line_segment_detector.h"
#include "ocr/jni/image_converters.h"
#include "ocr/jni/image_formats.h"

namespace {

struct FrameSize {
  int width;
  int height;
};
constexpr FrameSize kSizes[] = {{640, 480},  {1280, 720}, {1920, 1080}, {320, 240},
                                {176, 144},  {720, 1280}, {641, 479},   {1, 1},
                                {2, 2},      {255, 257},  {3, 1024},    {4000, 2}};
constexpr int kRotations[] = {0, 90, 180, 270, 45, -90, 360};

void Downsample(const ByteMat& gray) {
  int factor = static_cast<int>(std::floor(static_cast<float>(gray.rows) * 0.00390625f));
  if (factor < 1) factor = 1;
  card_detector::FloatImage small;
  int offset[2] = {0, 0};
  card_detector::DownsampleImage(offset, {gray.data, gray.cols, gray.rows, gray.cols, 1}, factor,
                                 &small);
  card_detector::BoxBlur(small, 3, 3, &small);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const FrameSize frame = kSizes[data[0] % (sizeof(kSizes) / sizeof(kSizes[0]))];
  const int rotation = kRotations[data[1] % (sizeof(kRotations) / sizeof(kRotations[0]))];
  const int format = (data[1] & 0x80) != 0 ? commerce_ocr_jni::kImageFormatJpeg
                                           : commerce_ocr_jni::kImageFormatNv21;
  const size_t full = static_cast<size_t>(frame.width) * frame.height * 3 / 2;
  // Mostly whole frames; sometimes one that ends early.
  const size_t length = data[2] < 224 ? full : full * (data[2] - 224) / 32;
  data += 3;
  size -= 3;
  // The input tiled over the frame, by doubling copies (a frame is megabytes).
  std::vector<uint8_t> bytes(std::max<size_t>(length, 1));
  size_t filled = std::min(size, bytes.size());
  std::memcpy(bytes.data(), data, filled);
  while (filled < bytes.size()) {
    const size_t copy = std::min(filled, bytes.size() - filled);
    std::memcpy(bytes.data() + filled, bytes.data(), copy);
    filled += copy;
  }

  ByteMat* gray = nullptr;
  if (commerce_ocr_jni::GetGrayMat(frame.width, frame.height, format, bytes.data(),
                                   static_cast<int>(length), &gray) == 0) {
    if (rotation != 0) {
      unsigned char* turned =
          commerce_ocr_jni::RotatePixels(*gray, 1, rotation, &gray->rows, &gray->cols);
      gray->data = turned;
    }
    Downsample(*gray);
    DeleteMat(gray, bytes.data());
  }
  ByteMat* color = nullptr;
  if (commerce_ocr_jni::GetColorMat(frame.width, frame.height, format, bytes.data(),
                                    static_cast<int>(length), &color) == 0) {
    if (rotation != 0) {
      unsigned char* turned =
          commerce_ocr_jni::RotatePixels(*color, 3, rotation, &color->rows, &color->cols);
      delete[] color->data;
      color->data = turned;
    }
    if (color->rows * color->cols != frame.width * frame.height * 3) __builtin_trap();
    DeleteMat(color);
  }
  return 0;
}
