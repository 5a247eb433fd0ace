/*
 * Tests the bridge between Abseil's logging and this library, both by calling its functions
 * directly and through Abseil's own macros and hooks, which shows that the hooks are registered.
 * Ordinary entries are read from a log capture, raw lines from standard error, and fatal cases run
 * as death tests. The stack trace writer and the source path normaliser for flag help are tested
 * here too.
 */
#include "base/absl_log_bridge.h"

#include <string>
#include <vector>

#include "absl/base/internal/raw_logging.h"
#include "absl/flags/usage_config.h"
#include "base/fatal_capture_for_test.h"
#include "base/flags_usage.h"
#include "base/stack_trace.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace base_logging {
namespace {

using velmora_testing::LogEntry;

TEST(RawLogPrefixTest, FormatsSeverityUnixSecondsAndBasename) {
  char buf[128];
  // 2026-12-27 12:00:05 UTC.
  int n = FormatRawLogPrefix(absl::LogSeverity::kWarning, "a\\b/c\\zone.cc", 76, 1798372805, 42,
                             1234, buf, sizeof(buf));
  // 42 microseconds are padded to six digits and the thread id to seven columns, which gives four
  // spaces before 1234.
  EXPECT_EQ(std::string(buf), "W0000 00:00:1798372805.000042    1234 zone.cc:76] RAW: ");
  EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
  // The prefix needs more than 20 bytes, so it is refused and not cut short.
  EXPECT_EQ(FormatRawLogPrefix(absl::LogSeverity::kError, "x.cc", 1, 0, 0, 1, buf, 20), -1);
}

TEST(RawLogPrefixTest, HookAdvancesOnlyWhenThePrefixFits) {
  char buf[200];
  char* position = buf;
  int size = sizeof(buf);
  EXPECT_TRUE(RawLogPrefixHook(absl::LogSeverity::kInfo, "dir/f.cc", 3, &position, &size));
  EXPECT_GT(position, buf);
  // The size must shrink by exactly the distance the pointer moved, or text added after the prefix
  // could run past the buffer.
  EXPECT_EQ(size, static_cast<int>(sizeof(buf)) - (position - buf));
  EXPECT_THAT(std::string(buf, position), testing::MatchesRegex("I0000 00:00:[0-9]+\\.[0-9]{6} +[0-9]+ f\\.cc:3\\] RAW: "));

  char small[10];
  position = small;
  size = sizeof(small);
  // True even though nothing fits: the return value says that the line is to be written, not that
  // it has a prefix.
  EXPECT_TRUE(RawLogPrefixHook(absl::LogSeverity::kInfo, "f.cc", 3, &position, &size));
  EXPECT_EQ(position, small);
  EXPECT_EQ(size, 10);
}

TEST(RawLogPrefixTest, AbseilRawLinesCarryThePrefix) {
  // Raw log lines go straight to standard error and not through the log that ScopedLogCapture
  // records.
  testing::internal::CaptureStderr();
  ABSL_RAW_LOG(INFO, "hello %d", 5);
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_THAT(written, testing::ContainsRegex(
                           "I0000 00:00:[0-9]+\\.[0-9]{6} +[0-9]+ absl_log_bridge_test\\.cc:[0-9]+\\] "
                           "RAW: hello 5"));
}

TEST(AbslInternalLogTest, BecomesALogStatementAtTheGivenLocation) {
  velmora_testing::ScopedLogCapture capture;
  // Goes through Abseil's hook and so checks its registration; the next call goes directly to the
  // bridge in order to pass a severity outside the enum.
  absl::raw_logging_internal::internal_log_function(absl::LogSeverity::kWarning, "absl/x/y.cc",
                                                    12, "message");
  LogAbslInternalMessage(static_cast<absl::LogSeverity>(9), "z.cc", 1, "clamped");
  // The out-of-range severity 9 is recorded as priority 6, the same as an error. Directories are
  // dropped from the file name.
  EXPECT_THAT(capture.entries(), testing::ElementsAre(LogEntry{5, "native", "y.cc:12 message\n"},
                                                      LogEntry{6, "native", "z.cc:1 clamped\n"}));
}

class RawLogFatalTest : public base_testing::FatalCapture {};

TEST_F(RawLogFatalTest, InternalFatalAbortsAfterTerminating) {
  EXPECT_DEATH(LogAbslInternalMessage(absl::LogSeverity::kFatal, "q.cc", 2, "gone"),
               "terminating");
  // The message comes first and the "terminating." entry second, both at fatal priority 7.
  EXPECT_THAT(TakeEntries(), testing::ElementsAre(LogEntry{7, "native", "q.cc:2 gone\n"},
                                                  LogEntry{7, "native", "terminating.\n"}));
}

TEST_F(RawLogFatalTest, RawFatalWritesTheStackThenAborts) {
  // Frames follow when the platform's unwinder reports any.
  EXPECT_DEATH(ABSL_RAW_LOG(FATAL, "bye"), "RAW: bye\n(    @ +0x[0-9a-f]+  .*\n)*");
}

// Matches the callback type of WriteStackTrace; arg is the vector, and each line is copied into
// it.
void Collect(const char* text, void* arg) { static_cast<std::vector<std::string>*>(arg)->push_back(text); }

TEST(StackTraceTest, OneLinePerFrame) {
  std::vector<std::string> lines;
  WriteStackTrace(0, &Collect, &lines);  // empty where the unwinder reports no frames
  for (const std::string& line : lines) {
    EXPECT_THAT(line, testing::MatchesRegex("    @ +0x[0-9a-f]+  .+\n")) << line;
  }
}

TEST(FlagsUsageNormalizerTest, KeepsThePathBelowTheSourceRoot) {
  struct Case {
    const char* path;
    const char* normalized;
  };
  // The path is cut after the first trelka3 directory, so a second one stays:
  // "a/trelka3/b/trelka3/c" gives "b/trelka3/c". Slashes left at the front are dropped, and a path
  // without that directory is otherwise unchanged.
  const Case cases[] = {
      {"x/trelka3/a/b", "a/b"},     {"/trelka3///", ""},   {"///a/b.cc", "a/b.cc"},
      {"a/trelka3/b/trelka3/c", "b/trelka3/c"}, {"", ""}, {"plain.cc", "plain.cc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base_flags::NormalizeSourcePath(c.path), c.normalized) << c.path;
    // Abseil's flag usage configuration must give the same result, which shows that the normaliser
    // is installed there.
    EXPECT_EQ(absl::flags_internal::GetUsageConfig().normalize_filename(c.path), c.normalized);
  }
}

}  // namespace
}  // namespace base_logging
