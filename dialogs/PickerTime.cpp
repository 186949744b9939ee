/*
 * Converts date-times between picker SYSTEMTIMEs, box BoxDateTime values and local seconds since
 * 1970. ToSystemTime fills in the weekday with dayOfWeek, and ShowDateTime gives the same value to
 * both pickers. LocalSeconds goes through std::tm; LocalDateTime returns an all-zero tm when
 * conversion fails.
 */
#include "dialogs/PickerTime.h"

#include "platform/win32/LocalTime.h"

#include <chrono>
#include <ctime>

namespace {

// The weekday (0 Sunday) of the date; a day past the month's end runs on into the next month.
WORD dayOfWeek(const BoxDateTime& t) {
    using namespace std::chrono;
    // Adding months normalises the month, e.g. month 13 of 2024 becomes January 2025.
    const year_month month = year{t.year} / January + months{t.month - 1};
    // Day 32 of January 2024 is 2024-01-01 plus 31 days, which is February 1, a Thursday, so 4.
    return static_cast<WORD>(weekday{sys_days{month / 1} + days{t.day - 1}}.c_encoding());
}

} // namespace

BoxDateTime ToBoxTime(const SYSTEMTIME& t) {
    return BoxDateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

SYSTEMTIME ToSystemTime(const BoxDateTime& t) {
    return SYSTEMTIME{static_cast<WORD>(t.year),
                      static_cast<WORD>(t.month),
                      dayOfWeek(t),
                      static_cast<WORD>(t.day),
                      static_cast<WORD>(t.hour),
                      static_cast<WORD>(t.minute),
                      static_cast<WORD>(t.second),
                      0};
}

BoxDateTime PickedDateTime(const CDateTimeCtrl& date, const CDateTimeCtrl& time) {
    SYSTEMTIME d{}, t{};
    date.GetTime(&d);
    time.GetTime(&t);
    return BoxDateTime{d.wYear, d.wMonth, d.wDay, t.wHour, t.wMinute, 0};
}

void ShowDateTime(CDateTimeCtrl& date, CDateTimeCtrl& time, const BoxDateTime& t) {
    const SYSTEMTIME s = ToSystemTime(t);
    date.SetTime(&s);
    time.SetTime(&s);
}

std::int64_t LocalSeconds(const BoxDateTime& t) {
    std::tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    // -1 lets the platform decide whether daylight saving time applies to the date.
    local.tm_isdst = -1;
    return platform::FromLocalTime(local);
}

BoxDateTime LocalDateTime(std::int64_t seconds) {
    // On failure tm{} becomes year 1900, month 1, day 0, 00:00:00.
    const std::tm local = platform::ToLocalTime(seconds).value_or(std::tm{});
    return BoxDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour,        local.tm_min,     local.tm_sec};
}
