// CardDetector.nativeDetectCard and StrictCardDetector.nativeDetect.
#include <jni.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "ocr/card_detector/card_detector.h"
#include "ocr/card_detector/line_segment_detector.h"
#include "ocr/card_rectifier/card_rectifier.h"
#include "ocr/card_rectifier/edge_finder.h"
#include "ocr/jni/image_converters.h"
#include "ocr/jni/jni_cache.h"
#include "ocr/jni/log_sink.h"
#include "ocr/jni/pinned_array.h"
#include "ocr/jni/rect_converter.h"
#include "ocr/jni/result_converters.h"
#include "ocr/jni/stage_clock.h"

namespace commerce_ocr_jni {
namespace {

// The frame's data array, or null (no exception left pending).
jbyteArray GetImageData(JNIEnv* env, const JniCache* cache, jobject image) {
  // Calling a method on a null object is not allowed in JNI, so the call is skipped.
  if (image == nullptr) return nullptr;
  jobject data = env->CallObjectMethod(image, cache->ocr_image_get_data);
  if (env->ExceptionCheck()) {
    // Most JNI functions must not be called while an exception is pending, so it is cleared here
    // and the failure shows only as null.
    env->ExceptionClear();
    return nullptr;
  }
  return static_cast<jbyteArray>(data);
}

// An orientation that cannot be read counts as 0, so the frame is then treated as already upright.
int GetOrientation(JNIEnv* env, const JniCache* cache, jobject image) {
  const jint orientation = env->CallIntMethod(image, cache->ocr_image_get_orientation);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return 0;
  }
  return orientation;
}

// Sensor-frame point to the upright frame of an H x W gray image.
void ToUpright(int orientation, int rows, int cols, float* x, float* y) {
  // Both coordinates are copied first because a quarter turn computes each from the other. In a
  // frame of 720 rows at 90, (50, 620) becomes (720 - 620, 50) = (100, 50), the inverse of
  // UprightToSensor.
  const float px = *x, py = *y;
  switch (orientation) {
    case 90: *x = rows - py; *y = px; break;
    case 180: *x = cols - px; *y = rows - py; break;
    case 270: *x = py; *y = cols - px; break;
    default: break;
  }
}

void ReadJavaOptions(JNIEnv* env, const JniCache* c, jobject options,
                     card_detector::CardDetectorOptions* o) {
  // Without an options object the defaults of CardDetectorOptions stay in force.
  if (options == nullptr) return;
  o->cameraHorizontalFov = env->GetFloatField(options, c->options_camera_horizontal_fov);
  // Read like the others; the tolerance in force follows from the frame size.
  env->GetFloatField(options, c->options_corner_outside_image_tolerance);
  o->cornerAngleTolerance = env->GetFloatField(options, c->options_corner_angle_tolerance);
  o->areaToleranceFactor = env->GetFloatField(options, c->options_area_tolerance_factor);
  o->minPerimeterCoverageFraction =
      env->GetFloatField(options, c->options_min_perimeter_coverage_fraction);
  o->maxGeometricError = env->GetFloatField(options, c->options_max_geometric_error);
  o->maxSlant = env->GetFloatField(options, c->options_max_slant);
  o->maxTiltDeviation = env->GetFloatField(options, c->options_max_tilt_deviation);
  o->maxDistance = env->GetFloatField(options, c->options_max_distance);
  o->areaDeviationWeight = env->GetFloatField(options, c->options_area_deviation_weight);
  o->cornerAngleDeviationWeight =
      env->GetFloatField(options, c->options_corner_angle_deviation_weight);
  o->aspectRatioDeviationWeight =
      env->GetFloatField(options, c->options_aspect_ratio_deviation_weight);
  o->perimeterCoverageWeight = env->GetFloatField(options, c->options_perimeter_coverage_weight);
}

// Returns a local reference that the caller must delete, or null with the exception already
// cleared.
jobject NewPoint(JNIEnv* env, const JniCache* c, float x, float y) {
  jobject point = env->NewObject(c->point_f, c->point_f_init, x, y);
  if (point == nullptr) env->ExceptionClear();
  return point;
}

// CardDetector$CandidateDetection of one quad, or null.
jobject NewCandidate(JNIEnv* env, const JniCache* c, const card_detector::QuadCandidate& quad) {
  // All entries start as null, so the clean-up at the end can tell the corners that were made from
  // those never reached.
  jobject corners[4] = {};
  bool complete = true;
  // Stops at the first failed corner. Corner k has its x at index 2k and its y at 2k + 1, so
  // corner 2 is read from 4 and 5.
  for (int k = 0; k < 4 && complete; ++k) {
    corners[k] = NewPoint(env, c, quad.corners[2 * k], quad.corners[2 * k + 1]);
    complete = corners[k] != nullptr;
  }
  jobject candidate = nullptr;
  if (complete) {
    jobject quadrilateral = env->NewObject(c->quadrilateral, c->quadrilateral_init, corners[0],
                                           corners[1], corners[2], corners[3]);
    if (quadrilateral != nullptr) {
      candidate = env->NewObject(c->candidate_detection, c->candidate_detection_init,
                                 quadrilateral, static_cast<jfloat>(quad.score));
      // Deleting a local reference is permitted with an exception pending, so this may come before
      // the clear below.
      env->DeleteLocalRef(quadrilateral);
    }
    // One clear serves both constructors: candidate is null whether the quadrilateral or the
    // candidate itself failed.
    if (candidate == nullptr) env->ExceptionClear();
  }
  // Runs on success too, since the quadrilateral no longer needs these local references. Without
  // it, each candidate in the caller's loop would leave four behind.
  for (jobject corner : corners) {
    if (corner != nullptr) env->DeleteLocalRef(corner);
  }
  return candidate;
}

jfloatArray NewSegmentArray(JNIEnv* env, const std::vector<card_detector::LineSegment>& segments) {
  const size_t values = segments.size() * 4;
  jfloatArray array = env->NewFloatArray(static_cast<jsize>(values));
  if (array == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  PinnedFloats pinned(env, array);
  // An array whose elements cannot be reached is dropped, so the caller never gets one filled only
  // with zeros.
  if (pinned.data() == nullptr) {
    env->DeleteLocalRef(array);
    return nullptr;
  }
  for (size_t i = 0; i < segments.size(); ++i) {
    const card_detector::LineSegment& s = segments[i];
    // Segments are held as a start and an extent but handed to Java as two end points: start (10,
    // 20) with extent (30, -5) is written as 10, 20, 40, 15.
    jfloat* out = pinned.data() + 4 * i;
    out[0] = s.x;
    out[1] = s.y;
    out[2] = s.x + s.dx;
    out[3] = s.y + s.dy;
  }
  // Comes after the last write and before the array is handed out, so that Java sees the values.
  pinned.Commit();
  return array;
}

}  // namespace
}  // namespace commerce_ocr_jni

using namespace commerce_ocr_jni;

// Finds segments in a reduced gray frame, turns them upright, and combines them into card
// candidates. The pixels are released before the Java result is built. Null means that the image
// could not be converted or a Java object could not be made; a frame without a card gives a result
// with an empty candidate array.
extern "C" JNIEXPORT jobject JNICALL
Java_com_trelka_velmora_pvx_ocr_processors_CardDetector_nativeDetectCard(JNIEnv* env, jclass,
                                                                          jobject image,
                                                                          jobject roi,
                                                                          jobject options) {
  ocr_log::Log("Entering native card detection ====================");
  StageClock total, stage;
  const JniCache* cache = GetJniCache();
  jbyteArray data = GetImageData(env, cache, image);
  PinnedBytes bytes(env, data);
  ByteMat* gray = nullptr;
  // Rotation 0 leaves the gray image in sensor orientation. The few segment end points are turned
  // upright later, in place of all the pixels.
  VelmoraImageConverter converter(env, cache, 0);
  if (image == nullptr ||
      converter.ConvertData(image, &gray, AsBytes(bytes), bytes.size()) != 0) {
    ocr_log::Log("Could not convert image.");
    return nullptr;
  }
  stage.LogStage("Converted image");

  card_rectifier::Rect rect;
  RectConverter(env, cache).Convert(roi, &rect);
  const int orientation = GetOrientation(env, cache, image);
  // A quarter turn swaps the sides: a 1280 x 720 frame at 90 is 720 wide and 1280 high when
  // upright. Later sizes and tolerances use these upright values.
  const bool quarter_turn = orientation == 90 || orientation == 270;
  const int upright_width = quarter_turn ? gray->rows : gray->cols;
  const int upright_height = quarter_turn ? gray->cols : gray->rows;
  const int side = upright_height;

  // Frames below 256 upright rows are not down-sampled.
  int factor = static_cast<int>(floorf(static_cast<float>(side) * 0.00390625f));
  if (factor < 1) factor = 1;
  card_detector::FloatImage small;
  // A zero offset starts the reduction at the frame's corner. The same pair goes to
  // RescaleSegments, so both steps must keep using one origin.
  int offset[2] = {0, 0};
  card_detector::DownsampleImage(offset, {gray->data, gray->cols, gray->rows, gray->cols, 1},
                                 factor, &small);
  card_detector::BoxBlur(small, 3, 3, &small);
  stage.LogStage("Downsized and smoothed image");

  card_detector::LsdParams lsd_params;
  lsd_params.densityThreshold = 0.7f;
  lsd_params.scale = 1.0f;
  lsd_params.quantization = 2.0f;
  lsd_params.angleTolerance = 22.5f;
  lsd_params.logEpsilon = 0.0f;
  lsd_params.radiusReductionFactor = 0.5f;
  lsd_params.refinementTrials = 5;
  std::vector<card_detector::LsdSegment> lsd_segments;
  card_detector::LineSegmentDetector(lsd_params).Detect(small, &lsd_segments);
  // Brings the segments back to full-frame pixels. This has to precede ToUpright, which subtracts
  // from the full-size rows and columns.
  card_detector::RescaleSegments(static_cast<float>(factor), static_cast<float>(offset[0]),
                                 static_cast<float>(offset[1]), &lsd_segments);
  const bool known_orientation =
      orientation == 0 || orientation == 90 || orientation == 180 || orientation == 270;
  for (card_detector::LsdSegment& s : lsd_segments) {
    // With any other orientation the segments keep their sensor coordinates and detection goes on
    // with them, matching the unswapped width and height chosen above.
    if (!known_orientation) {
      ocr_log::Log("Unsupported rotation angle %d", orientation);
      continue;
    }
    // The two end points are turned separately; elements 0 and 1 are one end, 2 and 3 the other.
    ToUpright(orientation, gray->rows, gray->cols, &s[0], &s[1]);
    ToUpright(orientation, gray->rows, gray->cols, &s[2], &s[3]);
  }
  // Large enough for both labels: even a 20-digit count makes the longer one 43 characters plus
  // the terminator.
  char label[64];
  std::snprintf(label, sizeof(label), "Detected %zu line segments", lsd_segments.size());
  stage.LogStage(label);

  card_detector::CardDetectorOptions detector_options;
  // Java's values are read first and the frame-dependent ones set afterwards, so the assignments
  // below win over anything set here.
  ReadJavaOptions(env, cache, options, &detector_options);
  // The region is used without any turn, so it must already be in upright coordinates, like the
  // segments. The halves are integer divisions: x = 10 with width 101 gives a centre of 60.
  detector_options.roiCenterX = static_cast<float>(rect.x + rect.width / 2);
  detector_options.roiCenterY = static_cast<float>(rect.y + rect.height / 2);
  detector_options.roiWidth = static_cast<float>(rect.width);
  detector_options.roiHeight = static_cast<float>(rect.height);
  detector_options.imageWidth = upright_width;
  detector_options.imageHeight = upright_height;
  // This tolerance and the merge gap scale with the upright height, so they stay the same share of
  // the image at any resolution: about 64 and 128 pixels for 1280 rows.
  detector_options.cornerOutsideImageTolerance = 0.05f * side;
  detector_options.maxQuadCandidates = 5;
  detector_options.mergeMaxGap = 0.1f * side;
  detector_options.cornerSegmentMargin = 0.02f;

  card_detector::CardDetector detector(detector_options);
  std::vector<card_detector::LineSegment> segments;
  // The cleaned-up segments feed the quad search and are also the ones returned to Java on
  // request, in place of the raw detector output.
  detector.PreprocessSegments(lsd_segments, &segments);
  ocr_log::Log("Line segment preprocessing gave %zu segments.", segments.size());
  std::vector<card_detector::QuadCandidate> quads;
  detector.Detect(segments, &quads);
  std::snprintf(label, sizeof(label), "Detected %zu quads", quads.size());
  stage.LogStage(label);

  // The gray Mat goes first because DeleteMat is given the pinned pointer, which is no longer
  // valid after Abort. Nothing below may touch the pixels.
  DeleteMat(gray, AsBytes(bytes));
  // The frame was only read, so there is nothing to copy back to the Java array.
  bytes.Abort();

  jobjectArray candidates =
      env->NewObjectArray(static_cast<jsize>(quads.size()), cache->candidate_detection, nullptr);
  if (candidates == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  for (size_t i = 0; i < quads.size(); ++i) {
    jobject candidate = NewCandidate(env, cache, quads[i]);
    // One candidate that cannot be built drops the whole result, so Java never sees an array with
    // null entries.
    if (candidate == nullptr) {
      env->DeleteLocalRef(candidates);
      return nullptr;
    }
    env->SetObjectArrayElement(candidates, static_cast<jsize>(i), candidate);
    // The array now refers to the candidate, so the local reference can go; keeping them would use
    // up one slot per quad.
    env->DeleteLocalRef(candidate);
  }
  // The null test must come first, as a field cannot be read from a null object.
  const bool return_segments =
      options != nullptr && env->GetBooleanField(options, cache->options_return_line_segments);
  // A failed segment array is null, just as when none was asked for, and the candidates are still
  // returned.
  jfloatArray segment_array = return_segments ? NewSegmentArray(env, segments) : nullptr;
  jobject result =
      env->NewObject(cache->detector_result, cache->detector_result_init, candidates, segment_array);
  if (result == nullptr) env->ExceptionClear();
  env->DeleteLocalRef(candidates);
  if (segment_array != nullptr) env->DeleteLocalRef(segment_array);
  ocr_log::Log("Completed native card detection in %d milliseconds.", total.ElapsedMilliseconds());
  return result;
}

// Looks for a card near the guide rectangle. Here the caller supplies the rotation and the
// converter receives it, so no points are turned afterwards. Null stands for an image that cannot
// be converted, a guide that is refused, or a failed result conversion.
extern "C" JNIEXPORT jobject JNICALL
Java_com_trelka_velmora_pvx_ocr_processors_StrictCardDetector_nativeDetect(
    JNIEnv* env, jclass, jobject image, jobject roi, jfloat border_fraction,
    jfloat min_hough_variation, jint rotation) {
  ocr_log::Log("Native rectification.");
  const JniCache* cache = GetJniCache();
  jbyteArray data = GetImageData(env, cache, image);
  PinnedBytes bytes(env, data);
  ocr_log::Log("Creating Velmora Image Converter, rotation_angle = %d.", rotation);
  ByteMat* gray = nullptr;
  VelmoraImageConverter converter(env, cache, rotation);
  if (image == nullptr ||
      converter.ConvertData(image, &gray, AsBytes(bytes), bytes.size()) != 0) {
    ocr_log::Log("Could not convert image.");
    return nullptr;
  }
  ocr_log::Log("Creating RectConverter.");
  ocr_log::Log("Converting Rect.");
  card_rectifier::Rect rect;
  RectConverter(env, cache).Convert(roi, &rect);

  ocr_log::Log("About to create rectifier.");
  // Set through a free function and not through the rectifier's constructor, so it has to be
  // called before Detect runs.
  card_rectifier::SetMinHoughVariation(min_hough_variation);
  card_rectifier::CardRectifier rectifier(rect, border_fraction);
  card_rectifier::Result result;
  if (!rectifier.initialized()) {
    // A guide rectangle that is not card-shaped: nothing to look for.
    DeleteMat(gray, AsBytes(bytes));
    return nullptr;
  }
  ocr_log::Log("About to perform detection.");
  // The outcome is not tested here: a result without a card is converted as well, and its found
  // flag travels with it.
  rectifier.Detect(*gray, &result);
  ocr_log::Log("Deleting cv_image.");
  // The gray image can go before the conversion because the result owns its lines, corners and
  // Mats.
  DeleteMat(gray, AsBytes(bytes));

  ocr_log::Log("Converting result.");
  jobject java_result = nullptr;
  // A failed conversion leaves java_result as it was and no exception pending, so Java simply
  // receives null.
  if (StrictCardDetectorResultConverter(env, cache).Convert(&result, &java_result) != 0) {
    java_result = nullptr;
  }
  ocr_log::Log("Native strict card detection finished.");
  return java_result;
}
