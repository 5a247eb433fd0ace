// The zone-info source factory this library installs into Abseil's
// time-zone library. It answers a zone name from, in order: an embedded
// table supplied at link time (if any), Abseil's own loader (the platform's
// zoneinfo files or TZDIR), and a built-in table holding the one critical
// zone "America/Los_Angeles".
#ifndef BASE_TIME_ZONE_INFO_SOURCE_H_
#define BASE_TIME_ZONE_INFO_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "absl/time/internal/cctz/include/cctz/zone_info_source.h"

namespace trelkadata_third_party_tz {

// One zone of a table; tables are sorted by name in byte order.
struct ZoneInfoEntry {
  const char* name;
  const unsigned char* data;  // TZif bytes
  uint32_t size;              // bytes
  unsigned char reserved[16];
};

// The optional embedded table. No library of this system supplies it; a
// program may, by defining these.
const ZoneInfoEntry* zoneinfo_embedded_create() __attribute__((weak));
size_t zoneinfo_embedded_size() __attribute__((weak));
const char* zoneinfo_embedded_version() __attribute__((weak));

}  // namespace trelkadata_third_party_tz

namespace base_time {

using ZoneInfoSource = absl::time_internal::cctz::ZoneInfoSource;
using FallbackFactory =
    std::function<std::unique_ptr<ZoneInfoSource>(const std::string& name)>;

// A cursor over one table entry's bytes.
class MemZoneInfoSource : public ZoneInfoSource {
 public:
  MemZoneInfoSource(const unsigned char* data, size_t size) : position_(data), end_(data + size) {}
  size_t Read(void* buffer, size_t n) override;
  // Advances by at most n; 0 also when fewer than n bytes remained.
  int Skip(size_t n) override;
  // The embedded table's version, else "".
  std::string Version() const override;

 private:
  const unsigned char* position_;
  const unsigned char* end_;
};

class CriticalZoneInfoSource : public MemZoneInfoSource {
 public:
  using MemZoneInfoSource::MemZoneInfoSource;
};

// The factory. An empty fallback is skipped.
std::unique_ptr<ZoneInfoSource> ZoneInfoSourceFactory(const std::string& name,
                                                      const FallbackFactory& fallback);

// The built-in table (one entry).
const trelkadata_third_party_tz::ZoneInfoEntry* CriticalZoneTable();
size_t CriticalZoneTableSize();

}  // namespace base_time

#endif  // BASE_TIME_ZONE_INFO_SOURCE_H_
