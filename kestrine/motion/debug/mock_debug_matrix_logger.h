// gmock sink for tests of code that reports debug matrices.
#ifndef MOTION_DEBUG_MOCK_DEBUG_MATRIX_LOGGER_H_
#define MOTION_DEBUG_MOCK_DEBUG_MATRIX_LOGGER_H_

#include <gmock/gmock.h>

#include "motion/debug/debug_matrix_logger_interface.h"

namespace motion {
namespace debug {

// The three overloads differ in the element type alone, so an expectation has to give data a typed
// matcher, such as testing::A<const float*>(), to name one of them.
class MockDebugMatrixLogger : public DebugMatrixLoggerInterface {
 public:
  // LogEigenMatrix and LogScalar pass pointers to their own locals; an action that needs the
  // elements after the call must copy them.
  MOCK_METHOD(void, LogMatrix,
              (const std::string& name, int64_t timestamp_ns, const float* data, int32_t rows,
               int32_t cols, int32_t column_major),
              (override));
  MOCK_METHOD(void, LogMatrix,
              (const std::string& name, int64_t timestamp_ns, const double* data, int32_t rows,
               int32_t cols, int32_t column_major),
              (override));
  MOCK_METHOD(void, LogMatrix,
              (const std::string& name, int64_t timestamp_ns, const int32_t* data, int32_t rows,
               int32_t cols, int32_t column_major),
              (override));
};

}  // namespace debug
}  // namespace motion

#endif  // MOTION_DEBUG_MOCK_DEBUG_MATRIX_LOGGER_H_
