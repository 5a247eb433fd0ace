#ifndef MOTION_COMMON_MATH_UTILITIES_H_
#define MOTION_COMMON_MATH_UTILITIES_H_

#include <vector>

namespace motion {
namespace common {

// Largest element and median (mean of the two middle elements for an even
// count). False, with an ERROR line, for an empty vector.
bool CalculateVectorMaxAndMedian(const std::vector<float>& data, float* max, float* median);

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_MATH_UTILITIES_H_
