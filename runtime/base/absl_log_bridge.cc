/*
 * Connects Abseil's logging to this library. Internal Abseil messages become ordinary log
 * statements, while raw log lines only get a prefix formatted into the buffer Abseil supplies. On
 * a fatal raw message the abort hook prints the stack and ends the process.
 */
#include "base/absl_log_bridge.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log_message.h"
#include "base/stack_trace.h"

namespace base_logging {
namespace {

void StackLineToStderr(const char* text, void*) { WriteToStderr(text); }

}  // namespace

void LogAbslInternalMessage(absl::LogSeverity severity, const char* file, int line,
                            const std::string& message) {
  LogMessage statement("base/logging.cc", 1955, ClampSeverity(static_cast<int>(severity)));
  // Replaces the location given to the constructor, so the entry names the place that logged the
  // message.
  statement.SetSourceLocation(file, line);
  statement << message;
}

int FormatRawLogPrefix(absl::LogSeverity severity, const char* file, int line, time_t seconds,
                       long microseconds, unsigned thread_id, char* buf, size_t size) {
  const char* base = file;
  for (const char* p = file; *p != '\0'; ++p) {
    // Both kinds of slash separate directories: "a\b/c\zone.cc" becomes "zone.cc".
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  // Month, day, hour and minute stay 00; the seconds field carries the
  // whole Unix time.
  int n = snprintf(buf, size, "%c%02d%02d %02d:%02d:%02d.%06ld %7u %s:%d] RAW: ",
                   SeverityName(static_cast<int>(severity))[0], 0, 0, 0, 0,
                   static_cast<int>(seconds), microseconds, thread_id, base, line);
  // snprintf returns the length without the terminating null, so n == size already means that the
  // last character was cut.
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  return n;
}

bool RawLogPrefixHook(absl::LogSeverity severity, const char* file, int line, char** buf,
                      int* buf_size) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  unsigned thread_id = static_cast<unsigned>(syscall(SYS_gettid));
  if (*buf_size > 0) {
    int n = FormatRawLogPrefix(severity, file, line, now.tv_sec, now.tv_usec, thread_id, *buf,
                               static_cast<size_t>(*buf_size));
    // On failure the position and size stay as they were, and Abseil writes its text over any
    // partial prefix.
    if (n >= 0) {
      *buf += n;
      *buf_size -= n;
    }
  }
  return true;
}

void RawLogAbortHook(const char*, int, const char*, const char*, const char*) {
  // Has to come first, since abort() does not return.
  WriteStackTrace(1, StackLineToStderr, nullptr);
  abort();
}

}  // namespace base_logging
