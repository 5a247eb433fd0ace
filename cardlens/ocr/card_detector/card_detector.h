// Line-segment card detector: turns the line segments of a frame into a
// short list of card quadrilaterals near a guide rectangle, best first, each
// with a score and a physically plausible card pose.
#ifndef CARDLENS_OCR_CARD_DETECTOR_CARD_DETECTOR_H_
#define CARDLENS_OCR_CARD_DETECTOR_CARD_DETECTOR_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "ocr/card_detector/card_detector_geometry.h"
#include "ocr/card_detector/line_segment_detector.h"

namespace card_detector {

// Detector settings. Defaults are those the frame detection starts from; it
// then overrides some (guide rectangle, image size, several tolerances).
struct CardDetectorOptions {
  float roi_center_x = 0;            // guide rectangle centre x, pixels
  float roi_center_y = 0;            // guide rectangle centre y, pixels
  float roi_width = 0;               // guide rectangle width, pixels
  float roi_height = 0;              // guide rectangle height, pixels
  int32_t image_width = 0;           // upright image width, pixels
  int32_t image_height = 0;          // upright image height, pixels
  float card_width = 85.6f;          // physical card width, mm
  float card_height = 53.98f;        // physical card height, mm
  float camera_horizontal_fov = 38;  // horizontal field of view, degrees
  float corner_outside_image_tolerance = 20;  // pixels a corner may lie outside the image
  int32_t max_quad_candidates = 20;  // best quadrilaterals kept
  int32_t max_line_segments = 100;   // segments kept after merging
  float merge_angle_tolerance = 2.0f;  // degrees between merged segments
  float merge_max_fit_error = 1.0f;    // joint-fit spread for merging, pixels squared
  float merge_max_gap = -1.0f;         // end-point gap for merging, pixels; <= 0: no gap test
  float corner_angle_tolerance = 20;   // degrees a corner may deviate from 90
  float aspect_ratio_tolerance_factor = 2.0f;  // largest side ratio / card aspect ratio
  float area_tolerance_factor = 2.0f;  // area within guide area / factor .. x factor
  float min_perimeter_coverage_fraction = 0.3f;  // share of the perimeter on side segments
  float corner_segment_margin = 0.01f;  // fraction of a segment's length counted as its end
  float max_geometric_error = 8;        // largest pose reprojection error, pixels
  float max_slant = 45;                 // degrees between card normal and viewing axis
  float expected_tilt = 0;              // degrees; centre of the in-plane rotation test
  float max_tilt_deviation = 90;        // degrees from expected_tilt
  float max_distance = 240;             // largest card distance, mm
  float area_deviation_weight = 1.0f;          // score weight
  float corner_angle_deviation_weight = 1.0f;  // score weight
  float aspect_ratio_deviation_weight = 1.0f;  // score weight
  float perimeter_coverage_weight = 1.0f;      // score weight
};

// Two arms from one corner point, each to the farther end of its segment.
// Invariant: cross(first, second) <= 0.
struct CornerCandidate {
  LineSegment first;
  LineSegment second;
  uint16_t first_index = 0;
  uint16_t second_index = 0;
};

struct QuadCandidate {
  // x, y of corners 0..3: top-left, top-right, bottom-right, bottom-left.
  float corners[8] = {};
  uint16_t sides[4] = {};
  float score = 0;
  float rx = 0, ry = 0, rz = 0;  // fitted pose angles, radians
  float tx = 0, ty = 0, tz = 0;  // fitted pose translation, mm
};

class CardDetectorImpl;

class CardDetector {
 public:
  explicit CardDetector(const CardDetectorOptions& options);
  ~CardDetector();
  CardDetector(const CardDetector&) = delete;
  CardDetector& operator=(const CardDetector&) = delete;

  // Converts, merges and selects the detector's segments.
  void PreprocessSegments(const std::vector<LsdSegment>& lsd_segments,
                          std::vector<LineSegment>* segments);
  // Quadrilaterals, best first. `segments` must outlive the call.
  void Detect(const std::vector<LineSegment>& segments, std::vector<QuadCandidate>* quads);

 private:
  std::unique_ptr<CardDetectorImpl> impl_;
};

}  // namespace card_detector

#endif  // CARDLENS_OCR_CARD_DETECTOR_CARD_DETECTOR_H_
