/*
 * ToSystemTime copies a box date's year, month, day and time into a SYSTEMTIME and works out
 * wDayOfWeek, with 0 for Sunday. The cases cover the first day of the epoch, a leap day and the
 * largest four-digit year. They also cover a day past the month's end, which is copied as it
 * stands while its weekday is that of the day it rolls over to.
 */
#include "dialogs/PickerTime.h"

#include <gtest/gtest.h>

namespace {

TEST(PickerTimeTest, ABoxDateGoesToThePickerWithItsWeekday) {
    struct Case {
        BoxDateTime date;
        WORD month, day, weekday; // 0 Sunday
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0}, 1, 1, 4},
        {{2008, 7, 1, 13, 45, 0}, 7, 1, 2},
        {{2024, 2, 29, 23, 59, 59}, 2, 29, 4},
        {{2024, 2, 30, 0, 0, 0}, 2, 30, 5}, // the box's day past the month's end: the weekday of 1 March
        {{9999, 12, 31, 0, 0, 0}, 12, 31, 5},
    };
    for (const Case& c : cases) {
        const SYSTEMTIME t = ToSystemTime(c.date);
        EXPECT_EQ(t.wYear, c.date.year);
        EXPECT_EQ(t.wMonth, c.month);
        EXPECT_EQ(t.wDay, c.day);
        EXPECT_EQ(t.wDayOfWeek, c.weekday) << c.date.year << "-" << c.date.month << "-" << c.date.day;
        EXPECT_EQ(t.wHour, c.date.hour);
        EXPECT_EQ(t.wMinute, c.date.minute);
        EXPECT_EQ(t.wSecond, c.date.second);
    }
}

} // namespace
