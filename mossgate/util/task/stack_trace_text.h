#ifndef UTIL_TASK_STACK_TRACE_TEXT_H_
#define UTIL_TASK_STACK_TRACE_TEXT_H_

#include <string>

namespace base_logging {

// "Stack trace:\n" followed by one line per frame of the caller's stack.
std::string StackTraceText();

}  // namespace base_logging

#endif  // UTIL_TASK_STACK_TRACE_TEXT_H_
