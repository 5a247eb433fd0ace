#include "util/task/stack_trace_text.h"

#include "base/stack_trace.h"

namespace base_logging {
namespace {

void AppendLine(const char* text, void* arg) { static_cast<std::string*>(arg)->append(text); }

}  // namespace

std::string StackTraceText() {
  std::string text = "Stack trace:\n";
  // Skip this function's frame too: the trace starts at its caller.
  WriteStackTrace(1, &AppendLine, &text);
  return text;
}

}  // namespace base_logging
