/*
 * Decides whether verbose logging is on at a call site and applies changes to the pattern levels.
 * A change updates or adds list entries and then raises the generation; a site whose cached word
 * carries different generation bits walks the list again. Writers take the spin lock but readers
 * do not, so the order of the atomic stores is what keeps readers correct: entry first, then list
 * head, then generation.
 */
#include "base/vlog_is_on.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "absl/base/const_init.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"

namespace base_logging {
namespace vlog_internal {
std::atomic<uint32_t> generation{1};
}  // namespace vlog_internal

namespace {

// Entries are only added at the head and never removed or freed, so readers
// walk the list without the lock.
struct VmoduleEntry {
  std::string pattern;
  // Atomic because sites read it without the lock while SetVlogLevelForPattern may be storing. It
  // holds the full value; clamping happens when a site resolves.
  std::atomic<int32_t> level;
  VmoduleEntry* next;
};

std::atomic<VmoduleEntry*> g_vmodule_head{nullptr};
absl::base_internal::SpinLock g_vmodule_lock(absl::kConstInit,
                                             absl::base_internal::SCHEDULE_KERNEL_ONLY);

// The site word holds 16 bits of level; kVlogLevelUnset is reserved.
int32_t ClampToSiteLevel(int32_t level) {
  // The lowest usable level is -32767, since -32768 would read back as "no pattern matched".
  if (level < kVlogLevelUnset + 1) return kVlogLevelUnset + 1;
  if (level > 32767) return 32767;
  return level;
}

}  // namespace

bool VlogPatternMatch(const char* pattern, size_t pattern_size, const char* name,
                      size_t name_size) {
  // Iterative glob with one backtrack point (the latest '*').
  size_t p = 0, n = 0;
  size_t star = static_cast<size_t>(-1), star_n = 0;
  while (n < name_size) {
    // A '*' in the pattern stays a wildcard even if the name has '*' at that place, which can
    // happen when SetVlogLevelForPattern matches one pattern against another.
    if (p < pattern_size && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern_size && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (star != static_cast<size_t>(-1)) {
      // On a mismatch the latest '*' takes one more character and matching restarts just after it.
      // For "*c" against "abc", n restarts at 1 and then at 2, where 'c' matches.
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern_size && pattern[p] == '*') ++p;
  // Pattern text left over means the name was too short: "abc" against "ab" stops with p at 2 of
  // 3.
  return p == pattern_size;
}

int VlogSiteInit(std::atomic<int32_t>* site, const char* file) {
  int saved_errno = errno;
  const char* slash = strrchr(file, '/');
  const char* base = slash != nullptr ? slash + 1 : file;
  // The first dot ends the stem, so "vfoo.pb.h" gives "vfoo".
  const char* dot = strchr(base, '.');
  size_t stem_size = dot != nullptr ? static_cast<size_t>(dot - base) : strlen(base);
  if (stem_size >= 4 && memcmp(base + stem_size - 4, "-inl", 4) == 0) stem_size -= 4;
  // The path keeps its directories but loses the same ending as the stem: "x/vfoo-inl.h" has 2 + 4
  // = 6 characters left, "x/vfoo".
  size_t path_size = static_cast<size_t>(base - file) + stem_size;

  // Read before the walk. A change made during the walk then leaves this word stale and the site
  // resolves again; reading it afterwards could store an old level under the new generation.
  uint32_t generation = vlog_internal::generation.load(std::memory_order_acquire);
  int32_t old_word = site->load(std::memory_order_acquire);

  int32_t level = kVlogLevelUnset;
  for (VmoduleEntry* e = g_vmodule_head.load(std::memory_order_acquire); e != nullptr;
       e = e->next) {
    const std::string& p = e->pattern;
    bool matched = p.find('/') != std::string::npos
                       ? VlogPatternMatch(p.data(), p.size(), file, path_size)
                       : VlogPatternMatch(p.data(), p.size(), base, stem_size);
    if (matched) {
      level = ClampToSiteLevel(e->level.load(std::memory_order_acquire));
      break;
    }
  }
  // Generation 5 with level 2 packs to 0x00020005. The unsigned casts keep a negative level's sign
  // bits out of the low half.
  int32_t new_word = static_cast<int32_t>((generation & 0xFFFFu) |
                                          (static_cast<uint32_t>(level) << 16));
  // A site another thread resolved meanwhile keeps that thread's word.
  site->compare_exchange_strong(old_word, new_word, std::memory_order_acq_rel);
  errno = saved_errno;
  return level;
}

bool VlogSiteEnabled(std::atomic<int32_t>* site, int level, const char* file) {
  int32_t word = site->load(std::memory_order_acquire);
  uint32_t generation = vlog_internal::generation.load(std::memory_order_acquire);
  int site_level;
  if ((static_cast<uint32_t>(word) & 0xFFFFu) != (generation & 0xFFFFu)) {
    site_level = VlogSiteInit(site, file);
  } else {
    site_level = word >> 16;
  }
  // The global verbosity is read at each check instead of being cached, so changing it needs no
  // new generation.
  if (site_level == kVlogLevelUnset) site_level = vlog_internal::GlobalVerbosity();
  return level <= site_level;
}

int SetVlogLevelForPattern(const char* pattern, int level) {
  int result = vlog_internal::GlobalVerbosity();
  bool found = false;
  const size_t pattern_size = strlen(pattern);
  absl::base_internal::SpinLockHolder lock(&g_vmodule_lock);
  for (VmoduleEntry* e = g_vmodule_head.load(std::memory_order_relaxed); e != nullptr;
       e = e->next) {
    // The walk goes on after a match, because an exact entry may sit behind a newer glob and must
    // still get the new level. The result stays that of the first match, the one that was in
    // force.
    if (e->pattern == pattern) {
      if (!found) {
        result = e->level.load(std::memory_order_relaxed);
        found = true;
      }
      e->level.store(level, std::memory_order_release);
    } else if (!found &&
               VlogPatternMatch(e->pattern.data(), e->pattern.size(), pattern, pattern_size)) {
      result = e->level.load(std::memory_order_relaxed);
      found = true;
    }
  }
  if (!found) {
    auto* entry = new VmoduleEntry{pattern, {level}, g_vmodule_head.load(std::memory_order_relaxed)};
    // The entry is complete before this release store, so a reader that loads the head sees its
    // pattern, level and next pointer.
    g_vmodule_head.store(entry, std::memory_order_release);
  }
  // Raised only after the table has changed, so a site that sees the new generation also sees the
  // new levels.
  vlog_internal::generation.fetch_add(1, std::memory_order_acq_rel);
  // The lock is still held, which works because resolving a site never takes it. Since the
  // generation has already moved, raising this file's own level to 1 reports itself.
  if (VLOG_IS_ON_AT(1, "base/vlog_is_on.cc")) {
    absl::raw_logging_internal::RawLog(absl::LogSeverity::kInfo, "base/vlog_is_on.cc", 203,
                                       "Set VLOG level for \"%s\" to %d", pattern, level);
  }
  return result;
}

bool ApplyVmoduleFlag(const char* flag_name, const std::string& value) {
  int saved_errno = errno;
  const char* position = value.c_str();
  while (true) {
    const char* equals = strchr(position, '=');
    if (equals == nullptr) break;
    // The pattern is everything up to the next '=', commas included, so an entry without '=' runs
    // into the one after it.
    std::string pattern(position, static_cast<size_t>(equals - position));
    // Same acceptance as scanning "=%d"; out-of-range values saturate
    // instead of wrapping.
    const char* digits = equals + 1;
    while (isspace(static_cast<unsigned char>(*digits))) ++digits;
    if (*digits == '+' || *digits == '-') ++digits;
    if (isdigit(static_cast<unsigned char>(*digits))) {
      // Parsing restarts after the '=', as strtoll accepts the same blanks and sign. Text after
      // the digits is ignored, so "a=2x" sets 2.
      long long parsed = strtoll(equals + 1, nullptr, 10);
      if (parsed > INT32_MAX) parsed = INT32_MAX;
      if (parsed < INT32_MIN) parsed = INT32_MIN;
      SetVlogLevelForPattern(pattern.c_str(), static_cast<int>(parsed));
    }
    const char* comma = strchr(equals, ',');
    if (comma == nullptr) break;
    position = comma + 1;
  }
  errno = saved_errno;
  return true;
}

}  // namespace base_logging
