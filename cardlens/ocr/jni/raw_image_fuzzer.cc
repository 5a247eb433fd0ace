// Raw image blobs come from Java: any bytes must either give a Mat that
// matches its header or none, and never an out-of-bounds read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ocr/jni/image_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  ByteMat* mat = nullptr;
  commerce_ocr_jni::RawImageToMat(data, static_cast<int>(size), &mat);
  if (mat != nullptr) {
    if (static_cast<size_t>(mat->rows) * mat->cols + 12 != size) std::abort();
    unsigned char* blob = nullptr;
    int row_bytes = 0, rows = 0, length = 0;
    if (commerce_ocr_jni::MatToRawImage(mat, &blob, &row_bytes, &rows, &length) == 0) {
      delete[] blob;
    }
    DeleteMat(mat);
  }
  return 0;
}
