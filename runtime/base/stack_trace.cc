/*
 * Captures the calling thread's return addresses and passes them to the writer as text, one call
 * per frame. Each line is built in a stack buffer that is reused, so the writer must copy any text
 * it wants to keep.
 */
#include "base/stack_trace.h"

#include <cstdio>

#include "absl/debugging/stacktrace.h"
#include "absl/debugging/symbolize.h"
#include "base/runtime_flags.h"

namespace base_logging {
namespace {

constexpr int kMaxFrames = 32;
constexpr char kPrefix[] = "    ";
constexpr int kAddressWidth = 10;

}  // namespace

void WriteStackTrace(int skip_count, StackTraceWriter writer, void* arg) {
  void* frames[kMaxFrames];
  // The extra 1 hides this function's own frame, so a skip_count of 0 starts at the caller.
  int depth = absl::GetStackTrace(frames, kMaxFrames, skip_count + 1);
  // Read once, so a flag change during the trace cannot mix the two line formats.
  bool symbolize = __atomic_load_n(&base_flags::FLAGS_symbolize_stacktrace, __ATOMIC_RELAXED);
  for (int i = 0; i < depth; ++i) {
    void* pc = frames[i];
    if (symbolize) {
      char name[1024];
      const char* shown = "(unknown)";
      // The return address may already be the next function's first byte.
      if (absl::Symbolize(static_cast<char*>(pc) - 1, name, sizeof(name)) ||
          absl::Symbolize(pc, name, sizeof(name))) {
        shown = name;
      }
      char line[1024];
      snprintf(line, sizeof(line), "%s@ %*p  %s\n", kPrefix, kAddressWidth, pc, shown);
      writer(line, arg);
    } else {
      char line[100];
      snprintf(line, sizeof(line), "%s@ %*p\n", kPrefix, kAddressWidth, pc);
      writer(line, arg);
    }
  }
}

}  // namespace base_logging
