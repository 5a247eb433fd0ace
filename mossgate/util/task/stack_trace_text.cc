#include "util/task/stack_trace_text.h"

namespace base_logging {

std::string StackTraceText() {
  // The platform's unwinder reports no frames, so the text is the header
  // alone; frames would follow it one line each.
  return "Stack trace:\n";
}

}  // namespace base_logging
