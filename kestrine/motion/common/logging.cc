/*
 * Carries finished log statements and failed checks to the platform log. The message objects
 * gather streamed text and pass it on from their destructors, so a line is written only once its
 * whole statement has been evaluated.
 */
#include "motion/common/logging.h"

#include "velmora/log.h"

namespace motion {
namespace logging {

int PriorityForSeverity(int severity) {
  switch (severity) {
    case kSeverityInfo:
      return -1;
    case kSeverityWarning:
      return VELMORA_LOG_WARN;
    case kSeverityError:
      return VELMORA_LOG_ERROR;
    case kSeverityFatal:
      return VELMORA_LOG_FATAL;
    default:
      return VELMORA_LOG_DEFAULT;
  }
}

void WriteLogLine(int severity, const std::string& text, const char* /*file*/, int /*line*/) {
  // Returning here keeps the -1 that PriorityForSeverity gives for INFO from reaching the platform
  // call.
  if (severity == kSeverityInfo) return;
  // The text goes in as an argument, so percent signs in a message are not read as format
  // directives.
  __velmora_log_print(PriorityForSeverity(severity), kLogTag, "%s", text.c_str());
}

void CheckFailed(bool ok, const char* condition, const std::string& text, const char* file,
                 int line) {
  if (ok) return;
  __velmora_log_assert("", kLogTag, "%s:%d Check failed: %s %s", file ? file : "", line,
                       condition ? condition : "", text.c_str());
}

LogMessage::~LogMessage() { WriteLogLine(severity_, stream_.str(), file_, line_); }

CheckMessage::~CheckMessage() { CheckFailed(ok_, condition_, stream_.str(), file_, line_); }

void StreamDouble(std::ostream& stream, const double* value) { stream << *value; }

void StreamSensorType(std::ostream& stream, int32_t sensor_type) {
  stream << static_cast<int>(sensor_type);
}

void StreamInt64(std::ostream& stream, int64_t value) {
  stream << static_cast<long long>(value);
}

}  // namespace logging
}  // namespace motion
