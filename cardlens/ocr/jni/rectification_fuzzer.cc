// Caller quads into the rectification, as CardRectifier hands them over:
// four corners (mostly near a card in the frame, sometimes crossed,
// collapsed, far outside or not finite), the frame's orientation, the
// resolution and the blur test's two numbers, on a fixed 640 x 480 frame.
// Every crop must have its field's size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_bytes.h"
#include "ocr/card_rectifier/card_rectifier.h"
#include "ocr/jni/card_fields.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A card-like pattern: light card on a dark desk, with stripes for text.
const ByteMat& Frame() {
  static std::vector<uint8_t> pixels = [] {
    std::vector<uint8_t> bgr(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool card = x > 100 && x < 540 && y > 100 && y < 380;
        const bool text = card && y % 40 < 12 && x % 30 < 20;
        for (int c = 0; c < 3; ++c) {
          bgr[(static_cast<size_t>(y) * kWidth + x) * 3 + c] =
              static_cast<uint8_t>(text ? 30 : card ? 200 - 20 * c : 40 + (x ^ y) % 16);
        }
      }
    }
    return bgr;
  }();
  static const ByteMat frame{kHeight, kWidth * 3, pixels.data()};
  return frame;
}

void CheckCrop(const card_rectifier::OwnedMat& crop, const card_rectifier::Rect& field) {
  if (crop == nullptr) __builtin_trap();
  if (crop->rows != field.height || crop->cols != field.width * 3) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes in(data, size);
  const int orientation = in.Int({0, 90, 180, 270, 45});
  const bool high_res = in.Bool();
  const float min_zero = in.Float({-1.0f, 0.1f, 0.5f});
  const float edge_threshold = in.Float({40.0f, 0.0f, 255.0f});
  const float typical_x[] = {100.0f, 540.0f, 100.0f, 540.0f};
  const float typical_y[] = {100.0f, 100.0f, 380.0f, 380.0f};
  card_rectifier::Point corners[4];  // top-left, top-right, bottom-left, bottom-right
  for (int i = 0; i < 4; ++i) {
    corners[i].x = in.Float({typical_x[i], typical_x[i] + 30.0f, 320.0f, -2000.0f, 1e7f});
    corners[i].y = in.Float({typical_y[i], typical_y[i] - 25.0f, 240.0f, 5000.0f});
    commerce_ocr_jni::UprightToSensor(kWidth, kHeight, orientation, &corners[i].x,
                                      &corners[i].y);
  }
  card_rectifier::Result result;
  result.SetCorners(corners[0], corners[1], corners[2], corners[3]);
  result.found = true;

  using namespace commerce_ocr_jni;
  card_rectifier::OwnedMat card(new ByteMat{high_res ? kHighResCardHeight : kCardHeight,
                                            3 * (high_res ? kHighResCardWidth : kCardWidth),
                                            nullptr});
  Mat<float> homography;
  if (card_rectifier::RectifyCard(result, Frame(), card.get(), &homography) != 1) {
    __builtin_trap();  // a found card is always warped
  }
  delete[] homography.data;
  if (high_res) return 0;
  card_rectifier::OwnedMat number(CopyCrop(*card, kNumberCrop));
  CheckCrop(number, kNumberCrop);
  if (min_zero >= 0) {
    float blur = 0, extent = 0;
    IsNumberCropBlurry(*number, min_zero, edge_threshold, &blur, &extent);
  }
  CheckCrop(card_rectifier::OwnedMat(CopyCrop(*card, kDateCrop)), kDateCrop);
  CheckCrop(card_rectifier::OwnedMat(CopyCrop(*card, kNameCrop)), kNameCrop);
  return 0;
}
