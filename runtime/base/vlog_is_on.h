// Per-file verbose-log levels. VLOG(n) is on at a file when n is at most the
// level of the newest `vmodule` pattern matching the file, else at most the
// global verbosity (`log_verbosity`). Each call site caches its level in one
// word until the pattern table changes.
#ifndef BASE_VLOG_IS_ON_H_
#define BASE_VLOG_IS_ON_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/runtime_flags.h"

namespace base_logging {

// Site word: bits 0-15 the low bits of the generation it was resolved at,
// bits 16-31 the level as a signed 16-bit value (kVlogLevelUnset: no pattern
// matched, the global verbosity applies).
constexpr int kVlogLevelUnset = -32768;
constexpr int32_t kVlogSiteInitial = INT32_MIN;

namespace vlog_internal {
// Starts at 1 so that every site is resolved on first use; moves on every
// change of a pattern level.
extern std::atomic<uint32_t> generation;

inline int32_t GlobalVerbosity() {
  return __atomic_load_n(&base_flags::FLAGS_log_verbosity, __ATOMIC_RELAXED);
}
}  // namespace vlog_internal

// Resolves the site's level from the pattern table and caches it. Returns
// the level (kVlogLevelUnset when no pattern matches). Preserves errno.
int VlogSiteInit(std::atomic<int32_t>* site, const char* file);

// The slow path of VlogSiteCheck; re-resolves a stale site.
bool VlogSiteEnabled(std::atomic<int32_t>* site, int level, const char* file);

// The inline check compiled into each call site.
inline bool VlogSiteCheck(std::atomic<int32_t>* site, int level, const char* file) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  int32_t word = site->load(std::memory_order_acquire);
  uint32_t generation = vlog_internal::generation.load(std::memory_order_acquire);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if ((static_cast<uint32_t>(word) & 0xFFFFu) != (generation & 0xFFFFu)) {
    return VlogSiteEnabled(site, level, file);
  }
  int cached = word >> 16;
  if (cached == kVlogLevelUnset) cached = vlog_internal::GlobalVerbosity();
  if (level <= cached) return VlogSiteEnabled(site, level, file);
  return false;
}

// Sets the level of a pattern and returns the level that applied to it
// before. A pattern already covered by an older entry gets no entry.
int SetVlogLevelForPattern(const char* pattern, int level);

// Applies a `vmodule` text (pattern=level entries separated by ','); bad
// entries are skipped. Always true: it serves as the flag's validator.
bool ApplyVmoduleFlag(const char* flag_name, const std::string& value);

// Glob match: '?' is any one character, '*' any run of characters.
bool VlogPatternMatch(const char* pattern, size_t pattern_size, const char* name,
                      size_t name_size);

}  // namespace base_logging

// Whether VLOG(level) is on at `file` (a path literal such as __FILE__).
// Each expansion owns its own site word.
#define VLOG_IS_ON_AT(level, file)                                                \
  ([](int base_vlog_level, const char* base_vlog_file) {                          \
    static ::std::atomic<int32_t> base_vlog_site{::base_logging::kVlogSiteInitial}; \
    return ::base_logging::VlogSiteCheck(&base_vlog_site, base_vlog_level,        \
                                         base_vlog_file);                         \
  }((level), (file)))

#define VLOG_IS_ON(level) VLOG_IS_ON_AT(level, __FILE__)

#endif  // BASE_VLOG_IS_ON_H_
