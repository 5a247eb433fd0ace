// Trace metadata bytes from Java applied to a session, whose calibrations
// then act on a plain stream of samples: it must never crash, and every pose
// must have a finite attitude.
#include <cstddef>
#include <cstdint>

#include "motion/api/internal/sample_stream_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  motion::api::internal::RunMetadataThenStream(data, size);
  return 0;
}
