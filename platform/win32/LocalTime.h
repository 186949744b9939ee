// The PC's local calendar: moments (seconds since 1970-01-01 00:00 UTC) as the date and time of the
// system's time zone, with its daylight-saving rules, and back. Safe from any thread; the caller owns the
// std::tm it gets or gives.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace platform {

// The local date and time of a moment; empty for one the calendar can't hold (a damaged file's).
std::optional<std::tm> ToLocalTime(std::int64_t seconds);

// The moment of a local date and time. Fields out of their range carry over (minute 60 is the next hour's
// 0); tm_isdst -1 lets the zone's rules decide. -1 when the calendar can't hold it.
std::int64_t FromLocalTime(std::tm local);

} // namespace platform
