// A model bundle handed in from Java, pinned for the call.
#ifndef CARDLENS_OCR_JNI_BUNDLE_BYTES_H_
#define CARDLENS_OCR_JNI_BUNDLE_BYTES_H_

#include <jni.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ocr/jni/pinned_array.h"
#include "ocr/research_vision/model_bundle.h"

namespace commerce_ocr_jni {

// The bundle reads its entries in place, so these bytes must outlive it:
// destroy every recognizer built on Index() before this object.
class BundleBytes {
 public:
  BundleBytes(JNIEnv* env, jbyteArray array) : pinned_(env, array) {}
  bool present() const { return pinned_.data() != nullptr; }
  // The indexed bundle, or null when the bytes are not a well-formed bundle.
  std::unique_ptr<research_vision::ModelBundle> Index() {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pinned_.data());
    const size_t length = static_cast<size_t>(pinned_.size());
    // The bundle wants a 4-byte aligned start; a VM that pins in place at
    // another offset gets an aligned copy.
    if (reinterpret_cast<uintptr_t>(bytes) % 4 != 0) {
      aligned_.assign((length + 3) / 4, 0);
      if (length > 0) std::memcpy(aligned_.data(), bytes, length);
      bytes = reinterpret_cast<const uint8_t*>(aligned_.data());
    }
    return research_vision::ModelBundle::CreateFromBuffer(bytes, length);
  }

 private:
  PinnedBytes pinned_;
  std::vector<uint32_t> aligned_;
};

}  // namespace commerce_ocr_jni

#endif  // CARDLENS_OCR_JNI_BUNDLE_BYTES_H_
