/*
 * Exercises the flag registry through its public functions, from validator registration to
 * parsing, storing and reading back. The first two tests define flags of their own; the last uses
 * flags the runtime already has and checks that setting them by name changes what the verbose-log
 * checks answer. Definitions last beyond the test that makes them, so each test needs flag names
 * of its own.
 */
#include "base/commandlineflags.h"

#include <sstream>
#include <string>

#include "base/logging.h"
#include "base/runtime_flags.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace base_flags {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// At namespace scope because the registry keeps the addresses of these variables after the
// defining test has returned.
std::string test_flag;
int32_t test_int_flag = 0;
bool AcceptAll(const char*, const std::string&) { return true; }
bool RejectAll(const char*, const std::string&) { return false; }
bool AcceptEven(const char*, int32_t value) { return value % 2 == 0; }

TEST(FlagRegistryTest, ValidatorRegistration) {
  DefineFlag("test_flag", &test_flag);
  ScopedLogCapture capture;
  EXPECT_TRUE(RegisterValidateFunction(&test_flag, &RejectAll));
  EXPECT_TRUE(RegisterValidateFunction(&test_flag, &RejectAll));  // the same one again
  EXPECT_FALSE(RegisterValidateFunction(&test_flag, &AcceptAll));
  EXPECT_FALSE(SetCommandLineOption("test_flag", "x"));  // RejectAll still decides
  EXPECT_TRUE(RegisterValidateFunction(&test_flag, nullptr));
  EXPECT_TRUE(SetCommandLineOption("test_flag", "x"));

  // Never defined as a flag, so the lookup by address finds nothing.
  std::string unregistered;
  EXPECT_FALSE(RegisterValidateFunction(&unregistered, &AcceptAll));
  // The warning prints the pointer through a stream, so the expected text is built the same way.
  std::ostringstream address;
  address << static_cast<const void*>(&unregistered);
  // Registering RejectAll twice and the refused set log nothing, which leaves two warnings. Their
  // 957 and 949 are the numbers handed to LOG_AT, not the position of the statement.
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(
                  LogEntry{5, "native",
                           "commandlineflags.cc:957 Ignoring RegisterValidateFunction() for flag "
                           "'test_flag': validate-fn already registered\n"},
                  LogEntry{5, "native",
                           "commandlineflags.cc:949 Ignoring RegisterValidateFunction() for flag "
                           "pointer " + address.str() + ": no flag found at that address\n"}));
}

TEST(FlagRegistryTest, SetParsesValidatesAndStores) {
  DefineFlag("test_int_flag", &test_int_flag);
  EXPECT_TRUE(RegisterValidateFunction(&test_int_flag, &AcceptEven));
  std::string value;
  EXPECT_TRUE(SetCommandLineOption("test_int_flag", "4"));
  // 5 parses but AcceptEven refuses it; "six" has no digits and 99999999999 exceeds int32_t, so
  // those two fail before the validator is asked.
  EXPECT_FALSE(SetCommandLineOption("test_int_flag", "5"));
  EXPECT_FALSE(SetCommandLineOption("test_int_flag", "six"));
  EXPECT_FALSE(SetCommandLineOption("test_int_flag", "99999999999"));
  // Still 4, since none of the three failed sets stored anything.
  EXPECT_TRUE(GetCommandLineOption("test_int_flag", &value));
  EXPECT_EQ(value, "4");
  EXPECT_FALSE(SetCommandLineOption("no_such_flag", "1"));
  EXPECT_FALSE(GetCommandLineOption("no_such_flag", &value));
}

TEST(FlagRegistryTest, RuntimeFlagsHaveTheirDefaultsAndVmoduleAppliesThroughTheRegistry) {
  std::string value;
  ASSERT_TRUE(GetCommandLineOption("vmodule", &value));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(GetCommandLineOption("log_verbosity", &value));
  EXPECT_EQ(value, "0");
  ASSERT_TRUE(GetCommandLineOption("symbolize_stacktrace", &value));
  EXPECT_EQ(value, "true");

  // The validator is the vmodule parser, so a new value takes effect.
  EXPECT_FALSE(VLOG_IS_ON_AT(2, "x/flagged.cc"));
  EXPECT_TRUE(SetCommandLineOption("vmodule", "flagged=2"));
  EXPECT_TRUE(VLOG_IS_ON_AT(2, "x/flagged.cc"));
  // The flag already has its parser as validator, so a different function is refused.
  EXPECT_FALSE(RegisterValidateFunction(&FLAGS_vmodule, &AcceptAll));

  // The entry for flagged does not cover unflagged.cc, which therefore follows log_verbosity. The
  // return to 0 also restores the default.
  EXPECT_TRUE(SetCommandLineOption("log_verbosity", "3"));
  EXPECT_TRUE(VLOG_IS_ON_AT(3, "x/unflagged.cc"));
  EXPECT_TRUE(SetCommandLineOption("log_verbosity", "0"));
  EXPECT_FALSE(VLOG_IS_ON_AT(1, "x/unflagged.cc"));
}

}  // namespace
}  // namespace base_flags
