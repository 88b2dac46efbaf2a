/*
 * Reads the system clock in whole seconds and renders such a time as UTC text by integer
 * arithmetic alone, without a time-zone or calendar call.
 */
#include "analytics/timestamp.h"

#include <cstdint>
#include <cstdio>

namespace trovix {

std::chrono::sys_seconds system_clock_seconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::string timestamp_text(std::chrono::sys_seconds time) {
  const std::int64_t count = time.time_since_epoch().count();
  // Clamped before the cast, since a negative count would wrap to a huge unsigned one.
  const std::uint64_t secs = count < 0 ? 0 : static_cast<std::uint64_t>(count);
  const std::uint64_t days = secs / 86400;
  const std::uint64_t rest = secs % 86400;

  // Days to civil date, counting 400-year eras of 146097 days from 0000-03-01.
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years start in March here, so the leap day comes last. For 1970-01-01 doy is 306, mp 10, day 1
  // and month 1, and the year 369 + 1600 gains 1 because January belongs to the next civil year.
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04llu-%02llu-%02lluT%02llu:%02llu:%02lluZ",
                static_cast<unsigned long long>(year), static_cast<unsigned long long>(month),
                static_cast<unsigned long long>(day), static_cast<unsigned long long>(rest / 3600),
                static_cast<unsigned long long>(rest % 3600 / 60),
                static_cast<unsigned long long>(rest % 60));
  return buffer;
}

}  // namespace trovix
