/*
 * Checks the log macros and the functions beneath them by comparing complete captured entries:
 * priority, tag and text. Statements that return are observed in-process, while failing checks end
 * the process and are therefore run as death tests whose output comes back through a file.
 */
#include "motion/common/logging.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/testing/log_capture.h"

namespace motion {
namespace logging {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

TEST(LoggingTest, WarningWritesOnlyItsTextUnderTheTag) {
  ScopedLogCapture capture;
  SM_LOG(WARNING) << "abc";
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(LogEntry{VELMORA_LOG_WARN, "stead-mark", "abc"}));
}

TEST(LoggingTest, SeveritiesMapToPlatformPriorities) {
  struct Case {
    int severity;
    int priority;
  };
  // 7 and -3 lie outside the enum and take the default branch. Severity 3 is only a priority here:
  // writing such a line does not end the process. Severity 0 is tested separately because it
  // writes nothing.
  const Case cases[] = {{1, VELMORA_LOG_WARN},    {2, VELMORA_LOG_ERROR},
                        {3, VELMORA_LOG_FATAL},   {4, VELMORA_LOG_DEFAULT},
                        {5, VELMORA_LOG_DEFAULT}, {6, VELMORA_LOG_DEFAULT},
                        {7, VELMORA_LOG_DEFAULT}, {-3, VELMORA_LOG_DEFAULT}};
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    WriteLogLine(c.severity, "text 1.5", "motion/common/x", 1);
    EXPECT_THAT(capture.entries(),
                testing::ElementsAre(LogEntry{c.priority, "stead-mark", "text 1.5"}))
        << "severity " << c.severity;
  }
}

TEST(LoggingTest, InfoIsDroppedWithoutBuildingItsText) {
  ScopedLogCapture capture;
  int evaluations = 0;
  // Counts how often the streamed expression runs; the INFO macro must not evaluate it at all.
  auto counted = [&evaluations] { return ++evaluations; };
  SM_LOG(INFO) << "never " << counted();
  // Bypasses the macro to reach the early return in WriteLogLine itself.
  WriteLogLine(kSeverityInfo, "dropped", "f", 1);
  EXPECT_TRUE(capture.entries().empty());
  EXPECT_EQ(evaluations, 0);
}

TEST(LoggingTest, StatementsFormatNumbersWithStreamDefaults) {
  ScopedLogCapture capture;
  const double value = 3.14159265358979;
  {
    // The inner scope ends the message, and so writes its line, before the next statements log
    // theirs; the expected order depends on it.
    LogMessage message("f", 1, kSeverityError);
    StreamDouble(message.stream(), &value);
    message.stream() << " ";
    StreamSensorType(message.stream(), 3);
    message.stream() << " ";
    // The smallest int64_t, written as a subtraction because 9223372036854775808 does not fit in a
    // signed long long.
    StreamInt64(message.stream(), -9223372036854775807LL - 1);
    message.stream() << " " << 0.1f;
  }
  SM_LOG_FATAL_ERROR_GUARD();
  SM_LOG(VERBOSE) << "verbose";
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(
                  LogEntry{VELMORA_LOG_ERROR, "stead-mark", "3.14159 3 -9223372036854775808 0.1"},
                  LogEntry{VELMORA_LOG_ERROR, "stead-mark", "FATAL ERROR. "},
                  LogEntry{VELMORA_LOG_DEFAULT, "stead-mark", "verbose"}));
}

TEST(LoggingTest, PassingCheckWritesNothing) {
  ScopedLogCapture capture;
  CheckFailed(true, "x", "", "f", 1);
  SM_CHECK(1 + 1 == 2) << "arithmetic";
  EXPECT_TRUE(capture.entries().empty());
}

// The process id keeps parallel runs apart, and the unlink removes leftovers that would otherwise
// be read as extra entries.
std::string CaptureFilePath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string path =
      std::string(dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
  unlink(path.c_str());
  return path;
}

TEST(LoggingDeathTest, FailedCheckWritesItsLineThroughThePlatformAssert) {
  const std::string path = CaptureFilePath("kestrine_check_line.log");
  // The statement runs in a child process, so its environment change does not reach this one.
  EXPECT_DEATH(
      {
        setenv("VELMORA_LOG_FILE", path.c_str(), 1);
        CheckFailed(false, "RegisterCalibrationNotificationSubscriber(filter_callback)", "",
                    "motion/estimator/online_estimator", 203);
      },
      "");
  // The expected text ends in a space because the format puts one before the message text, which
  // is empty here.
  EXPECT_THAT(velmora_testing::ReadLogFile(path),
              testing::ElementsAre(LogEntry{
                  VELMORA_LOG_FATAL, "stead-mark",
                  "motion/estimator/online_estimator:203 Check failed: "
                  "RegisterCalibrationNotificationSubscriber(filter_callback) "}));
}

// Must equal the line of the SM_CHECK below, three lines further down; adjust the offset when
// inserting or removing lines between them.
constexpr int kFailingCheckLine = __LINE__ + 3;
void FailCheckWithText() {
  int* pointer = nullptr;
  SM_CHECK(pointer != nullptr) << "value " << 7;
}

TEST(LoggingDeathTest, CheckMacroNamesItsConditionFileAndText) {
  const std::string path = CaptureFilePath("kestrine_check_macro.log");
  const int line = kFailingCheckLine;
  EXPECT_DEATH(
      {
        setenv("VELMORA_LOG_FILE", path.c_str(), 1);
        FailCheckWithText();
      },
      "");
  EXPECT_THAT(velmora_testing::ReadLogFile(path),
              testing::ElementsAre(LogEntry{VELMORA_LOG_FATAL, "stead-mark",
                                            "motion/common/logging_test.cc:" +
                                                std::to_string(line) +
                                                " Check failed: pointer != nullptr value 7"}));
}

}  // namespace
}  // namespace logging
}  // namespace motion
