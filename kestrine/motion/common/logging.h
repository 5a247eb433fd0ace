// libkestrine's own log statements and checks. Every line goes to the platform
// log under the tag "stead-mark" with the message text only; a failed check
// goes through the platform assert, which ends the process.
//
//   SM_LOG(WARNING) << "Unsupported sensor type: " << type;
//   SM_CHECK(callback != nullptr) << "while wiring the filter";
//   SM_LOG_FATAL_ERROR_GUARD();   // ERROR "FATAL ERROR. ", never aborts
//
// INFO statements are dropped by the sink, so their text is not even built:
// nothing streamed into SM_LOG(INFO) is evaluated.
#ifndef MOTION_COMMON_LOGGING_H_
#define MOTION_COMMON_LOGGING_H_

#include <cstdint>
#include <sstream>
#include <string>

namespace motion {
namespace logging {

// Severities of the statements; the sink maps them to platform priorities.
enum Severity : int {
  kSeverityInfo = 0,       // dropped
  kSeverityWarning = 1,    // WARN
  kSeverityError = 2,      // ERROR
  kSeverityFatal = 3,      // FATAL (no statement uses it)
  kSeverity4 = 4,          // DEFAULT
  kSeverityVerbose = 5,    // DEFAULT
  kSeverity6 = 6,          // DEFAULT
};

inline constexpr char kLogTag[] = "stead-mark";
inline constexpr char kFatalErrorGuardText[] = "FATAL ERROR. ";

// Platform priority for a severity; -1 for severity 0, whose lines are dropped.
int PriorityForSeverity(int severity);

// Hands one finished line to the platform log. file and line travel with the
// text but are not written.
void WriteLogLine(int severity, const std::string& text, const char* file, int line);

// Does nothing when ok; otherwise writes "<file>:<line> Check failed:
// <condition> <text>" through the platform assert and ends the process.
void CheckFailed(bool ok, const char* condition, const std::string& text, const char* file,
                 int line);

// One log statement: collects text and writes it when it ends.
class LogMessage {
 public:
  LogMessage(const char* file, int line, int severity)
      : file_(file), line_(line), severity_(severity) {}
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
  const char* file_;
  int line_;
  int severity_;
};

// One check statement; ends the process when it ends with ok false.
class CheckMessage {
 public:
  CheckMessage(bool ok, const char* condition, const char* file, int line)
      : ok_(ok), condition_(condition), file_(file), line_(line) {}
  ~CheckMessage();
  CheckMessage(const CheckMessage&) = delete;
  CheckMessage& operator=(const CheckMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
  bool ok_;
  const char* condition_;
  const char* file_;
  int line_;
};

// Stream helpers shared by the estimator's messages.
void StreamDouble(std::ostream& stream, const double* value);
void StreamSensorType(std::ostream& stream, int32_t sensor_type);
void StreamInt64(std::ostream& stream, int64_t value);

}  // namespace logging
}  // namespace motion

#define SM_LOG_STATEMENT_(severity) \
  ::motion::logging::LogMessage(__FILE__, __LINE__, (severity)).stream()

#define SM_LOG_INFO_ while (false) SM_LOG_STATEMENT_(::motion::logging::kSeverityInfo)
#define SM_LOG_WARNING_ SM_LOG_STATEMENT_(::motion::logging::kSeverityWarning)
#define SM_LOG_ERROR_ SM_LOG_STATEMENT_(::motion::logging::kSeverityError)
#define SM_LOG_SEVERITY4_ SM_LOG_STATEMENT_(::motion::logging::kSeverity4)
#define SM_LOG_VERBOSE_ SM_LOG_STATEMENT_(::motion::logging::kSeverityVerbose)
#define SM_LOG_SEVERITY6_ SM_LOG_STATEMENT_(::motion::logging::kSeverity6)

// SM_LOG(INFO | WARNING | ERROR | SEVERITY4 | VERBOSE | SEVERITY6) << ...;
#define SM_LOG(kind) SM_LOG_##kind##_

// Writes "FATAL ERROR. " at ERROR. The caller then returns its failure value.
#define SM_LOG_FATAL_ERROR_GUARD() SM_LOG(ERROR) << ::motion::logging::kFatalErrorGuardText

// Programming errors only. The statement is built only when the check fails.
#define SM_CHECK(condition) \
  while (!(condition))      \
  ::motion::logging::CheckMessage(false, #condition, __FILE__, __LINE__).stream()

#endif  // MOTION_COMMON_LOGGING_H_
