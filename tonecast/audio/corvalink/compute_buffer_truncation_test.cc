/*
 * Runs ComputeBufferTruncation over a table of sizes and compares skip, drop and the exact log
 * line. The cases sit on both sides of each limit: total within capacity, input above the
 * good-block limit, and input above capacity.
 */
#include "audio/corvalink/compute_buffer_truncation.h"

#include <string>

#include "gtest/gtest.h"
#include "velmora/testing/log_capture.h"

namespace audio_corvalink {
namespace {

TEST(ComputeBufferTruncationTest, SkipsDropsAndWarnings) {
  struct Case {
    int input, buffered, good_block, max;
    int skip, drop;
    std::string warning;  // Empty: no log line.
  };
  // For example, 300 new and 900 buffered frames exceed 1000 by 200, so 200 are dropped and no
  // warning is due, as 300 is within 1000 - 400 = 600.
  const Case cases[] = {
      {100, 900, 400, 1000, 0, 0, ""},
      {0, 1000, 400, 1000, 0, 0, ""},
      {300, 900, 400, 1000, 0, 200, ""},
      {1005, 700, 400, 1000, 5, 700,
       "compute_buffer_truncation.cc:32 Input of size 1005 exceeds maximum buffer size 1000, 5 "
       "samples skipped, signal may be lost.\n"},
      {700, 100, 400, 1000, 0, 0, ""},  // Fits, so no warning even above the good block.
      {700, 500, 400, 1000, 0, 200,
       "compute_buffer_truncation.cc:37 Input of size 700 exceeds maximum good block size 600, "
       "signal may be lost.\n"},
      {1000, 50, 400, 1000, 0, 50,
       "compute_buffer_truncation.cc:37 Input of size 1000 exceeds maximum good block size 600, "
       "signal may be lost.\n"},
  };
  for (const Case& c : cases) {
    // A fresh capture per case keeps one case's warning out of the next.
    velmora_testing::ScopedLogCapture capture;
    // Starting from -1 reveals a path that fails to write its outputs.
    int skip = -1, drop = -1;
    ComputeBufferTruncation(c.input, c.buffered, c.good_block, c.max, &skip, &drop);
    EXPECT_EQ(skip, c.skip) << c.input << " " << c.buffered;
    EXPECT_EQ(drop, c.drop) << c.input << " " << c.buffered;
    if (c.warning.empty()) {
      EXPECT_TRUE(capture.entries().empty()) << c.input << " " << c.buffered;
    } else {
      // Asserted, not expected, because entry 0 is read next.
      ASSERT_EQ(capture.entries().size(), 1u) << c.input << " " << c.buffered;
      EXPECT_EQ(capture.entries()[0].priority, 5);
      EXPECT_EQ(capture.entries()[0].text, c.warning);
    }
  }
}

}  // namespace
}  // namespace audio_corvalink
