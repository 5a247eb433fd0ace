// Both detectors on a few rendered camera frames (testdata/, written by
// cardlens/models/training/detection_frames.py): a floor under the
// evaluation of make detect-eval. Every card frame here is found by both
// detectors within 8 pixels on each corner; the card-free frame by neither.
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/card_detector/testing/camera_frames.h"

namespace card_detector_testing {
namespace {

constexpr float kCornerTolerance = 8.0f;  // pixels

std::string FrameDir() {
  const char* dir = std::getenv("CARDLENS_FRAME_TESTDATA");
  return dir != nullptr ? dir : "";
}

TEST(DetectionOnCameraFramesTest, BothDetectorsFindEveryCardAndNothingWithoutOne) {
  const std::string dir = FrameDir();
  std::vector<CameraFrame> frames = ReadFrameList(dir);
  ASSERT_EQ(5u, frames.size()) << dir;
  bool saw_large_frame = false;
  for (CameraFrame& frame : frames) {
    ASSERT_TRUE(LoadFramePixels(dir, &frame)) << frame.name;
    saw_large_frame = saw_large_frame || frame.height > 720;
    float line_segment[8], strict[8];
    const bool found_by_segments = DetectWithLineSegments(frame, line_segment);
    const bool found_strictly = DetectStrictly(frame, strict);
    if (!frame.has_card) {
      EXPECT_FALSE(found_by_segments) << frame.name;
      EXPECT_FALSE(found_strictly) << frame.name;
      continue;
    }
    ASSERT_TRUE(found_by_segments) << frame.name;
    EXPECT_LE(LargestCornerError(frame, line_segment), kCornerTolerance) << frame.name;
    ASSERT_TRUE(found_strictly) << frame.name;
    EXPECT_LE(LargestCornerError(frame, strict), kCornerTolerance) << frame.name;
  }
  EXPECT_TRUE(saw_large_frame);
}

}  // namespace
}  // namespace card_detector_testing
