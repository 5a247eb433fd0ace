// Everything this library sets up when the library that carries it loads.
// The statics below run in the order they are written.
#include "base/runtime_flags.h"

namespace base_flags {

std::string FLAGS_vmodule;
int32_t FLAGS_log_verbosity = 0;
bool FLAGS_symbolize_stacktrace = true;

}  // namespace base_flags
