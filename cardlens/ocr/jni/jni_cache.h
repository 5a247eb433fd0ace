// The process-wide cache of the Java classes, constructors, methods and
// fields that libcardlens touches. Built once by JNI_OnLoad; read-only after.
#ifndef CARDLENS_OCR_JNI_JNI_CACHE_H_
#define CARDLENS_OCR_JNI_JNI_CACHE_H_

#include <jni.h>

namespace commerce_ocr_jni {

// 58 handles in a fixed order: each class's global reference followed by its
// members. Invariant once published: every handle is non-null.
struct JniCache {
  jclass strict_card_detector;
  jclass strict_result;
  jmethodID strict_result_init;
  jclass card_detector;
  jclass detector_result;
  jmethodID detector_result_init;
  jclass candidate_detection;
  jmethodID candidate_detection_init;
  jclass detector_options;
  jfieldID options_camera_horizontal_fov;
  jfieldID options_corner_outside_image_tolerance;
  jfieldID options_corner_angle_tolerance;
  jfieldID options_area_tolerance_factor;
  jfieldID options_min_perimeter_coverage_fraction;
  jfieldID options_max_geometric_error;
  jfieldID options_max_slant;
  jfieldID options_max_tilt_deviation;
  jfieldID options_max_distance;
  jfieldID options_area_deviation_weight;
  jfieldID options_corner_angle_deviation_weight;
  jfieldID options_aspect_ratio_deviation_weight;
  jfieldID options_perimeter_coverage_weight;
  jfieldID options_return_line_segments;
  jclass card_rectifier;
  jclass rectifier_result;
  jmethodID rectifier_result_init;
  jclass edge;
  jmethodID edge_init;
  jclass boundaries;
  jmethodID boundaries_init;
  jclass quadrilateral;
  jmethodID quadrilateral_init;
  jfieldID quadrilateral_top_left;
  jfieldID quadrilateral_top_right;
  jfieldID quadrilateral_bottom_right;
  jfieldID quadrilateral_bottom_left;
  jclass pan_result;
  jmethodID pan_result_init;
  jclass exp_date_result;
  jmethodID exp_date_result_init;
  jclass name_result;
  jmethodID name_result_init;
  jclass ocr_image;
  jmethodID ocr_image_init;
  jmethodID ocr_image_get_width;
  jmethodID ocr_image_get_height;
  jmethodID ocr_image_get_format;
  jmethodID ocr_image_get_data;
  jmethodID ocr_image_get_orientation;
  jclass rect;
  jfieldID rect_top;
  jfieldID rect_left;
  jfieldID rect_right;
  jfieldID rect_bottom;
  jclass point_f;
  jmethodID point_f_init;
  jfieldID point_f_x;
  jfieldID point_f_y;
};

// The cache, or null before JNI_OnLoad has built it.
const JniCache* GetJniCache();

// Looks everything up. Returns null (with no exception left pending and no
// global reference kept) when a class or member is missing.
JniCache* BuildJniCache(JNIEnv* env);

// Builds the process-wide cache once (later calls keep it). False when it
// cannot be built.
bool InstallJniCache(JNIEnv* env);

// Turns a stored class name ('_' for '/') into its JNI form: every '_' after
// the first character becomes '/'.
void ClassNameFromStored(const char* stored, char* out, int out_size);

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_JNI_CACHE_H_
