#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_CIVIL_TIME_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_CIVIL_TIME_H_

#include <cstdint>

#include "absl/time/civil_time.h"
#include "absl/time/time.h"

namespace location {
namespace brontal {
namespace on_device {

// A zone a fixed number of seconds east of UTC (within a day either way).
inline absl::TimeZone FixedZoneForOffset(int32_t offset_seconds) {
  return absl::FixedTimeZone(offset_seconds);
}

inline absl::CivilSecond CivilSecondAt(int64_t unix_seconds, const absl::TimeZone& zone) {
  return absl::ToCivilSecond(absl::FromUnixSeconds(unix_seconds), zone);
}

inline absl::CivilDay CivilDayAt(int64_t unix_seconds, const absl::TimeZone& zone) {
  return absl::CivilDay(CivilSecondAt(unix_seconds, zone));
}

// 1 for Monday to 7 for Sunday.
inline int WeekdayNumber(absl::CivilDay day) {
  switch (absl::GetWeekday(day)) {
    case absl::Weekday::monday:
      return 1;
    case absl::Weekday::tuesday:
      return 2;
    case absl::Weekday::wednesday:
      return 3;
    case absl::Weekday::thursday:
      return 4;
    case absl::Weekday::friday:
      return 5;
    case absl::Weekday::saturday:
      return 6;
    case absl::Weekday::sunday:
      return 7;
  }
  return 7;
}

inline int64_t SecondOfDay(absl::CivilSecond second) {
  return int64_t{second.hour()} * 3600 + second.minute() * 60 + second.second();
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_CIVIL_TIME_H_
