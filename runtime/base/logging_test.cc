/*
 * Pins the exact text, priority and side effects of the log and check macros. Non-fatal tests open
 * a ScopedLogCapture first, run their statements, then compare whole entries, prefix and newline
 * included. Fatal statements run under EXPECT_DEATH in a child process, and TakeEntries() then
 * gives the parent what that child logged. The _AT forms are passed a file and line, which keeps
 * the expected prefix independent of where the test sits in this source.
 */
#include "base/logging.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/fatal_capture_for_test.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace base_logging {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

LogEntry Native(int priority, const std::string& text) { return LogEntry{priority, "native", text}; }

// Formats an address the way an ostream does, because stack addresses differ between runs and
// cannot be written into the expected texts as literals.
std::string PointerText(const void* p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

TEST(LogMessageTest, WritesOneLinePerStatementAtItsPriority) {
  struct Case {
    int severity;
    int verbosity;  // -1: not a verbose statement
    int priority;
  };
  // Severities outside the known range are pulled to the nearest non-fatal one: -5 logs at 4 like
  // INFO, and 7 logs at 6 like ERROR without aborting. Verbosity lowers only INFO, as {INFO, 1}
  // gives 3 and anything from 2 up gives 2, while {WARNING, 3} stays at 5.
  const Case cases[] = {
      {INFO, -1, 4}, {WARNING, -1, 5}, {ERROR, -1, 6},  {INFO, 0, 4},  {INFO, 1, 3},
      {INFO, 2, 2},  {INFO, 5, 2},     {WARNING, 3, 5}, {-5, -1, 4},   {7, -1, 6},
  };
  for (const Case& c : cases) {
    ScopedLogCapture capture;
    {
      // The message lives in its own scope so that it is finished, and its line written, before
      // the capture is read.
      LogMessage message("audio/dsp/ratio.cc", 120, c.severity);
      if (c.verbosity >= 0) message.SetVerbosity(c.verbosity);
      message << "ratio changed";
    }
    EXPECT_THAT(capture.entries(),
                testing::ElementsAre(Native(c.priority, "ratio.cc:120 ratio changed\n")))
        << "severity " << c.severity << " verbosity " << c.verbosity;
  }
}

TEST(LogMessageTest, LineShapes) {
  ScopedLogCapture capture;
  // Nothing is streamed here, yet the line still has its prefix, the space after it and the
  // newline.
  LOG_AT(INFO, "dir/empty.cc", 7);
  LOG_AT(WARNING, "noslash.h", 3) << "x";
  const char* null_text = nullptr;
  // A null C string must print as "(null)" rather than be dereferenced, and hex output carries its
  // base, so 255 becomes 0xff.
  LOG_AT(ERROR, "a/b.cc", 9) << null_text << " " << std::hex << 255 << " " << std::string("s");
  LOG(INFO) << "here";
  // The 4 in the last entry is the distance in lines back to the LOG(INFO) statement. Adding or
  // removing a line between the two breaks the match.
  EXPECT_THAT(capture.entries(),
              testing::ElementsAre(Native(4, "empty.cc:7 \n"), Native(5, "noslash.h:3 x\n"),
                                   Native(6, "b.cc:9 (null) 0xff s\n"),
                                   Native(4, "logging_test.cc:" + std::to_string(__LINE__ - 4) +
                                                 " here\n")));
}

struct ClobbersErrno {};
// Stands for an operand whose formatting changes errno in the middle of a log statement.
std::ostream& operator<<(std::ostream& out, const ClobbersErrno&) {
  errno = EINVAL;
  return out << "clobbered";
}

TEST(LogMessageTest, LeavesErrnoAsItFoundIt) {
  ScopedLogCapture capture;
  errno = ERANGE;
  // errno goes from ERANGE to EINVAL while the operand is streamed, so the message has to save it
  // before that and put it back when it ends.
  LOG(WARNING) << ClobbersErrno();
  EXPECT_EQ(errno, ERANGE);
  ASSERT_EQ(capture.entries().size(), 1u);
}

TEST(CheckTest, PassingChecksWriteNothingAndSkipTheirText) {
  ScopedLogCapture capture;
  int evaluated = 0;
  // Counts how often the streamed text is computed. A passing check must not evaluate its
  // operands, so the count has to stay 0.
  auto text = [&] {
    ++evaluated;
    return "never";
  };
  int x = 3;
  CHECK(x == 3) << text();
  CHECK_EQ(x, 3) << text();
  CHECK_NE(x, 4) << text();
  // The usual conversions would turn -1 into 4294967295 and make this check fail. The next one
  // would likewise compare 3 with 4294967295.
  CHECK_LT(-1, 0u) << text();  // compared by value, not after conversion
  CHECK_GE(3u, -1) << text();
  CHECK_LE(x, 3) << text();
  CHECK_GT(x, 2) << text();
  // CHECK_NOTNULL yields its argument, so it can be used inside an expression.
  EXPECT_EQ(CHECK_NOTNULL(&x), &x);
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(capture.entries().empty());
}

class FatalTest : public base_testing::FatalCapture {};

// LOG(FATAL) ends control flow: no return is needed after it.
[[maybe_unused]] int NeverReturns() { LOG(FATAL) << "unreachable"; }

// The pattern expects three lines on stderr but only two log entries, because the middle line is a
// copy that goes to stderr alone. The second half builds a LogMessage without the macro and must
// end in the same way.
TEST_F(FatalTest, FatalWritesLineThenStderrCopyThenTerminatingAndAborts) {
  EXPECT_DEATH(LOG_AT(FATAL, "x/fatal.cc", 10) << "boom",
               "F/native: fatal\\.cc:10 boom\n+native : fatal\\.cc:10 boom\n+F/native: "
               "terminating\\.");
  EXPECT_THAT(TakeEntries(), testing::ElementsAre(Native(7, "fatal.cc:10 boom\n"),
                                                  Native(7, "terminating.\n")));
  EXPECT_DEATH({ LogMessage("x/direct.cc", 11, FATAL) << "direct"; }, "terminating");
  EXPECT_THAT(TakeEntries(), testing::ElementsAre(Native(7, "direct.cc:11 direct\n"),
                                                  Native(7, "terminating.\n")));
}

TEST_F(FatalTest, FailedChecksWriteTheirTexts) {
  int length_bytes = 1;
  int* null_pointer = nullptr;
  int a = 0, b = 0;
  struct Case {
    // Held as a callable so that the failing check runs only inside EXPECT_DEATH, in the child,
    // and not while the table is built.
    std::function<void()> statement;
    std::string line;
  };
  // The expected lines quote the operands as written in the source, followed by their values:
  // length_bytes is 1, so length_bytes % 2 == 0 reports (1 vs. 0). The space after the closing
  // parenthesis stays even when no text is streamed. The -1 >= 0u case dies only because values
  // are compared; after conversion it would pass.
  const std::vector<Case> cases = {
      {[&] { CHECK_EQ_AT(length_bytes % 2, 0, "jni/decoder.cc", 50); },
       "decoder.cc:50 Check failed: length_bytes % 2 == 0 (1 vs. 0) \n"},
      {[&] { CHECK_AT(null_pointer != nullptr, "jni/decoder.cc", 51) << "extra " << 5; },
       "decoder.cc:51 Check failed: null_pointer != nullptr extra 5\n"},
      {[&] { CHECK_NE_AT(length_bytes, 1, "f.cc", 1) << "why"; },
       "f.cc:1 Check failed: length_bytes != 1 (1 vs. 1) why\n"},
      {[&] { CHECK_LT_AT(length_bytes, 0, "f.cc", 2); },
       "f.cc:2 Check failed: length_bytes < 0 (1 vs. 0) \n"},
      {[&] { CHECK_LE_AT(length_bytes, -1, "f.cc", 3); },
       "f.cc:3 Check failed: length_bytes <= -1 (1 vs. -1) \n"},
      {[&] { CHECK_GT_AT(length_bytes, 2u, "f.cc", 4); },
       "f.cc:4 Check failed: length_bytes > 2u (1 vs. 2) \n"},
      {[&] { CHECK_GE_AT(-1, 0u, "f.cc", 5); }, "f.cc:5 Check failed: -1 >= 0u (-1 vs. 0) \n"},
      {[&] { CHECK_NOTNULL_AT(null_pointer, "jni/decoder.cc", 52); },
       "decoder.cc:52 Check failed: 'null_pointer' Must be non-null\n"},
      {[&] { CHECK_EQ_AT(static_cast<void*>(&a), static_cast<void*>(&b), "f.cc", 6); },
       "f.cc:6 Check failed: static_cast<void*>(&a) == static_cast<void*>(&b) (" +
           PointerText(&a) + " vs. " + PointerText(&b) + ") \n"},
      {[&] { CHECK_EQ_AT(&a, nullptr, "f.cc", 7); },
       "f.cc:7 Check failed: &a == nullptr (" + PointerText(&a) + " vs. 0) \n"},
  };
  for (const Case& c : cases) {
    // The pattern matches just the closing word, since c.line holds characters such as parentheses
    // that a regular expression would interpret. The full line is compared through TakeEntries()
    // instead.
    EXPECT_DEATH(c.statement(), "terminating") << c.line;
    EXPECT_THAT(TakeEntries(),
                testing::ElementsAre(Native(7, c.line), Native(7, "terminating.\n")));
  }
}

}  // namespace
}  // namespace base_logging
