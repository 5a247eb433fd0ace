/*
 * Checks the settings through two tables of member pointers, one for limits and sizes and one for
 * score weights, and stops at the first bad value.
 */
#include <cmath>

#include "ocr/card_detector/card_detector.h"

namespace card_detector {

bool OptionsAreUsable(const CardDetectorOptions& o) {
  using O = CardDetectorOptions;
  // A float setting missing from both tables goes unchecked, so a new one has to be added to one
  // of them. The integer settings cannot be NaN and are left out.
  static constexpr float O::*kSettings[] = {
      &O::roiCenterX, &O::roiCenterY, &O::roiWidth, &O::roiHeight, &O::cardWidth,
      &O::cardHeight, &O::cameraHorizontalFov, &O::cornerOutsideImageTolerance,
      &O::mergeAngleTolerance, &O::mergeMaxFitError, &O::mergeMaxGap, &O::cornerAngleTolerance,
      &O::aspectRatioToleranceFactor, &O::areaToleranceFactor, &O::minPerimeterCoverageFraction,
      &O::cornerSegmentMargin, &O::maxGeometricError, &O::maxSlant, &O::expectedTilt,
      &O::maxTiltDeviation, &O::maxDistance};
  static constexpr float O::*kWeights[] = {&O::areaDeviationWeight,
                                           &O::cornerAngleDeviationWeight,
                                           &O::aspectRatioDeviationWeight,
                                           &O::perimeterCoverageWeight};
  for (float O::*setting : kSettings) {
    // Infinity passes here because comparisons with it still have a definite result, whereas
    // comparisons with NaN are false.
    if (std::isnan(o.*setting)) return false;
  }
  for (float O::*weight : kWeights) {
    if (!std::isfinite(o.*weight)) return false;
  }
  return true;
}

}  // namespace card_detector
