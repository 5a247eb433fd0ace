// Optional sink for named, timestamped matrices. The library ships no
// implementation; every user holds a shared pointer and tests it for null
// before each report, so an absent sink costs only that test.
#ifndef MOTION_DEBUG_DEBUG_MATRIX_LOGGER_INTERFACE_H_
#define MOTION_DEBUG_DEBUG_MATRIX_LOGGER_INTERFACE_H_

#include <cstdint>
#include <string>

#include <Eigen/Core>

#include "motion/common/logging.h"

namespace motion {
namespace debug {

class DebugMatrixLoggerInterface {
 public:
  virtual ~DebugMatrixLoggerInterface() = default;

  // data holds rows x cols elements; column_major is 1 for matrices and
  // vectors (stored column by column) and 0 for single values.
  virtual void LogMatrix(const std::string& name, int64_t timestamp_ns, const float* data,
                         int32_t rows, int32_t cols, int32_t column_major) = 0;
  virtual void LogMatrix(const std::string& name, int64_t timestamp_ns, const double* data,
                         int32_t rows, int32_t cols, int32_t column_major) = 0;
  virtual void LogMatrix(const std::string& name, int64_t timestamp_ns, const int32_t* data,
                         int32_t rows, int32_t cols, int32_t column_major) = 0;
};

// Longest name a prefix and a suffix form, terminator included.
inline constexpr int kDebugNameBufferSize = 1024;

// prefix + suffix, cut to the name buffer.
std::string FormatDebugName(const std::string& prefix, const char* suffix);

// Reports a matrix or vector of float, double or int32 elements column by
// column with column_major = 1.
template <typename Derived>
void LogEigenMatrix(DebugMatrixLoggerInterface& logger, const std::string& name,
                    int64_t timestamp_ns, const Eigen::MatrixBase<Derived>& matrix) {
  constexpr int storage_order = (Derived::Flags & Eigen::RowMajorBit) ? Eigen::RowMajor
                                                                      : Eigen::ColMajor;
  SM_CHECK(storage_order == Eigen::ColMajor || storage_order == Eigen::RowMajor);
  using Scalar = typename Derived::Scalar;
  const Eigen::Matrix<Scalar, Derived::RowsAtCompileTime, Derived::ColsAtCompileTime,
                      Eigen::ColMajor>
      column_major = matrix;
  logger.LogMatrix(name, timestamp_ns, column_major.data(), static_cast<int32_t>(matrix.rows()),
                   static_cast<int32_t>(matrix.cols()), 1);
}

// Reports one value as a 1 x 1 matrix with column_major = 0.
template <typename Scalar>
void LogScalar(DebugMatrixLoggerInterface& logger, const std::string& name, int64_t timestamp_ns,
               Scalar value) {
  logger.LogMatrix(name, timestamp_ns, &value, 1, 1, 0);
}

}  // namespace debug
}  // namespace motion

#endif  // MOTION_DEBUG_DEBUG_MATRIX_LOGGER_INTERFACE_H_
