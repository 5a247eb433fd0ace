// A whole-range address check for callers of numeric kernels that the fuzz
// build compiles without per-access address checks: one check of every value
// a kernel call may touch keeps its out-of-bounds reads and writes reported,
// at the cost of one shadow scan instead of one per load. Nothing without
// the address sanitizer.
#ifndef AUDIO_DSP_ADDRESSABLE_CHECK_H_
#define AUDIO_DSP_ADDRESSABLE_CHECK_H_

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KC_ADDRESSABLE_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KC_ADDRESSABLE_CHECK 1
#endif
#endif

#ifdef KC_ADDRESSABLE_CHECK
#include <sanitizer/asan_interface.h>
#endif

namespace audio_dsp {

// Reports, as the sanitizer reports a bad access, the first value of
// values[0, count) that is not addressable. Internal linkage: a file built
// without the sanitizer gets its own (empty) copy instead of replacing the
// checking one elsewhere.
template <typename T>
static inline void CheckAddressable(const T* values, size_t count) {
#ifdef KC_ADDRESSABLE_CHECK
  const void* bad = __asan_region_is_poisoned(const_cast<T*>(values), count * sizeof(T));
  // Reading the byte from this instrumented code makes the sanitizer stop
  // with its usual description of the address.
  if (bad != nullptr) (void)*static_cast<const volatile char*>(bad);
#else
  (void)values;
  (void)count;
#endif
}

}  // namespace audio_dsp

#endif  // AUDIO_DSP_ADDRESSABLE_CHECK_H_
