// Test fixture for statements that end the process: each death test's
// platform log entries are read back from a capture file.
#ifndef BASE_FATAL_CAPTURE_FOR_TEST_H_
#define BASE_FATAL_CAPTURE_FOR_TEST_H_

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace base_testing {

class FatalCapture : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("VELMORA_TEST_TMPDIR");
    std::string dir = tmp != nullptr ? tmp : "/tmp";
    mkdir(dir.c_str(), 0755);
    path_ = dir + "/runtime_fatal_" + std::to_string(getpid()) + ".log";
    unlink(path_.c_str());
    setenv("VELMORA_LOG_FILE", path_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VELMORA_LOG_FILE");
    unlink(path_.c_str());
  }
  // The entries written since the last call.
  std::vector<velmora_testing::LogEntry> TakeEntries() {
    std::vector<velmora_testing::LogEntry> entries = velmora_testing::ReadLogFile(path_);
    unlink(path_.c_str());
    return entries;
  }

 private:
  std::string path_;
};

}  // namespace base_testing

#endif  // BASE_FATAL_CAPTURE_FOR_TEST_H_
