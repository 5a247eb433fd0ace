#include "placesense/jni/jni_util.h"

#include <vector>

#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace placesense_jni {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// SetJavaVM only stores and compares the pointer, so stand-ins will do.
TEST(SetJavaVMTest, StoresTheFirstVMOnce) {
  int first_vm = 0;
  int second_vm = 0;
  JavaVM* first = reinterpret_cast<JavaVM*>(&first_vm);
  JavaVM* second = reinterpret_cast<JavaVM*>(&second_vm);
  ScopedLogCapture capture;

  SetJavaVM(nullptr);
  EXPECT_EQ(StoredJavaVMForTesting(), nullptr);
  SetJavaVM(first);
  SetJavaVM(first);
  SetJavaVM(second);
  EXPECT_EQ(StoredJavaVMForTesting(), first);

  const std::vector<LogEntry> expected = {
      {6, kJniUtilTag, "JNI SetJavaVM incorrect nullptr input."},
      {6, kJniUtilTag, "JNI SetJavaVM called multiple times with different non-nullptr value."},
  };
  EXPECT_EQ(capture.entries(), expected);
}

}  // namespace
}  // namespace placesense_jni
