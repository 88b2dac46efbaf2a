/*
 * Checks timestamp_text at the edges of the calendar: times before 1970, leap days, and years
 * longer than four digits.
 */
#include "analytics/timestamp.h"

#include <gtest/gtest.h>

namespace trovix {
namespace {

// Neighbouring seconds pin the year's width: 253402300799 is the last second of 9999, and one more
// gives 10000 with five digits, neither cut nor wrapped.
TEST(TimestampText, WritesUtcCalendarTimeWithAtLeastFourYearDigits) {
  const struct {
    long long secs;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-1, "1970-01-01T00:00:00Z"},  // a clock before 1970 counts as 1970
      {-9'000'000'000LL, "1970-01-01T00:00:00Z"},
      {94694399, "1972-12-31T23:59:59Z"},
      {951868799, "2000-02-29T23:59:59Z"},
      {1772694489, "2026-03-05T07:08:09Z"},
      {4107542400, "2100-03-01T00:00:00Z"},  // 2100 is no leap year
      {253402300799, "9999-12-31T23:59:59Z"},
      {253402300800, "10000-01-01T00:00:00Z"},
      {327416976550, "12345-06-07T08:09:10Z"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(timestamp_text(std::chrono::sys_seconds(std::chrono::seconds(c.secs))), c.text) << c.secs;
}

}  // namespace
}  // namespace trovix
