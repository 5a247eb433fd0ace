// Everything this library sets up when the library that carries it loads.
// The statics below run in the order they are written.
//
// Several copies of this library may live in one process (each JNI library
// links its own), all sharing one Abseil. Abseil's hooks, flags-usage
// settings, zone-info factory and retired flags are process-wide, and Abseil
// asserts when a hook is registered twice, so only the first copy to load
// installs them; later copies find the retired flag the first one left and
// leave Abseil alone. Everything else here (flag values, the `vmodule`
// table, the initializer registry, the per-thread key) is per copy.
#include <string>

#include "absl/base/internal/raw_logging.h"
#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/flags/usage_config.h"
#include "absl/time/internal/cctz/include/cctz/zone_info_source.h"
#include "base/absl_log_bridge.h"
#include "base/commandlineflags.h"
#include "base/flags_usage.h"
#include "base/init_trelka.h"
#include "base/per_thread.h"
#include "base/runtime_init.h"
#include "base/runtime_flags.h"
#include "base/time/zone_info_source.h"
#include "base/trelkainit.h"
#include "base/vlog_is_on.h"

namespace base_flags {

std::string FLAGS_vmodule;
int32_t FLAGS_log_verbosity = 0;
bool FLAGS_symbolize_stacktrace = true;

}  // namespace base_flags

namespace {

constexpr char kRetiredFlagName[] = "tracer_debug_refcounts";

// True when no copy of this library has set up Abseil yet in this process.
// Evaluated once, before anything below touches Abseil.
const bool g_owns_process_hooks = absl::FindCommandLineFlag(kRetiredFlagName) == nullptr;

bool DefineFlags() {
  base_flags::DefineFlag("log_verbosity", &base_flags::FLAGS_log_verbosity);
  base_flags::DefineFlag("symbolize_stacktrace", &base_flags::FLAGS_symbolize_stacktrace);
  return true;
}
const bool g_flags_defined = DefineFlags();

std::string NormalizeSourcePathForUsage(absl::string_view path) {
  return base_flags::NormalizeSourcePath(path);
}

bool InstallFlagsUsageNormalizer() {
  if (!g_owns_process_hooks) return false;
  absl::FlagsUsageConfig config;  // every other setting keeps Abseil's default
  config.normalize_filename = &NormalizeSourcePathForUsage;
  absl::SetFlagsUsageConfig(config);
  return true;
}
const bool g_normalizer_installed = InstallFlagsUsageNormalizer();

bool InstallInternalLogFunction() {
  if (!g_owns_process_hooks) return false;
  absl::raw_logging_internal::RegisterInternalLogFunction(&base_logging::LogAbslInternalMessage);
  return true;
}
const bool g_internal_log_installed = InstallInternalLogFunction();

bool InstallRawLogHooks() {
  if (!g_owns_process_hooks) return false;
  absl::raw_logging_internal::RegisterLogFilterAndPrefixHook(&base_logging::RawLogPrefixHook);
  absl::raw_logging_internal::RegisterAbortHook(&base_logging::RawLogAbortHook);
  return true;
}
const bool g_raw_log_hooks_installed = InstallRawLogHooks();

bool DefineVmodule() {
  base_flags::DefineFlag("vmodule", &base_flags::FLAGS_vmodule);
  return RegisterValidateFunction(&base_flags::FLAGS_vmodule, &base_logging::ApplyVmoduleFlag);
}
const bool g_vmodule_defined = DefineVmodule();

void ApplyVmoduleInitializer() {
  std::string value;
  base_flags::GetCommandLineOption("vmodule", &value);
  base_logging::ApplyVmoduleFlag("vmodule", value);
}
TrelkaInitializer g_logging_initializer("module", "logging", &ApplyVmoduleInitializer);
TrelkaInitializer g_flags_parsing_initializer("module", "command_line_flags_parsing",
                                              &base_init::RequireCommandLineFlagsParsing);
TrelkaInitializer g_flags_parsed_initializer("module", "command_line_flags_parsed",
                                             &base_init::RequireCommandLineFlagsParsed);

bool CreatePerThreadKey() {
  PerThread::EnsureKey();
  return true;
}
const bool g_per_thread_key_created = CreatePerThreadKey();

// Puts Abseil's factory back if this copy goes away while its own is in place.
class ZoneInfoSourceFactoryInstallation {
 public:
  ZoneInfoSourceFactoryInstallation() {
    if (!g_owns_process_hooks) return;
    previous_ = absl::time_internal::cctz_extension::zone_info_source_factory;
    absl::time_internal::cctz_extension::zone_info_source_factory =
        &base_time::ZoneInfoSourceFactory;
    installed_ = true;
  }
  ~ZoneInfoSourceFactoryInstallation() {
    auto& factory = absl::time_internal::cctz_extension::zone_info_source_factory;
    if (installed_ && factory == &base_time::ZoneInfoSourceFactory) factory = previous_;
  }
  bool installed() const { return installed_; }

 private:
  absl::time_internal::cctz_extension::ZoneInfoSourceFactory previous_ = nullptr;
  bool installed_ = false;
};
ZoneInfoSourceFactoryInstallation g_zone_factory;

// Retired last: its presence tells later copies that the process is set up.
absl::flags_internal::RetiredFlag<bool> g_retired_tracer_debug_refcounts;
bool RetireFlags() {
  if (!g_owns_process_hooks) return false;
  g_retired_tracer_debug_refcounts.Retire(kRetiredFlagName);
  return true;
}
const bool g_flags_retired = RetireFlags();

}  // namespace

// Every program or library that links this one is made to reference this
// (see CMakeLists.txt), so the linker never drops the set-up above.
extern "C" const bool kc_runtime_load_time_setup = true;

namespace base_runtime {

bool OwnsProcessHooks() {
  return g_owns_process_hooks && g_flags_defined && g_normalizer_installed &&
         g_internal_log_installed && g_raw_log_hooks_installed && g_vmodule_defined &&
         g_per_thread_key_created && g_zone_factory.installed() && g_flags_retired;
}

}  // namespace base_runtime
