// This library's own flags. They live in its private flag registry (see
// base/commandlineflags.h), never in Abseil's process-wide one, so that every
// library carrying a copy of this runtime keeps its own values.
#ifndef BASE_RUNTIME_FLAGS_H_
#define BASE_RUNTIME_FLAGS_H_

#include <cstdint>
#include <string>

namespace base_flags {

// Comma-separated pattern=level entries; default "". Guarded by the registry.
extern std::string FLAGS_vmodule;
// Level of files no `vmodule` pattern matches; default 0. Read atomically.
extern int32_t FLAGS_log_verbosity;
// Whether stack traces name their frames; default true.
extern bool FLAGS_symbolize_stacktrace;

}  // namespace base_flags

#endif  // BASE_RUNTIME_FLAGS_H_
