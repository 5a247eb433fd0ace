/*
 * Tests that log entries arrive unchanged through both the in-process hook and the capture file,
 * that logging preserves errno, and that a failed assertion is recorded before the process dies.
 * The file tests write through VELMORA_LOG_FILE and read the result back with ReadLogFile.
 */
#include "velmora/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "velmora/testing/log_capture.h"

namespace {

using velmora_testing::LogEntry;
using velmora_testing::ReadLogFile;
using velmora_testing::ScopedLogCapture;

// The process id keeps parallel runs from sharing a file.
std::string TempPath(const std::string& name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

TEST(VelmoraLogTest, HookRecordsPriorityTagAndText) {
  ScopedLogCapture capture;
  __velmora_log_write(VELMORA_LOG_WARN, "native", "a.cc:12 hello\n");
  __velmora_log_print(VELMORA_LOG_ERROR, "stead-mark", "%s %d", "value", 42);
  ASSERT_EQ(capture.entries().size(), 2u);
  EXPECT_EQ(capture.entries()[0], (LogEntry{5, "native", "a.cc:12 hello\n"}));
  EXPECT_EQ(capture.entries()[1], (LogEntry{6, "stead-mark", "value 42"}));
}

TEST(VelmoraLogTest, WritingKeepsErrno) {
  errno = 1234;
  __velmora_log_write(VELMORA_LOG_INFO, "t", "x");
  EXPECT_EQ(errno, 1234);
}

TEST(VelmoraLogTest, CaptureFileKeepsNewlinesTabsAndBackslashes) {
  std::string path = TempPath("velmora_log_file");
  // The log appends, so records left by an earlier run would add to the count.
  unlink(path.c_str());
  setenv("VELMORA_LOG_FILE", path.c_str(), 1);
  __velmora_log_write(VELMORA_LOG_INFO, "tag", "line one\n\tand \\ two\n");
  // Empty text still makes a record, since both tabs are written.
  __velmora_log_write(VELMORA_LOG_DEFAULT, "other", "");
  // Stops later tests in this process from writing to the file.
  unsetenv("VELMORA_LOG_FILE");
  auto entries = ReadLogFile(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (LogEntry{4, "tag", "line one\n\tand \\ two\n"}));
  EXPECT_EQ(entries[1], (LogEntry{1, "other", ""}));
  unlink(path.c_str());
}

TEST(VelmoraLogDeathTest, AssertWritesItsLineBeforeTheProcessDies) {
  std::string path = TempPath("velmora_assert_file");
  unlink(path.c_str());
  // The statement runs in a child process, so its setenv does not reach this one; the file carries
  // the entry across.
  EXPECT_DEATH(
      {
        setenv("VELMORA_LOG_FILE", path.c_str(), 1);
        __velmora_log_assert("", "stead-mark", "%s:%d Check failed: %s %s", "f.cc", 7, "x > 0",
                             "why");
      },
      "");
  auto entries = ReadLogFile(path);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (LogEntry{7, "stead-mark", "f.cc:7 Check failed: x > 0 why"}));
  unlink(path.c_str());
}

}  // namespace
