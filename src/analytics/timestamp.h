#pragma once
// Timestamps of usage events: UTC, whole seconds, no time-zone data.

#include <chrono>
#include <functional>
#include <string>

namespace trovix {

// Where the analytics client reads the time; tests give a fixed one.
using Clock = std::function<std::chrono::sys_seconds()>;

std::chrono::sys_seconds system_clock_seconds();

// "2026-03-05T07:08:09Z" in the proleptic Gregorian calendar; the year has at least four
// digits and more after 9999; a time before 1970 counts as 1970-01-01T00:00:00Z.
std::string timestamp_text(std::chrono::sys_seconds time);

}  // namespace trovix
