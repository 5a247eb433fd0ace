/*
 * Builds Java result objects over JNI from a native rectifier result: one converter yields edges
 * and corners, the other four images and a blurry flag. Both work bottom up, creating the child
 * objects first, passing them to the parent's constructor and then deleting their own local
 * references, so a successful call leaves one new local reference, the one stored in *out. A
 * failed creation is turned into null and its exception cleared at once, because further JNI calls
 * are not allowed while one is pending. *out is written just before returning 0 and stays
 * untouched on -1.
 */
#include "ocr/jni/result_converters.h"

#include "ocr/jni/image_formats.h"
#include "ocr/jni/log_sink.h"

namespace commerce_ocr_jni {

jobject StrictCardDetectorResultConverter::NewPoint(float x, float y) {
  jobject point = env_->NewObject(cache_->point_f, cache_->point_f_init, x, y);
  if (point == nullptr) env_->ExceptionClear();
  return point;
}

// Null has two meanings here: an absent line returns null and leaves *failed alone, while a
// creation failure returns null and sets *failed. The caller therefore has to test the flag, not
// the returned edge.
jobject StrictCardDetectorResultConverter::NewEdge(const card_rectifier::Line* line,
                                                   bool* failed) {
  if (line == nullptr) return nullptr;
  jobject point = NewPoint(line->px, line->py);
  jobject direction = point != nullptr ? NewPoint(line->dx, line->dy) : nullptr;
  jobject edge = nullptr;
  if (direction != nullptr) {
    edge = env_->NewObject(cache_->edge, cache_->edge_init, point, direction);
    if (edge == nullptr) env_->ExceptionClear();
  }
  // Deleting the local references does not destroy the point and direction objects the edge holds;
  // it only frees their slots in the local reference table.
  if (point != nullptr) env_->DeleteLocalRef(point);
  if (direction != nullptr) env_->DeleteLocalRef(direction);
  if (edge == nullptr) *failed = true;
  return edge;
}

int StrictCardDetectorResultConverter::Convert(const card_rectifier::Result* result,
                                               jobject* out) {
  ocr_log::Log("In StrictCardDetectorResultConverter.");
  const card_rectifier::Line* lines[4] = {result->top.get(), result->left.get(),
                                          result->right.get(), result->bottom.get()};
  jobject edges[4] = {};
  bool failed = false;
  // Stops at the first failure; the remaining entries stay null, so the cleanup loop below works
  // for a partly filled array.
  for (int i = 0; i < 4 && !failed; ++i) edges[i] = NewEdge(lines[i], &failed);
  jobject boundaries = nullptr;
  if (!failed) {
    boundaries = env_->NewObject(cache_->boundaries, cache_->boundaries_init, edges[0], edges[1],
                                 edges[2], edges[3]);
    if (boundaries == nullptr) env_->ExceptionClear();
  }
  for (jobject edge : edges) {
    if (edge != nullptr) env_->DeleteLocalRef(edge);
  }
  if (boundaries == nullptr) return -1;

  jobject quad = nullptr;
  if (result->found && result->top_left && result->top_right && result->bottom_right &&
      result->bottom_left) {
    // Corners go clockwise from the top left, unlike the edges, which go top, left, right, bottom.
    // Both orders must match the parameters of the Java constructors.
    const card_rectifier::Point* corners[4] = {result->top_left.get(), result->top_right.get(),
                                               result->bottom_right.get(),
                                               result->bottom_left.get()};
    jobject points[4] = {};
    bool complete = true;
    for (int i = 0; i < 4 && complete; ++i) {
      points[i] = NewPoint(corners[i]->x, corners[i]->y);
      complete = points[i] != nullptr;
    }
    // A corner or quadrilateral that cannot be created leaves quad null and the conversion
    // continues without it, whereas a failed edge has already ended it with -1.
    if (complete) {
      quad = env_->NewObject(cache_->quadrilateral, cache_->quadrilateral_init, points[0],
                             points[1], points[2], points[3]);
      if (quad == nullptr) env_->ExceptionClear();
    }
    for (jobject point : points) {
      if (point != nullptr) env_->DeleteLocalRef(point);
    }
  }
  jobject java_result =
      env_->NewObject(cache_->strict_result, cache_->strict_result_init, boundaries, quad);
  // Reference deletes are among the few JNI calls allowed with an exception pending, so they can
  // come before the null check.
  env_->DeleteLocalRef(boundaries);
  if (quad != nullptr) env_->DeleteLocalRef(quad);
  if (java_result == nullptr) {
    env_->ExceptionClear();
    return -1;
  }
  *out = java_result;
  ocr_log::Log("Result conversion done.");
  return 0;
}

jobject CardRectifierResultConverter::ToOcrImage(const ByteMat* mat) {
  if (mat == nullptr) return nullptr;
  unsigned char* blob = nullptr;
  int row_bytes = 0, rows = 0, length = 0;
  if (MatToRawImage(mat, &blob, &row_bytes, &rows, &length) != 0) return nullptr;
  jbyteArray bytes = env_->NewByteArray(length);
  jobject image = nullptr;
  if (bytes != nullptr) {
    // Copies the pixels into the Java array, which is why the native blob can be freed below
    // whether or not the image was created.
    env_->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(blob));
    image = env_->NewObject(cache_->ocr_image, cache_->ocr_image_init, bytes, 0, row_bytes, rows,
                            0);
    env_->DeleteLocalRef(bytes);
  }
  delete[] blob;
  // Covers both a failed array allocation and a failed constructor.
  if (image == nullptr) env_->ExceptionClear();
  return image;
}

int CardRectifierResultConverter::Convert(const card_rectifier::Result* result, jobject* out) {
  ocr_log::Log("In CardRectifierResultConverter.");
  // A failed image arrives here as null, just like a missing one, and does not fail the
  // conversion.
  jobject images[4] = {ToOcrImage(result->number.get()), ToOcrImage(result->date.get()),
                       ToOcrImage(result->name.get()), ToOcrImage(result->rectified.get())};
  jobject java_result =
      env_->NewObject(cache_->rectifier_result, cache_->rectifier_result_init, images[0],
                      images[1], images[2], images[3], static_cast<jboolean>(result->blurry));
  for (jobject image : images) {
    if (image != nullptr) env_->DeleteLocalRef(image);
  }
  if (java_result == nullptr) {
    env_->ExceptionClear();
    return -1;
  }
  *out = java_result;
  ocr_log::Log("Result conversion done.");
  return 0;
}

}  // namespace commerce_ocr_jni
