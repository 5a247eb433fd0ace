/*
 * Checks, with a gmock sink, that matrices are reported column by column and scalars as 1 x 1, and
 * that overlong names are cut.
 */
#include "motion/debug/debug_matrix_logger_interface.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/debug/mock_debug_matrix_logger.h"

namespace motion {
namespace debug {
namespace {

using testing::Invoke;

TEST(DebugMatrixLoggerTest, MatricesArriveColumnByColumnWhateverTheirStorage) {
  MockDebugMatrixLogger logger;
  Eigen::Matrix<float, 2, 3, Eigen::RowMajor> row_major;
  row_major << 1, 2, 3, 4, 5, 6;
  // Filled inside the callback, because data points at a copy local to LogEigenMatrix that is gone
  // once it returns.
  std::vector<float> seen;
  EXPECT_CALL(logger, LogMatrix("m", 9, testing::A<const float*>(), 2, 3, 1))
      .WillOnce(Invoke([&](const std::string&, int64_t, const float* data, int32_t, int32_t,
                           int32_t) { seen.assign(data, data + 6); }));
  LogEigenMatrix(logger, "m", 9, row_major);
  EXPECT_THAT(seen, testing::ElementsAre(1, 4, 2, 5, 3, 6));
}

TEST(DebugMatrixLoggerTest, ScalarsAreOneByOneNotColumnMajor) {
  MockDebugMatrixLogger logger;
  // The typed matchers select the int32 and double overloads; an untyped one would leave the
  // expectation ambiguous.
  EXPECT_CALL(logger, LogMatrix("valid", 3, testing::Matcher<const int32_t*>(testing::Pointee(1)), 1, 1, 0));
  EXPECT_CALL(logger, LogMatrix("nis", 3, testing::Matcher<const double*>(testing::Pointee(2.5)), 1, 1, 0));
  LogScalar(logger, "valid", 3, int32_t{1});
  LogScalar(logger, "nis", 3, 2.5);
}

TEST(DebugMatrixLoggerTest, NamesJoinPrefixAndSuffixWithinTheBuffer) {
  EXPECT_EQ(FormatDebugName("accel", "_nis"), "accel_nis");
  // 1024 bytes less the terminator leave 1023 characters, so the 2000-character prefix is cut and
  // the suffix is lost entirely.
  const std::string name = FormatDebugName(std::string(2000, 'a'), "_nis");
  EXPECT_EQ(name.size(), static_cast<size_t>(kDebugNameBufferSize - 1));
}

}  // namespace
}  // namespace debug
}  // namespace motion
