// A small shared library carrying its own copy of the runtime, for the test
// that loads two such copies into one process. Exports only these entries.
#include <cstring>
#include <string>

#include "base/commandlineflags.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "base/runtime_init.h"
#include "base/trelkainit.h"


#define PROBE_API extern "C" __attribute__((visibility("default")))

PROBE_API bool RuntimeCopy_SetFlag(const char* name, const char* value) {
  return base_flags::SetCommandLineOption(name, value);
}

PROBE_API bool RuntimeCopy_GetFlag(const char* name, char* buffer, size_t size) {
  std::string value;
  if (!base_flags::GetCommandLineOption(name, &value) || value.size() >= size) return false;
  memcpy(buffer, value.c_str(), value.size() + 1);
  return true;
}

// Whether VLOG(level) is on at one fixed site of file "probe/probe_site.cc".
PROBE_API bool RuntimeCopy_VlogOn(int level) {
  return VLOG_IS_ON_AT(level, "probe/probe_site.cc");
}

PROBE_API bool RuntimeCopy_OwnsProcessHooks() { return base_runtime::OwnsProcessHooks(); }

PROBE_API int RuntimeCopy_NewPerThreadSlot() { return PerThread::NewSlot(nullptr); }

PROBE_API bool RuntimeCopy_HasLoggingInitializer() {
  return TrelkaInitializer::Find("module", "logging") != nullptr;
}

PROBE_API void RuntimeCopy_Log(const char* text) { LOG_AT(INFO, "probe/probe_site.cc", 7) << text; }
