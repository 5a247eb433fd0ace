#include "audio/dsp/addressable_check.h"

#include <vector>

#include "gtest/gtest.h"

namespace audio_dsp {
namespace {

TEST(AddressableCheckTest, WholeAndEmptyRangesPass) {
  const std::vector<float> values(10, 1.0f);
  CheckAddressable(values.data(), values.size());
  CheckAddressable(values.data() + values.size(), 0);
}

#ifdef KC_ADDRESSABLE_CHECK
// One value past the end is reported as the sanitizer reports such a read.
TEST(AddressableCheckDeathTest, ReportsARangeThatRunsPastItsBuffer) {
  const std::vector<float> values(10, 1.0f);
  EXPECT_DEATH(CheckAddressable(values.data(), values.size() + 1), "heap-buffer-overflow");
}
#endif

}  // namespace
}  // namespace audio_dsp
