#include "motion/estimator/initialization_buffer.h"

#include <algorithm>
#include <cmath>

namespace motion {
namespace estimator {

size_t InitializationBufferCapacity(int64_t timeout_ns, double rate_hz, int64_t min_count) {
  // In double: the timeout comes from Java and may be anything.
  const double window = std::ceil(std::max(0.0, static_cast<double>(timeout_ns)) * 1e-9 * rate_hz);
  const double wanted = std::max(window, static_cast<double>(std::max<int64_t>(min_count, 0)));
  return static_cast<size_t>(std::clamp(wanted, static_cast<double>(kMinInitializationRecords),
                                        static_cast<double>(kMaxInitializationRecords)));
}

}  // namespace estimator
}  // namespace motion
