/*
 * Converts between the box's date-time texts, calendar date-times and counts of seconds or minutes
 * since 1970-01-01. Reading goes through readInt and the clamps of ReadBoxTime. The arithmetic
 * goes through secondsOf and its inverse dateTimeAt, which count years from March so that the leap
 * day falls at a year's end, in 400-year eras of 146097 days.
 */
#include "records/BoxTime.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to the first of the month (proleptic Gregorian calendar).
std::int64_t daysToMonth(std::int64_t year, int month) {
    // January and February belong to the previous March-based year. For 1970-01 this gives year
    // 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra 135080, and 4 × 146097 + 135080 −
    // 719468 = 0. Subtracting 399 below makes the era division round down for negative years.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::int64_t secondsOf(const BoxDateTime& t) {
    // The day is added without checking the month's length, so day 31 of February runs on into
    // March.
    const std::int64_t days = daysToMonth(t.year, t.month) + t.day - 1;
    return days * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second;
}

BoxDateTime dateTimeAt(std::int64_t seconds) {
    // The division is made a floor division: −1 second gives days −1 and rest 86399, which is
    // 1969-12-31 23:59:59.
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    BoxDateTime t;
    t.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    t.year = static_cast<int>(yearOfEra + era * 400 + (t.month <= 2));
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest % 3600 / 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

// One "%d" of sscanf: blanks, a sign, digits (held within int); false when no digit follows.
bool readInt(const char*& p, const char* end, int& out) {
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p == end || *p < '0' || *p > '9')
        return false;
    long long v = 0;
    // Digits stop adding once v passes INT_MAX, so a long run cannot overflow the long long, and
    // the clamp below saturates; "-2147483648" still reaches INT_MIN exactly.
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        if (v <= INT_MAX)
            v = v * 10 + (*p - '0');
    v = negative ? -v : v;
    out = static_cast<int>(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
    return true;
}

bool outside(int v, int low, int high) {
    return v < low || v > high;
}

} // namespace

BoxDateTime ReadBoxTime(const char (&field)[20], BoxTimeField which) {
    int v[5] = {};
    const char* p = field;
    const char* end = field + ::strnlen(field, sizeof field);
    // Fields the text lacks, after a missing colon or digit, stay 0 and then meet the clamps
    // below.
    for (int i = 0; i < 5; ++i) {
        if (i > 0 && (p == end || *p++ != ':'))
            break;
        if (!readInt(p, end, v[i]))
            break;
    }
    BoxDateTime t{v[0], v[1], v[2], v[3], v[4], 0};
    // Year 1970 itself takes this path. "1970:1:1" keeps month 1, but its day 1 becomes 3, while
    // "1970:5:10" keeps month 5 and day 10.
    if (t.year <= 1970 || t.year > 9999) {
        t.year = 1970;
        if (outside(t.month, 2, 12)) {
            t.month = 1;
            if (outside(t.day, 2, 31))
                t.day = 3;
        }
    } else if (outside(t.month, 1, 12)) {
        t.month = 1;
    }
    if (outside(t.day, 1, 31))
        t.day = 1;
    if (outside(t.hour, 0, 23))
        t.hour = which == BoxTimeField::End ? 1 : 0;
    if (outside(t.minute, 0, 59))
        t.minute = 0;
    return t;
}

BoxDateTime NormaliseBoxTime(char (&field)[20], BoxTimeField which) {
    const BoxDateTime t = ReadBoxTime(field, which);
    // After the clamps the text is at most 16 characters, so the copied field ends in NUL padding.
    char text[sizeof field + 1] = {};
    std::snprintf(text, sizeof text, "%04d:%02d:%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    std::memcpy(field, text, sizeof field);
    return t;
}

void StoreBoxTime(char (&field)[20], const BoxDateTime& t) {
    // snprintf keeps a terminator within the 20 bytes, so a text longer than 19 characters is cut
    // there.
    char text[sizeof field] = {};
    std::snprintf(text, sizeof text, "%d:%d:%d:%d:%d", t.year, t.month, t.day, t.hour, t.minute);
    std::memcpy(field, text, sizeof field);
}

int CompareDateTime(const BoxDateTime& a, const BoxDateTime& b) {
    const std::int64_t x = secondsOf({a.year, a.month, a.day, a.hour, a.minute, 0});
    const std::int64_t y = secondsOf({b.year, b.month, b.day, b.hour, b.minute, 0});
    return x < y ? -1 : x > y ? 1 : 0;
}

BoxTimeSpan MinutesToSpan(std::int64_t m) {
    // The parts truncate toward zero, so a negative count gives negative parts: −90 gives 0 days,
    // −1 hour and −30 minutes.
    return {m / 1440, static_cast<int>(m % 1440 / 60), static_cast<int>(m % 60)};
}

std::int64_t MinutesSince1970(const BoxDateTime& t) {
    // The division truncates toward zero, so before 1970 a time with seconds moves to the later
    // minute; ReadBoxTime's results have second 0.
    return secondsOf(t) / 60;
}

BoxDateTime operator+(const BoxDateTime& t, const BoxTimeSpan& span) {
    return dateTimeAt(secondsOf(t) + span.days * kSecondsPerDay + span.hours * 3600 + span.minutes * 60);
}
