/*
 * Finds the maximum and median of a float vector by sorting.
 */
#include "motion/common/math_utilities.h"

#include <algorithm>

#include "motion/common/logging.h"

namespace motion {
namespace common {

bool CalculateVectorMaxAndMedian(const std::vector<float>& data, float* max, float* median) {
  if (data.empty()) {
    SM_LOG(ERROR) << "The input data vector is empty.";
    return false;
  }
  SM_CHECK(max != nullptr);
  SM_CHECK(median != nullptr);
  // Sorting a copy leaves the caller's data in order.
  std::vector<float> sorted = data;
  std::sort(sorted.begin(), sorted.end());
  // For {1, 3, 4, 10}, n is 4 and the median is (3 + 4) / 2 = 3.5.
  const size_t n = sorted.size();
  *max = sorted.back();
  *median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0f;
  return true;
}

}  // namespace common
}  // namespace motion
