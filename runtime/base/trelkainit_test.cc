/*
 * Checks that initializers can be found by type and name, that registering does not run them, and
 * that clashing registrations are fatal. The tests share the one registry of the process, so each
 * test that registers uses a type name of its own. The fatal cases check both the death and the
 * exact log entries left behind.
 */
#include "base/trelkainit.h"

#include <new>
#include <sstream>
#include <string>

#include "base/fatal_capture_for_test.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using base_testing::FatalCapture;
using velmora_testing::LogEntry;

// Counts runs of CountCall, so it stays 0 as long as registered functions are only stored.
int g_calls = 0;
void CountCall() { ++g_calls; }

TEST(TrelkaInitializerTest, LoadTimeInitializersAreRegisteredAndNotRun) {
  // This test registers none of these names itself, so they must already be in the registry when
  // it starts.
  for (const char* name : {"logging", "command_line_flags_parsing", "command_line_flags_parsed"}) {
    TrelkaInitializer* init = TrelkaInitializer::Find("module", name);
    ASSERT_NE(init, nullptr) << name;
    EXPECT_EQ(init->type(), "module");
    EXPECT_EQ(init->name(), name);
  }
  EXPECT_EQ(TrelkaInitializer::Find("module", "absent"), nullptr);
  // Names are looked up within their type, so "logging" under another type is not found.
  EXPECT_EQ(TrelkaInitializer::Find("other", "logging"), nullptr);
}

TEST(TrelkaInitializerTest, RegistersWithoutRunning) {
  // Static because the registry keeps the object's address and has no way to drop it; a plain
  // local would leave a dangling pointer.
  static TrelkaInitializer counted("test_type", "counted", &CountCall);
  EXPECT_EQ(TrelkaInitializer::Find("test_type", "counted"), &counted);
  EXPECT_EQ(g_calls, 0);
}

// The DeathTest ending makes gtest run this suite ahead of suites without it.
class TrelkaInitializerDeathTest : public FatalCapture {};

TEST_F(TrelkaInitializerDeathTest, DuplicateNameIsFatal) {
  static TrelkaInitializer first("dup_type", "dup", &CountCall);
  // Raw aligned storage lets the test choose the moment of construction and gives the address that
  // the expected message needs beforehand.
  alignas(TrelkaInitializer) static unsigned char second[sizeof(TrelkaInitializer)];
  EXPECT_DEATH(new (second) TrelkaInitializer("dup_type", "dup", &CountCall), "terminating");
  // The failed comparison prints both operands, so the expected text is built from the real
  // addresses: the registered object first, the newcomer second.
  std::ostringstream pointers;
  pointers << static_cast<const void*>(&first) << " vs. " << static_cast<const void*>(second);
  EXPECT_THAT(TakeEntries(),
              testing::ElementsAre(
                  LogEntry{7, "native",
                           "trelkainit.cc:186 Check failed: idata->initializer_obj == init (" +
                               pointers.str() +
                               ") There is more than one initializer with name 'dup'\n"},
                  LogEntry{7, "native", "terminating.\n"}));
}

TEST_F(TrelkaInitializerDeathTest, ConstructingOneObjectTwiceIsFatal) {
  alignas(TrelkaInitializer) static unsigned char storage[sizeof(TrelkaInitializer)];
  // Both constructions sit inside the death statement, which gtest runs in a child process, so
  // "twice" never enters the parent's registry. The second one reuses the address, passes the
  // pointer check and fails on the constructed flag.
  EXPECT_DEATH(
      {
        new (storage) TrelkaInitializer("twice_type", "twice", &CountCall);
        new (storage) TrelkaInitializer("twice_type", "twice", &CountCall);
      },
      "terminating");
  EXPECT_THAT(TakeEntries(),
              testing::ElementsAre(
                  LogEntry{7, "native",
                           "trelkainit.cc:317 Check failed: !idata->initializer_obj_constructed "
                           ": Multiple occurrences of initializer 'twice'\n"},
                  LogEntry{7, "native", "terminating.\n"}));
}

TEST_F(TrelkaInitializerDeathTest, StartUpGuardsFailWhenCalled) {
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"command_line_flags_parsing",
       "init_trelka.cc:691 Check failed: doing_command_line_flags_parsing Can't call "
       "REQUIRE_MODULE_INITIALIZED(command_line_flags_parsing): InitTrelka does it for you.\n"},
      {"command_line_flags_parsed",
       "init_trelka.cc:702 Check failed: after_command_line_flags_parsing Can't call "
       "REQUIRE_MODULE_INITIALIZED(command_line_flags_parsed): InitTrelka does it for you.\n"},
  };
  for (const Case& c : cases) {
    TrelkaInitializer::Function guard = TrelkaInitializer::Find("module", c.name)->function();
    EXPECT_DEATH(guard(), "terminating") << c.name;
    // Each round expects exactly its own two entries, so the second would fail if the first
    // round's entries were still held.
    EXPECT_THAT(TakeEntries(), testing::ElementsAre(LogEntry{7, "native", c.line},
                                                    LogEntry{7, "native", "terminating.\n"}));
  }
}

}  // namespace
