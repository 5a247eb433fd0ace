#include "motion/estimator/estimator_health_logger_interface.h"

#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/estimator/mock_estimator_health_logger.h"

namespace motion {
namespace estimator {
namespace health {
namespace {

// How users report: through a shared pointer tested for null first.
void ReportRateChange(const std::shared_ptr<EstimatorHealthLoggerInterface>& sink, float rate) {
  if (sink) sink->OnGyroscopeRateChange(rate);
}

TEST(EstimatorHealthLoggerTest, SharedSinkReceivesEventsAndAbsentSinkIsSkipped) {
  auto sink = std::make_shared<testing::StrictMock<MockEstimatorHealthLogger>>();
  EXPECT_CALL(*sink, OnGyroscopeRateChange(200.0f));
  ReportRateChange(sink, 200.0f);
  ReportRateChange(nullptr, 200.0f);
  sink->OnReservedEvent();
  sink->OnSecondReservedEvent();
}

}  // namespace
}  // namespace health
}  // namespace estimator
}  // namespace motion
