// CardRectifier.nativeRectify and BlurDetectorImpl.isBlurryNative.
#include <jni.h>

#include <cstdint>
#include <vector>

#include "ocr/card_detector/blur_detector.h"
#include "ocr/card_rectifier/card_rectifier.h"
#include "ocr/jni/card_fields.h"
#include "ocr/jni/image_converters.h"
#include "ocr/jni/jni_cache.h"
#include "ocr/jni/log_sink.h"
#include "ocr/jni/pinned_array.h"
#include "ocr/jni/result_converters.h"

namespace commerce_ocr_jni {
namespace {

// Reads corner `field` of the quad; false when it is missing.
bool ReadCorner(JNIEnv* env, const JniCache* c, jobject quad, jfieldID field,
                card_rectifier::Point* out) {
  // Each object field read creates a local reference, which is dropped once both coordinates are
  // copied. A null corner leaves the output untouched.
  jobject point = env->GetObjectField(quad, field);
  if (point == nullptr) return false;
  out->x = env->GetFloatField(point, c->point_f_x);
  out->y = env->GetFloatField(point, c->point_f_y);
  env->DeleteLocalRef(point);
  return true;
}

// An exception thrown by the getter is cleared and read as 0. Left pending, it would make the JNI
// calls that follow illegal.
int CallInt(JNIEnv* env, jobject object, jmethodID method) {
  const jint value = env->CallIntMethod(object, method);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return 0;
  }
  return value;
}

}  // namespace
}  // namespace commerce_ocr_jni

using namespace commerce_ocr_jni;

// Cuts the card and its field crops out of a frame. The corners are mapped to sensor coordinates,
// the needed part of the frame is converted to colour, and RectifyAndCut adds its images to the
// result. A missing image, a missing corner or a failed conversion skips the cutting, but the
// result is still converted for Java.
extern "C" JNIEXPORT jobject JNICALL
Java_com_trelka_velmora_pvx_ocr_processors_CardRectifier_nativeRectify(
    JNIEnv* env, jclass, jobject image, jobject quad, jboolean high_res, jfloat min_zero,
    jfloat edge_threshold) {
  const JniCache* cache = GetJniCache();
  jbyteArray data = nullptr;
  int w = 0, h = 0, o = 0;
  if (image != nullptr) {
    data = static_cast<jbyteArray>(env->CallObjectMethod(image, cache->ocr_image_get_data));
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
      data = nullptr;
    }
    w = CallInt(env, image, cache->ocr_image_get_width);
    h = CallInt(env, image, cache->ocr_image_get_height);
    o = CallInt(env, image, cache->ocr_image_get_orientation);
  }
  PinnedBytes bytes(env, data);
  card_rectifier::Result result;

  // Corners in the order top-left, top-right, bottom-left, bottom-right.
  card_rectifier::Point corners[4];
  // Bottom-left comes before bottom-right, the reverse of their order in the cache, to match
  // SetCorners. Exchanging the two would cross the quad's sides.
  const jfieldID fields[4] = {cache->quadrilateral_top_left, cache->quadrilateral_top_right,
                              cache->quadrilateral_bottom_left, cache->quadrilateral_bottom_right};
  bool have_quad = quad != nullptr;
  for (int i = 0; i < 4 && have_quad; ++i) {
    have_quad = ReadCorner(env, cache, quad, fields[i], &corners[i]);
  }
  if (have_quad) {
    for (card_rectifier::Point& p : corners) {
      // An unsupported angle is only logged, and rectification goes on with the corners as they
      // are after the call.
      if (!UprightToSensor(w, h, o, &p.x, &p.y)) ocr_log::Log("Unsupported rotation angle %d", o);
    }
    result.SetCorners(corners[0], corners[1], corners[2], corners[3]);
    result.found = true;
  }
  ocr_log::Log("Checking for rectified card.");

  ByteMat* color = nullptr;
  VelmoraColorImageConverter converter(env, cache, 0);
  // The warp reads a card-sized part of the frame: only that is converted
  // (nothing without a card to rectify).
  PixelRegion region;
  // Without a quad the region keeps its default value and CardWarpRegion is not called. With a
  // quad for which CardWarpRegion returns false, no limit is set.
  if (!result.found || CardWarpRegion(result, high_res, w, h, &region)) converter.LimitTo(region);
  if (image == nullptr ||
      converter.ConvertData(image, &color, AsBytes(bytes), bytes.size()) != 0) {
    ocr_log::Log("Could not convert image to color image.");
  } else {
    // Without a quadrilateral there is no card to rectify: no images.
    if (result.found) RectifyAndCut(*color, high_res, min_zero, edge_threshold, &result);
    DeleteMat(color);
  }

  jobject java_result = nullptr;
  if (CardRectifierResultConverter(env, cache).Convert(&result, &java_result) != 0) {
    java_result = nullptr;
  }
  return java_result;
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_trelka_velmora_pvx_ocr_processors_BlurDetectorImpl_isBlurryNative(
    JNIEnv* env, jclass, jbyteArray gray_array, jint width, jint height, jint left, jint top,
    jint right, jint bottom, jbyteArray matrix_array, jbyteArray row_array) {
  PinnedBytes gray(env, gray_array);
  PinnedBytes matrix(env, matrix_array);
  PinnedBytes row(env, row_array);
  ocr_log::Log("Copied inputBytes: %s", gray.copied() ? "true" : "false");
  ocr_log::Log("Copied matrixBufferBytes: %s", matrix.copied() ? "true" : "false");
  ocr_log::Log("Copied rowBufferBytes: %s", row.copied() ? "true" : "false");
  // The region must lie inside the image and the buffers must hold the
  // region; anything else from Java is answered "not blurry" untouched.
  const int64_t region_w = int64_t{right} - left, region_h = int64_t{bottom} - top;
  // The order of these tests matters. The bounds on the region and the frame size come first, so
  // the product times 4 cannot overflow int64. A region of 100 x 50 needs 100 * 50 * 4 = 20,000
  // bytes in the matrix buffer and 100 * 4 = 400 in the row buffer, one int32 per pixel and one
  // per step of the longer side.
  const bool fits = gray.data() != nullptr && matrix.data() != nullptr && row.data() != nullptr &&
                    width > 0 && height > 0 && left >= 0 && top >= 0 && region_w > 0 &&
                    region_h > 0 && right <= width && bottom <= height &&
                    int64_t{width} * height <= gray.size() &&
                    region_w * region_h * 4 <= matrix.size() &&
                    (region_w > region_h ? region_w : region_h) * 4 <= row.size();
  float blur = 0, extent = 0;
  bool blurry = false;
  if (fits) {
    int32_t* matrix_values = reinterpret_cast<int32_t*>(matrix.data());
    int32_t* row_values = reinterpret_cast<int32_t*>(row.data());
    // The buffers are used as int32 values; a VM that pins them at an odd
    // address gets scratch of our own instead.
    std::vector<int32_t> own_matrix, own_row;
    // One misaligned buffer is enough to replace both. The sizes come from the Java buffers, so
    // the capacity checked above still holds: 20,000 bytes become 5,000 values. The vectors are
    // declared outside this branch because IsBlurry uses their storage after it.
    if (reinterpret_cast<uintptr_t>(matrix_values) % alignof(int32_t) != 0 ||
        reinterpret_cast<uintptr_t>(row_values) % alignof(int32_t) != 0) {
      own_matrix.resize(static_cast<size_t>(matrix.size() / 4));
      own_row.resize(static_cast<size_t>(row.size() / 4));
      matrix_values = own_matrix.data();
      row_values = own_row.data();
    }
    // Both thresholds are fixed here, while nativeRectify takes its own from the caller. The
    // matrix and row buffers are scratch space and are never committed back to Java.
    blurry = IsBlurry(AsBytes(gray), width, height, left, top, right, bottom, 0.01f, 40.0f,
                      &blur, &extent, matrix_values, row_values);
  }
  ocr_log::Log("Sharpness and timing: Blur=%f extent=%f blurry=%s", blur, extent,
               blurry ? "true" : "false");
  return blurry ? JNI_TRUE : JNI_FALSE;
}
