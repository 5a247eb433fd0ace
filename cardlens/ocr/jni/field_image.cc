/*
 * Unpacks a raw image blob into a temporary Mat, accepts it only at the field's size, reorders its
 * interleaved pixels into planes and frees the Mat whether or not it matched.
 */
#include "ocr/jni/field_image.h"

#include "ocr/jni/image_formats.h"

namespace commerce_ocr_jni {

std::unique_ptr<uint8_t[]> ToPlanar(const ByteMat& bgr) {
  const int rows = bgr.rows, width = bgr.cols / 3;
  if (rows < 1 || width < 1 || bgr.data == nullptr) return nullptr;
  const size_t plane = static_cast<size_t>(rows) * width;
  std::unique_ptr<uint8_t[]> planar(new uint8_t[plane * 3]);
  for (int r = 0; r < rows; ++r) {
    const unsigned char* row = bgr.data + static_cast<size_t>(r) * bgr.cols;
    for (int k = 0; k < width; ++k) {
      for (int p = 0; p < 3; ++p) {
        // With 2 rows of 3 pixels a plane has 6 bytes, so channel 1 of pixel (1, 2) moves from
        // row[7] to planar[6 + 4 + 1].
        planar[p * plane + static_cast<size_t>(k) * rows + r] = row[3 * k + p];
      }
    }
  }
  return planar;
}

std::unique_ptr<uint8_t[]> PlanarFieldFromBlob(const unsigned char* blob, int length,
                                               const research_vision::PlaneDims& field) {
  if (blob == nullptr) return nullptr;
  ByteMat* mat = nullptr;
  RawImageToMat(blob, length, &mat);
  if (mat == nullptr) return nullptr;
  std::unique_ptr<uint8_t[]> planar;
  // Mat columns count bytes, so a field 480 pixels wide needs 1440.
  if (mat->rows == field.rows && mat->cols == 3 * field.cols) planar = ToPlanar(*mat);
  DeleteMat(mat);
  return planar;
}

}  // namespace commerce_ocr_jni
