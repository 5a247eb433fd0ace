/*
 * Finds time-zone data by name and returns a cursor over it. The factory tries the embedded table
 * when one is linked in, then the caller's fallback, then the built-in critical table, and returns
 * null when all of them miss. The cursors point straight into the table bytes without copying
 * them, so a table must outlive the sources made from it.
 */
#include "base/time/zone_info_source.h"

#include <algorithm>
#include <cstring>

#include "absl/base/internal/raw_logging.h"

namespace base_time {
namespace {

using trelkadata_third_party_tz::ZoneInfoEntry;

constexpr char kSourceFile[] = "base/time/zone_info_source.cc";

// Written once per process; a plain flag, so two first calls may both log.
bool g_logged_embedded = false;

// The entry named exactly `name`, or null (tables are sorted by name).
const ZoneInfoEntry* FindEntry(const ZoneInfoEntry* table, size_t size, const std::string& name) {
  const ZoneInfoEntry* end = table + size;
  const ZoneInfoEntry* it = std::lower_bound(
      table, end, name,
      [](const ZoneInfoEntry& entry, const std::string& key) { return strcmp(entry.name, key.c_str()) < 0; });
  // lower_bound gives the first name not less than the key, which may be a different zone or the
  // end, so equality is still tested.
  return it != end && name == it->name ? it : nullptr;
}

// Removes every leading repeat, so "mem:mem:Test/First" becomes "Test/First". The prefix must not
// be empty, or the loop would match forever.
std::string WithoutPrefixes(std::string name, const char* prefix) {
  const size_t n = strlen(prefix);
  while (name.compare(0, n, prefix) == 0) name.erase(0, n);
  return name;
}

}  // namespace

size_t MemZoneInfoSource::Read(void* buffer, size_t n) {
  // Limited to what is left: with 3 bytes remaining, a request for 4 returns 3 and the next one
  // returns 0.
  size_t count = std::min(n, static_cast<size_t>(end_ - position_));
  memcpy(buffer, position_, count);
  position_ += count;
  return count;
}

int MemZoneInfoSource::Skip(size_t n) {
  position_ += std::min(n, static_cast<size_t>(end_ - position_));
  return 0;
}

std::string MemZoneInfoSource::Version() const {
  // The function is a weak symbol whose address is null when no program defines it, so it has to
  // be tested before the call.
  if (trelkadata_third_party_tz::zoneinfo_embedded_version != nullptr) {
    const char* version = trelkadata_third_party_tz::zoneinfo_embedded_version();
    if (version != nullptr) return version;
  }
  return std::string();
}

std::unique_ptr<ZoneInfoSource> ZoneInfoSourceFactory(const std::string& requested,
                                                      const FallbackFactory& fallback) {
  // "Etc/Unknown" is looked up as "Etc/GMT" in all three sources.
  const std::string name = requested == "Etc/Unknown" ? "Etc/GMT" : requested;

  if (trelkadata_third_party_tz::zoneinfo_embedded_create != nullptr) {
    std::string embedded_name = WithoutPrefixes(name, "mem:");
    if (!g_logged_embedded) {
      g_logged_embedded = true;
      absl::raw_logging_internal::RawLog(absl::LogSeverity::kInfo, kSourceFile, 76,
                                         "Using embedded zoneinfo data");
    }
    const ZoneInfoEntry* table = trelkadata_third_party_tz::zoneinfo_embedded_create();
    // Without a size function the table counts as empty, and the lookup moves on to the fallback.
    size_t size = trelkadata_third_party_tz::zoneinfo_embedded_size != nullptr
                      ? trelkadata_third_party_tz::zoneinfo_embedded_size()
                      : 0;
    if (table != nullptr) {
      if (const ZoneInfoEntry* entry = FindEntry(table, size, embedded_name)) {
        return std::make_unique<MemZoneInfoSource>(entry->data, entry->size);
      }
    }
  }

  if (fallback) {
    // Receives the name with its prefixes intact; only the table lookups strip them.
    if (std::unique_ptr<ZoneInfoSource> source = fallback(name)) return source;
  }

  // Only "crit:" is removed here, so a name that still starts with "mem:" does not match the
  // built-in table.
  std::string critical_name = WithoutPrefixes(name, "crit:");
  if (const ZoneInfoEntry* entry =
          FindEntry(CriticalZoneTable(), CriticalZoneTableSize(), critical_name)) {
    absl::raw_logging_internal::RawLog(absl::LogSeverity::kWarning, kSourceFile, 132,
                                       "Falling back to critical %s zoneinfo data", entry->name);
    return std::make_unique<CriticalZoneInfoSource>(entry->data, entry->size);
  }
  return nullptr;
}

}  // namespace base_time
