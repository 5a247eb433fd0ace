// libFuzzer entry: detector state and segment bytes through load, validation
// and clustering.
#include <cstddef>
#include <cstdint>

#include "location/brontal/user_places/on_device/detector_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  location::brontal::on_device::RunDetectorOnBytes(data, size);
  return 0;
}
