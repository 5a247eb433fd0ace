// Log statements and checks.
//
//   LOG(INFO) << "ratio changed";            // also WARNING, ERROR, FATAL
//   VLOG(2) << "frame " << index;            // on per file, see vlog_is_on.h
//   CHECK(buffer != nullptr) << "extra";     // "Check failed: buffer != nullptr extra"
//   CHECK_EQ(length_bytes % 2, 0);           // "... length_bytes % 2 == 0 (1 vs. 0) "
//   T* p = CHECK_NOTNULL(Find(key));         // "Check failed: 'Find(key)' Must be non-null"
//
// The *_AT forms take the source file and line to print instead of the
// caller's, for texts that name a fixed location:
//
//   LOG_AT(ERROR, "audio/dsp/fft.cc", 88) << "bad size";  // "fft.cc:88 bad size"
//   CHECK_LE_AT(taps, 11, "audio/dsp/filter.cc", 40);
//
// `file` must be a literal (or otherwise outlive the statement); its
// basename is printed.
#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <string>
#include <utility>

#include "base/check_op.h"
#include "base/log_message.h"
#include "base/vlog_is_on.h"

namespace base_logging {

template <typename T>
T CheckNotNull(const char* file, int line, const char* name, T&& value) {
  if (__builtin_expect(value == nullptr, 0)) DieUnlessNonNull(file, line, name);
  return std::forward<T>(value);
}

}  // namespace base_logging

#define BASE_LOGGING_STATEMENT_INFO(file, line) \
  ::base_logging::LogMessage((file), (line), ::base_logging::INFO)
#define BASE_LOGGING_STATEMENT_WARNING(file, line) \
  ::base_logging::LogMessage((file), (line), ::base_logging::WARNING)
#define BASE_LOGGING_STATEMENT_ERROR(file, line) \
  ::base_logging::LogMessage((file), (line), ::base_logging::ERROR)
#define BASE_LOGGING_STATEMENT_FATAL(file, line) ::base_logging::FatalLogMessage((file), (line))

#define LOG_AT(severity, file, line) BASE_LOGGING_STATEMENT_##severity(file, line)
#define LOG(severity) LOG_AT(severity, __FILE__, __LINE__)

#define VLOG_AT(level, file, line)                        \
  !VLOG_IS_ON_AT(level, file)                             \
      ? (void)0                                           \
      : ::base_logging::LogMessageVoidify() &             \
            ::base_logging::LogMessage((file), (line), ::base_logging::INFO).SetVerbosity(level)
#define VLOG(level) VLOG_AT(level, __FILE__, __LINE__)

#define CHECK_AT(condition, file, line)        \
  while (__builtin_expect(!(condition), 0))    \
  ::base_logging::FatalLogMessage((file), (line)) << "Check failed: " #condition " "
#define CHECK(condition) CHECK_AT(condition, __FILE__, __LINE__)

#define BASE_LOGGING_CHECK_OP_AT(name, op, a, b, file, line)                                 \
  while (::std::string* base_check_text = ::base_logging::Check##name##Impl((a), (b),        \
                                                                            #a " " #op " " #b)) \
  ::base_logging::FatalLogMessage((file), (line), base_check_text)

#define CHECK_EQ_AT(a, b, file, line) BASE_LOGGING_CHECK_OP_AT(EQ, ==, a, b, file, line)
#define CHECK_NE_AT(a, b, file, line) BASE_LOGGING_CHECK_OP_AT(NE, !=, a, b, file, line)
#define CHECK_LT_AT(a, b, file, line) BASE_LOGGING_CHECK_OP_AT(LT, <, a, b, file, line)
#define CHECK_LE_AT(a, b, file, line) BASE_LOGGING_CHECK_OP_AT(LE, <=, a, b, file, line)
#define CHECK_GT_AT(a, b, file, line) BASE_LOGGING_CHECK_OP_AT(GT, >, a, b, file, line)
#define CHECK_GE_AT(a, b, file, line) BASE_LOGGING_CHECK_OP_AT(GE, >=, a, b, file, line)

#define CHECK_EQ(a, b) CHECK_EQ_AT(a, b, __FILE__, __LINE__)
#define CHECK_NE(a, b) CHECK_NE_AT(a, b, __FILE__, __LINE__)
#define CHECK_LT(a, b) CHECK_LT_AT(a, b, __FILE__, __LINE__)
#define CHECK_LE(a, b) CHECK_LE_AT(a, b, __FILE__, __LINE__)
#define CHECK_GT(a, b) CHECK_GT_AT(a, b, __FILE__, __LINE__)
#define CHECK_GE(a, b) CHECK_GE_AT(a, b, __FILE__, __LINE__)

// Yields `pointer` itself, so it is not streamable.
#define CHECK_NOTNULL_AT(pointer, file, line) \
  ::base_logging::CheckNotNull((file), (line), #pointer, (pointer))
#define CHECK_NOTNULL(pointer) CHECK_NOTNULL_AT(pointer, __FILE__, __LINE__)

#endif  // BASE_LOGGING_H_
