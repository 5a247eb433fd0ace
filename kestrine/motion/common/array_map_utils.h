#ifndef MOTION_COMMON_ARRAY_MAP_UTILS_H_
#define MOTION_COMMON_ARRAY_MAP_UTILS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "motion/common/logging.h"

namespace motion {
namespace common {

// The element at index, or null with an ERROR line naming the valid range
// when the index lies outside the array.
template <typename T, size_t N>
T* ArrayMapAt(std::array<T, N>& array, int64_t index, const char* name) {
  if (index < 0 || static_cast<uint64_t>(index) >= N) {
    SM_LOG(ERROR) << name << ": array index out of range: " << index << ". Min is 0, max is "
                << static_cast<int>(N) - 1;
    return nullptr;
  }
  return &array[static_cast<size_t>(index)];
}

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_ARRAY_MAP_UTILS_H_
