/*
 * Renders a rotated bright card on a dark frame, gives its true corners, and runs the line-segment
 * detection chain on gray pixels. Detection shrinks and blurs the image, finds segments, maps them
 * back to full-size pixels, and only then builds quadrilaterals. That order matters because the
 * guide rectangle and the limits are in full-size pixels.
 */
#include "ocr/card_detector/testing/synthetic_card.h"

#include <cmath>

#include "ocr/card_detector/line_segment_detector.h"

namespace card_detector_testing {

// Corners run top-left, top-right, bottom-right, bottom-left for an unrotated card; k must be 0 to
// 3.
void CardCorner(const CardPlacement& card, int k, float* x, float* y) {
  static const float u[4] = {-1, 1, 1, -1}, v[4] = {-1, -1, 1, 1};
  const float a = card.degrees * static_cast<float>(M_PI) / 180.0f;
  const float px = u[k] * card.width / 2, py = v[k] * card.height / 2;
  *x = card.center_x + px * cosf(a) - py * sinf(a);
  *y = card.center_y + px * sinf(a) + py * cosf(a);
}

std::vector<uint8_t> RenderNv21Card(int width, int height, const CardPlacement& card) {
  // The loop below overwrites only the gray plane, so the chroma bytes keep 128, which is neutral.
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3 / 2, 128);
  const float a = card.degrees * static_cast<float>(M_PI) / 180.0f;
  const float ca = cosf(a), sa = sinf(a);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const float dx = c + 0.5f - card.center_x, dy = r + 0.5f - card.center_y;
      // Rotates the pixel centre by the opposite angle of CardCorner, so the inside test becomes a
      // plain comparison with half the card's sides.
      const float u = dx * ca + dy * sa, v = -dx * sa + dy * ca;
      const bool inside = std::fabs(u) <= card.width / 2 && std::fabs(v) <= card.height / 2;
      frame[static_cast<size_t>(r) * width + c] = inside ? 200 : 40;
    }
  }
  return frame;
}

std::vector<card_detector::QuadCandidate> DetectCardInGray(const uint8_t* gray, int width,
                                                           int height, const Roi& roi) {
  using namespace card_detector;
  const int side = height;
  // The constant is 1/256: height 720 gives 2.8, floored to 2, while heights below 256 give 0 and
  // are raised to 1.
  int factor = static_cast<int>(floorf(static_cast<float>(side) * 0.00390625f));
  if (factor < 1) factor = 1;
  FloatImage image;
  int offset[2];
  DownsampleImage(offset, {gray, width, height, width, 1}, factor, &image);
  BoxBlur(image, 3, 3, &image);
  std::vector<LsdSegment> lsd;
  LineSegmentDetector().Detect(image, &lsd);
  RescaleSegments(static_cast<float>(factor), static_cast<float>(offset[0]),
                  static_cast<float>(offset[1]), &lsd);

  CardDetectorOptions options;
  options.roi_center_x = static_cast<float>(roi.x + roi.width / 2);
  options.roi_center_y = static_cast<float>(roi.y + roi.height / 2);
  options.roi_width = static_cast<float>(roi.width);
  options.roi_height = static_cast<float>(roi.height);
  options.image_width = width;
  options.image_height = height;
  // Limits follow the frame height: at 720 this one is 36 pixels and the merge gap 72.
  options.corner_outside_image_tolerance = 0.05f * side;
  options.max_quad_candidates = 5;
  options.merge_max_gap = 0.1f * side;
  options.corner_segment_margin = 0.02f;
  CardDetector detector(options);
  std::vector<LineSegment> segments;
  detector.PreprocessSegments(lsd, &segments);
  std::vector<QuadCandidate> quads;
  detector.Detect(segments, &quads);
  return quads;
}

}  // namespace card_detector_testing
