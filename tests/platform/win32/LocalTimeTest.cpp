/*
 * Checks that platform::ToLocalTime and platform::FromLocalTime convert between seconds since 1970
 * and a std::tm in the process's zone. Each test runs with TZ pinned by the fixture and restored
 * afterwards.
 */
#include "platform/win32/LocalTime.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The test's own zone: the central European rules written out, so that no time-zone database is needed.
class LocalTimeTest : public ::testing::Test {
protected:
    // Keeps any TZ already set so that TearDown can put it back. tzset makes the C library take up
    // the new TZ before any conversion runs.
    void SetUp() override {
        if (const char* tz = std::getenv("TZ"))
            saved_ = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    // When there was no saved value, TZ is removed rather than set empty, so later tests see the
    // environment as it was.
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(LocalTimeTest, MomentsReadOnTheZonesCalendarAndBack) {
    // Worked case: 1616893200 is 01:00 UTC on 2021-03-28, the instant summer time begins, so local
    // time is UTC+2, 03:00. The last case is 23:00 UTC on January 31, which is already February
    // locally. Weekdays count from Sunday as 0.
    struct Case {
        std::int64_t seconds;
        int year, month, day, hour, weekday, summer;
    } cases[] = {
        {0, 1970, 1, 1, 1, 4, 0},           {1609502400, 2021, 1, 1, 13, 5, 0}, // 12:00 UTC in winter
        {1625140800, 2021, 7, 1, 14, 4, 1},                                     // 12:00 UTC in summer
        {1616893200, 2021, 3, 28, 3, 0, 1}, // 01:00 UTC, when the clocks go forward
        {1612134000, 2021, 2, 1, 0, 1, 0},  // the local day is the next one
    };
    for (const Case& c : cases) {
        const std::optional<std::tm> t = platform::ToLocalTime(c.seconds);
        ASSERT_TRUE(t) << c.seconds;
        EXPECT_EQ(t->tm_year + 1900, c.year) << c.seconds;
        EXPECT_EQ(t->tm_mon + 1, c.month) << c.seconds;
        EXPECT_EQ(t->tm_mday, c.day) << c.seconds;
        EXPECT_EQ(t->tm_hour, c.hour) << c.seconds;
        EXPECT_EQ(t->tm_min, 0) << c.seconds;
        EXPECT_EQ(t->tm_wday, c.weekday) << c.seconds;
        EXPECT_EQ(t->tm_isdst, c.summer) << c.seconds;
        // The conversion back must give the same second both with tm_isdst as it was read and with
        // -1.
        EXPECT_EQ(platform::FromLocalTime(*t), c.seconds);
        std::tm undecided = *t;
        undecided.tm_isdst = -1; // the zone's rules decide
        EXPECT_EQ(platform::FromLocalTime(undecided), c.seconds);
    }
}

TEST_F(LocalTimeTest, FieldsOutOfRangeCarryOverAndAMomentOffTheCalendarIsRefused) {
    std::tm t{};
    t.tm_year = 2021 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 60; // 2021-02-01 00:00 local
    t.tm_isdst = -1;
    // Minute 60 carries into the hour, hour 24 into the day and January 32 into February 1; 00:00
    // CET on February 1 is 23:00 UTC the day before.
    EXPECT_EQ(platform::FromLocalTime(t), 1612134000);
    // Seconds this far out give a year too large for tm_year's int, so no time is returned.
    EXPECT_FALSE(platform::ToLocalTime(INT64_MAX));
    EXPECT_FALSE(platform::ToLocalTime(INT64_MIN));
}

} // namespace
