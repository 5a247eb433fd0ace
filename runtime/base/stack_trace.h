// Writes the calling thread's stack, one line per frame.
#ifndef BASE_STACK_TRACE_H_
#define BASE_STACK_TRACE_H_

namespace base_logging {

using StackTraceWriter = void (*)(const char* text, void* arg);

// Skips this function's frame and `skip_count` more; at most 32 frames.
// Lines are "    @ <address>  <name>\n" (name "(unknown)" when none is
// found), or "    @ <address>\n" when symbolization is off.
void WriteStackTrace(int skip_count, StackTraceWriter writer, void* arg);

}  // namespace base_logging

#endif  // BASE_STACK_TRACE_H_
