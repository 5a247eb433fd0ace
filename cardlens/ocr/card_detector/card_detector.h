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
  float roiCenterX = 0;            // guide rectangle centre x, pixels
  float roiCenterY = 0;            // guide rectangle centre y, pixels
  float roiWidth = 0;               // guide rectangle width, pixels
  float roiHeight = 0;              // guide rectangle height, pixels
  int32_t imageWidth = 0;           // upright image width, pixels
  int32_t imageHeight = 0;          // upright image height, pixels
  float cardWidth = 85.6f;          // physical card width, mm
  float cardHeight = 53.98f;        // physical card height, mm
  float cameraHorizontalFov = 38;  // horizontal field of view, degrees
  float cornerOutsideImageTolerance = 20;  // pixels a corner may lie outside the image
  int32_t maxQuadCandidates = 20;  // best quadrilaterals kept
  int32_t maxLineSegments = 100;   // segments kept after merging
  float mergeAngleTolerance = 2.0f;  // degrees between merged segments
  float mergeMaxFitError = 1.0f;    // joint-fit spread for merging, pixels squared
  float mergeMaxGap = -1.0f;         // end-point gap for merging, pixels; <= 0: no gap test
  float cornerAngleTolerance = 20;   // degrees a corner may deviate from 90
  float aspectRatioToleranceFactor = 2.0f;  // largest side ratio / card aspect ratio
  float areaToleranceFactor = 2.0f;  // area within guide area / factor .. x factor
  float minPerimeterCoverageFraction = 0.3f;  // share of the perimeter on side segments
  float cornerSegmentMargin = 0.01f;  // fraction of a segment's length counted as its end
  float maxGeometricError = 8;        // largest pose reprojection error, pixels
  float maxSlant = 45;                 // degrees between card normal and viewing axis
  float expectedTilt = 0;              // degrees; centre of the in-plane rotation test
  float maxTiltDeviation = 90;        // degrees from expectedTilt
  float maxDistance = 240;             // largest card distance, mm
  float areaDeviationWeight = 1.0f;          // score weight
  float cornerAngleDeviationWeight = 1.0f;  // score weight
  float aspectRatioDeviationWeight = 1.0f;  // score weight
  float perimeterCoverageWeight = 1.0f;      // score weight
};

// False when a setting is NaN or a score weight is not finite: such a value
// would give quads NaN scores (an infinite weight times a zero deviation too),
// which the candidate heap and the final sort cannot order. The detector
// refuses such options: Detect gives no quads.
bool OptionsAreUsable(const CardDetectorOptions& options);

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
  bool usable_ = false;
};

}  // namespace card_detector

#endif  // CARDLENS_OCR_CARD_DETECTOR_CARD_DETECTOR_H_
