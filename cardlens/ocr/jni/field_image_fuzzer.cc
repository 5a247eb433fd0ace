// Field crops come from Java as raw image blobs: every byte string must be
// either refused or turned into a planar image of the field's exact size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "ocr/jni/field_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace commerce_ocr_jni;
  const auto* blob = reinterpret_cast<const unsigned char*>(data);
  const int length = static_cast<int>(size);
  for (const research_vision::PlaneDims& field : {kNumberField, kDateField, kNameField}) {
    std::unique_ptr<uint8_t[]> planar = PlanarFieldFromBlob(blob, length, field);
    if (planar != nullptr) {
      // A read crop has the field's size: touch its last byte.
      const size_t bytes = static_cast<size_t>(field.rows) * field.cols * 3;
      if (size != 12 + bytes || planar[bytes - 1] != blob[size - 1]) std::abort();
    }
  }
  return 0;
}
