// Routes Abseil's internal log messages and raw log lines into this
// library's formats.
#ifndef BASE_ABSL_LOG_BRIDGE_H_
#define BASE_ABSL_LOG_BRIDGE_H_

#include <cstddef>
#include <ctime>
#include <string>

#include "absl/base/log_severity.h"

namespace base_logging {

// Abseil's internal log function: one log statement at the message's own
// file and line (a FATAL message aborts).
void LogAbslInternalMessage(absl::LogSeverity severity, const char* file, int line,
                            const std::string& message);

// Formats the raw-log prefix
// "<letter>0000 00:00:<unix seconds>.<micros> <tid> <basename>:<line>] RAW: "
// into buf (size bytes). Returns the length written, or -1 when it does not
// fit.
int FormatRawLogPrefix(absl::LogSeverity severity, const char* file, int line, time_t seconds,
                       long microseconds, unsigned thread_id, char* buf, size_t size);

// Raw-log prefix hook: writes the prefix for the current time and thread
// and advances past it when it fits. Always true (the line is written).
bool RawLogPrefixHook(absl::LogSeverity severity, const char* file, int line, char** buf,
                      int* buf_size);

// Raw-log abort hook: writes the stack to standard error, then aborts.
[[noreturn]] void RawLogAbortHook(const char* file, int line, const char* buf_start,
                                  const char* prefix_end, const char* buf_end);

}  // namespace base_logging

#endif  // BASE_ABSL_LOG_BRIDGE_H_
