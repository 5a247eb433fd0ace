// Any sequence of samples and biases into a session (layout in
// sample_stream_fuzz_input.h): it must never crash, and every pose it gives
// must have a finite attitude.
#include <cstddef>
#include <cstdint>

#include "motion/api/internal/sample_stream_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  motion::api::internal::RunSampleStream(data, size);
  return 0;
}
