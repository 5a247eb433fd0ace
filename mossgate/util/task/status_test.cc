/*
 * Checks the status value, the builder with its RET_CHECK macro, and StatusOr through their public
 * behaviour: returned codes, exact text and log entries. Tests that care about logging keep a
 * ScopedLogCapture alive around the calls and inspect its entries afterwards. The last test needs
 * a death test, since the call it makes ends the process.
 */
#include "util/task/status.h"

#include <climits>
#include <string>
#include <utility>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "util/task/canonical_errors.h"
#include "util/task/status_builder.h"
#include "util/task/statusor.h"
#include "velmora/testing/log_capture.h"

namespace util {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

TEST(StatusTest, PrintsSpaceCodeNameAndMessage) {
  struct Case {
    int code;
    const char* message;
    const char* text;
  };
  // Code 0 drops its message, 20 prints under the name of code 2 while code() still returns 20,
  // and 42 and -7 have no name and print as digits.
  const Case kCases[] = {
      {0, "ignored", "OK"},
      {3, "", "generic::INVALID_ARGUMENT: "},
      {13, "broken", "generic::INTERNAL: broken"},
      {16, "", "generic::UNAUTHENTICATED: "},
      {20, "", "generic::UNKNOWN: "},
      {42, "", "generic::42: "},
      {-7, "x", "generic::-7: x"},
  };
  for (const Case& c : kCases) {
    const Status status(c.code, c.message);
    EXPECT_EQ(status.ToString(), c.text) << c.code;
    EXPECT_EQ(status.ok(), c.code == 0);
    EXPECT_EQ(status.code(), c.code);
  }
}

TEST(StatusTest, CopiesShareTheMessageAndMovedFromIsInternal) {
  Status original = InternalStatus("shared text");
  Status copy = original;
  {
    // A third owner that goes away at the end of this scope; the record must survive because two
    // references remain.
    Status another = copy;
    EXPECT_EQ(another, original);
  }
  EXPECT_EQ(copy.message(), "shared text");
  Status moved = std::move(original);
  EXPECT_EQ(moved.message(), "shared text");
  EXPECT_EQ(original.code(), error::INTERNAL);  // NOLINT: moved-from state is defined
  EXPECT_TRUE(original.message().empty());
  // Both names already share one record here, so the count must come back to two. The next
  // assignment drops one of them and leaves moved as the sole owner, whose text must still be
  // intact.
  copy = moved;
  copy = Status();
  EXPECT_TRUE(copy.ok());
  EXPECT_EQ(moved.ToString(), "generic::INTERNAL: shared text");
}

// Codes past what one machine word holds beside its tag bit (beyond +-2^30
// on 32-bit targets) must come back unchanged, with or without message.
TEST(StatusTest, KeepsLargeAndNegativeCodes) {
  // On 32-bit targets 1 << 30 and -(1 << 30) - 1 are the first codes outside the inline range, and
  // -(1 << 30) and (1 << 30) - 1 the last ones inside it.
  const int kCodes[] = {1 << 30,  -(1 << 30), (1 << 30) - 1, -(1 << 30) - 1,
                        INT_MAX,  INT_MIN,    INT_MIN + 1,   -1};
  for (int code : kCodes) {
    // The empty message allows the inline form where the code fits; "why" forces a record.
    for (const char* message : {"", "why"}) {
      Status status(code, message);
      EXPECT_FALSE(status.ok()) << code;
      EXPECT_EQ(status.code(), code);
      EXPECT_EQ(status.message(), message) << code;
      EXPECT_EQ(status.ToString(), "generic::" + std::to_string(code) + ": " + message);
      const Status copy = status;
      EXPECT_EQ(copy, status) << code;
      EXPECT_EQ(copy.code(), code);
      const Status moved = std::move(status);
      EXPECT_EQ(moved.code(), code);
      // Same message but another code, so the two must differ.
      EXPECT_NE(moved, Status(code == 1 ? 2 : 1, message)) << code;
    }
  }
}

TEST(StatusBuilderTest, JoinsStreamedText) {
  {
    StatusBuilder builder(InternalStatus("base"), 10, "x.cc");
    // The conversion to Status calls CreateStatusAndLog(), which is where the joining happens.
    EXPECT_EQ(Status(builder << "more").message(), "base; more");
  }
  {
    StatusBuilder builder(error::INTERNAL, 10, "x.cc");
    EXPECT_EQ(Status(builder << "more").message(), "more");
  }
  {
    StatusBuilder builder(InternalStatus("base"), 10, "x.cc");
    EXPECT_EQ(Status(builder.SetAppend() << "+tail").message(), "base+tail");
  }
  {
    StatusBuilder builder(InternalStatus("base"), 10, "x.cc");
    EXPECT_EQ(Status(builder.SetPrepend() << "head:").message(), "head:base");
  }
}

TEST(StatusBuilderTest, WrappingReturnsTheStatusUnchangedWithoutLogging) {
  ScopedLogCapture capture;
  const Status callee = InvalidArgumentStatus("");
  StatusBuilder wrap(callee, 77, "location/brontal/user_places/on_device/clustering");
  // Nothing was streamed or set, so the builder has no extension and hands back its status without
  // writing a line.
  EXPECT_EQ(Status(wrap), callee);

  StatusBuilder ok(Status(), 5, "x.cc");
  // Log() and the stream operator both skip an OK status, so even the request for an ERROR line
  // leaves no trace.
  ok.Log(2) << "ignored";
  EXPECT_TRUE(Status(ok).ok());
  EXPECT_TRUE(capture.entries().empty());
}

TEST(StatusBuilderTest, ConvertingSpendsTheBuilder) {
  StatusBuilder builder(error::NOT_FOUND, 1, "x.cc");
  builder << "gone";
  EXPECT_EQ(builder.CreateStatusAndLog().ToString(), "generic::NOT_FOUND: gone");
  // The first call took the text and left UNKNOWN behind, hence no "gone" here.
  EXPECT_EQ(builder.CreateStatusAndLog().ToString(), "generic::UNKNOWN: ");
}

// The macro returns from its enclosing function, so it needs one that returns a Status.
Status CheckBytes(const void* bytes) {
  // File and line are fixed here so that the expected text doesn't depend on where this code
  // stands. The condition is stringified as written.
  RET_CHECK_AT(bytes != nullptr, "./java/com/example/jni-util", 100) << "cannot get array data";
  return Status();
}

TEST(RetCheckTest, FailureIsInternalAndLogsOneErrorLine) {
  ScopedLogCapture capture;
  int data = 0;
  // A true condition skips the loop body, so no builder is made and nothing is logged.
  EXPECT_TRUE(CheckBytes(&data).ok());
  EXPECT_TRUE(capture.entries().empty());

  const Status status = CheckBytes(nullptr);
  const std::string message =
      "RET_CHECK failure (./java/com/example/jni-util:100) bytes != nullptr cannot get array data";
  EXPECT_EQ(status.code(), error::INTERNAL);
  EXPECT_EQ(status.message(), message);
  // One ERROR line: the status text, then the stack trace (frames only where
  // the platform's unwinder reports them).
  ASSERT_EQ(capture.entries().size(), 1u);
  // Builder severity 2 arrives as platform priority 6, VELMORA_LOG_ERROR.
  EXPECT_EQ(capture.entries()[0].priority, 6);
  EXPECT_EQ(capture.entries()[0].tag, "native");
  // The log prefix has only the last path component, "jni-util", while the message keeps the whole
  // path.
  EXPECT_THAT(capture.entries()[0].text,
              testing::StartsWith("jni-util:100 generic::INTERNAL: " + message +
                                  "\nStack trace:\n"));
  EXPECT_THAT(capture.entries()[0].text, testing::EndsWith("\n"));
}

TEST(StatusOrTest, HoldsValueOrError) {
  StatusOr<std::string> value(std::string("text"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), "text");

  StatusOr<int> error(InvalidArgumentStatus("bad"));
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(error.status().ToString(), "generic::INVALID_ARGUMENT: bad");
}

TEST(StatusOrTest, RefusesOkStatusWithAnErrorLine) {
  ScopedLogCapture capture;
  // Braces matter: with parentheses this would declare a function.
  StatusOr<int> result{Status()};
  EXPECT_EQ(result.status().ToString(),
            "generic::INTERNAL: An OK status is not a valid constructor argument to StatusOr<T>");
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(LogEntry{
                  6, "native",
                  "statusor:15 An OK status is not a valid constructor argument to StatusOr<T>\n"}));
}

TEST(StatusOrDeathTest, FetchingTheValueOfAnErrorEndsTheProcess) {
  StatusOr<int> error(InvalidArgumentStatus("bad"));
  // The statement runs in a child process, and its standard error must match this pattern.
  EXPECT_DEATH((void)error.value(),
               "statusor:21 Attempting to fetch value instead of handling error "
               "generic::INVALID_ARGUMENT: bad");
}

}  // namespace
}  // namespace util
