/*
 * Tests the helpers for the box's recording tasks. Fixed-width char fields hold dates as
 * colon-separated numbers; these are normalised into a calendar date, turned into minute counts
 * for durations, sizes and clash checks, and read back as display text. A global g_boxInfo record
 * takes whole answers through BoxInfoStore and is then edited task by task, and within that test
 * each edit builds on the one before.
 */
#include "records/BoxTasks.h"

#include "platform/win32/Text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Zero-fills the field and copies at most N bytes. Text as long as the field is therefore left
// without a NUL, which the tests use to check that reads stop at the field's width.
template <std::size_t N> void put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// strnlen bounds the read at N, so an unterminated field yields exactly N characters.
template <std::size_t N> std::string text(const char (&field)[N]) {
    return std::string(field, ::strnlen(field, N));
}

// Builds a task with the given id and times, repeating on the days in the mask, or once when the
// mask is 0. Format 1 is used unless a case sets another.
BoxTaskRecord task(BYTE id, const char* start, const char* end, BYTE days = 0) {
    BoxTaskRecord t{};
    t.id = id;
    put(t.start, start);
    put(t.end, end);
    t.dayMask = days;
    t.format = 1;
    return t;
}

// One bit per weekday, from Sunday at 0x40 down to Saturday at 0x01; kEveryDay sets all seven.
constexpr BYTE kSunday = 0x40, kMonday = 0x20, kTuesday = 0x10, kSaturday = 0x01, kEveryDay = 0x7F;

TEST(BoxTimeTest, TheClampGivesEveryTextACalendarDate) {
    struct Case {
        const char* text;
        BoxTimeField field;
        const char* normalised;
    };
    // Going by these cases: a blank year, or one past the range, gives 1970-01-03 with a readable
    // time kept. 1970-01-01 also moves to 01-03, while 01-02 stays. A year before 1970 becomes
    // 1970 with month and day kept. A month or day out of range becomes 1. Out-of-range hours
    // become 0 for a start and 1 for an end. Missing fields read 0, and a sixth field is ignored.
    const Case cases[] = {
        {"", BoxTimeField::Start, "1970:01:03:00:00"},
        {"2024:6:9:7:5", BoxTimeField::Start, "2024:06:09:07:05"},
        {"1970:01:01:10:00", BoxTimeField::Start, "1970:01:03:10:00"},
        {"1970:01:02:10:00", BoxTimeField::Start, "1970:01:02:10:00"},
        {"1969:05:01:10:00", BoxTimeField::Start, "1970:05:01:10:00"},
        {"10000:13:40:10:00", BoxTimeField::Start, "1970:01:03:10:00"},
        {"2024:13:32:24:60", BoxTimeField::Start, "2024:01:01:00:00"},
        {"2024:00:00:-1:-1", BoxTimeField::Start, "2024:01:01:00:00"},
        {"2024:05:06:24:30", BoxTimeField::End, "2024:05:06:01:30"},
        {"2024:05:06:-3:30", BoxTimeField::End, "2024:05:06:01:30"},
        {"2024:05:06", BoxTimeField::Start, "2024:05:06:00:00"},
        {"2024:5:9999999999:1", BoxTimeField::Start, "2024:05:01:01:00"},
        {"2024:05:06:07:08:09", BoxTimeField::Start, "2024:05:06:07:08"},
    };
    for (const Case& c : cases) {
        char field[20];
        put(field, c.text);
        NormaliseBoxTime(field, c.field);
        EXPECT_EQ(text(field), c.normalised) << c.text;
    }
    // The twenty digits read as one out-of-range value, so only the default date at 00:00 remains,
    // written back within the 20 bytes.
    char full[20]; // twenty digits, no NUL: read within the field
    std::memset(full, '9', sizeof full);
    const BoxDateTime t = NormaliseBoxTime(full);
    EXPECT_EQ(t.year, 1970);
    EXPECT_EQ(text(full), "1970:01:03:00:00");
}

// MinutesSince1970 counts whole minutes and ignores seconds; 2000-03-01 lies 11017 days after
// 1970-01-01.
TEST(BoxTimeTest, MinuteArithmeticOnTheCalendar) {
    EXPECT_EQ(MinutesSince1970({1970, 1, 2, 0, 0, 0}), 1440);
    EXPECT_EQ(MinutesSince1970({2000, 3, 1, 0, 0, 0}), 11017 * 1440);
    EXPECT_EQ(MinutesSince1970({2000, 3, 1, 0, 0, 59}), 11017 * 1440);
    // Day 31 of February 2008, a leap year with 29 days, rolls over to March 2.
    EXPECT_EQ(MinutesSince1970({2008, 2, 31, 0, 0, 0}), MinutesSince1970({2008, 3, 2, 0, 0, 0}));
    // 3 * 1440 + 125 minutes split into 3 days, 2 hours and 5 minutes.
    const BoxTimeSpan span = MinutesToSpan(3 * 1440 + 125);
    EXPECT_EQ(span.days, 3);
    EXPECT_EQ(span.hours, 2);
    EXPECT_EQ(span.minutes, 5);
    // Adding 90 minutes to 23:30 on December 31 carries through day, month and year to 01:00.
    const BoxDateTime end = BoxDateTime{2023, 12, 31, 23, 30, 0} + MinutesToSpan(90);
    EXPECT_EQ(CompareDateTime(end, {2024, 1, 1, 1, 0, 0}), 0);
    // CompareDateTime gives -1, 0 or 1 and ignores seconds, so 01:00:59 equals 01:00, yet 01:01:00
    // is later than 01:00:59.
    EXPECT_EQ(CompareDateTime({2024, 1, 1, 1, 0, 59}, {2024, 1, 1, 1, 0, 0}), 0);
    EXPECT_EQ(CompareDateTime({2024, 1, 1, 1, 1, 0}, {2024, 1, 1, 1, 0, 59}), 1);
    EXPECT_EQ(CompareDateTime({2023, 12, 31, 23, 59, 0}, {2024, 1, 1, 0, 0, 0}), -1);
    char field[20];
    // StoreBoxTime writes the numbers without leading zeros, unlike the normalised form.
    StoreBoxTime(field, {2024, 5, 6, 7, 8, 0});
    EXPECT_EQ(text(field), "2024:5:6:7:8");
}

TEST(BoxTasksTest, SizeAndDurationTexts) {
    struct Case {
        const char* start;
        const char* end;
        BYTE format;
        const wchar_t* size;
        const wchar_t* minutes;
    };
    // Size is the minutes times a rate set by the format: 132 MB an hour for format 0, 204 for 1,
    // 894 for 3 and 900 for 4, so 45 minutes of format 3 give 670.5 MB. Any other format gives
    // Error Format while the duration is still shown. An end on the next day spans midnight: 23:30
    // to 00:15 is 45 minutes.
    const Case cases[] = {
        {"2024:5:6:7:0", "2024:5:6:8:0", 4, L"900.0 MB", L"60"},
        {"2024:5:6:7:0", "2024:5:6:8:0", 0, L"132.0 MB", L"60"},
        {"2024:5:6:7:0", "2024:5:6:7:45", 3, L"670.5 MB", L"45"},
        {"2024:5:6:7:0", "2024:5:6:8:0", 7, L"Error Format", L"60"},
        {"2024:5:6:7:0", "2024:5:6:7:0", 1, L"0.0 MB", L"0"},
        {"2024:5:6:23:30", "2024:5:7:0:15", 1, L"153.0 MB", L"45"},
        {"2024:5:6:0:30", "2024:5:6:99:30", 1, L"204.0 MB", L"60"}, // the end's bad hour is 1
    };
    for (const Case& c : cases) {
        BoxTaskRecord t = task(1, c.start, c.end);
        t.format = c.format;
        EXPECT_EQ(BoxTaskSizeText(t), c.size) << c.start << " " << c.end;
        EXPECT_EQ(BoxTaskDurationText(t), c.minutes) << c.start << " " << c.end;
    }
    BoxTaskRecord t = task(1, "2024:5:6:7:0", "2024:5:6:8:0");
    BoxTaskDurationMinutes(t);
    EXPECT_EQ(text(t.start), "2024:05:06:07:00"); // written back normalised
    EXPECT_EQ(text(t.end), "2024:05:06:08:00");
}

// Text readers must stop at each field's width. start fills all 20 bytes and fileName all 32 with
// no NUL, and the bytes after them are set to 'X', so a read past the end would show.
TEST(BoxTasksTest, FieldTextsStopAtTheirWidth) {
    BoxTaskRecord t{};
    std::memset(t.start, '7', sizeof t.start);
    std::memset(t.fileName, 'f', sizeof t.fileName);
    t.end[0] = 'X'; // the bytes after the two fields
    t.format = 'X';
    t.channel = 65535;
    EXPECT_EQ(BoxTaskStartText(t), std::wstring(20, L'7'));
    EXPECT_EQ(BoxTaskFileText(t), std::wstring(32, L'f'));
    // The channel is shown unsigned, so 65535 stays 65535.
    EXPECT_EQ(BoxTaskChannelText(t), L"65535");
    const wchar_t* const sources[] = {L"CV", L"SV", L"TV", L"Error Source", L"Error Source"};
    // Source codes 0 to 2 map to CV, SV and TV; anything else, including 3 and 255, gives Error
    // Source.
    for (BYTE source : {0, 1, 2, 3, 255}) {
        t.source = source;
        EXPECT_EQ(BoxTaskSourceText(t), sources[std::min<int>(source, 4)]);
    }

    // Disks are found by their number, not their index, and only among the first diskCount
    // entries. A name filling all 16 bytes is read without a NUL. Free space is printed signed, so
    // -1 shows as -1 MB.
    BoxInfoRecord info{};
    info.diskCount = 2;
    info.disks[0] = {3, {}, 1200};
    std::memcpy(info.disks[0].name, "Sixteen_bytes_16", 16);
    info.disks[1] = {5, {'U', 'S', 'B'}, -1};
    info.disks[2] = {9, {'N', 'o'}, 7}; // past the count
    EXPECT_EQ(BoxDiskName(3, info), L"Sixteen_bytes_16");
    EXPECT_EQ(BoxDiskFreeText(info, 3), L"1200 MB");
    EXPECT_EQ(BoxDiskName(5, info), L"USB");
    EXPECT_EQ(BoxDiskFreeText(info, 5), L"-1 MB");
    EXPECT_EQ(BoxDiskName(9, info), L"");
    EXPECT_EQ(BoxDiskFreeText(info, 9), L"");
    // A count past the eight disk slots is capped at eight, which brings the disk numbered 9 into
    // reach.
    info.diskCount = 200; // read as 8
    EXPECT_EQ(BoxDisks(info).size(), 8u);
    EXPECT_EQ(BoxDiskName(9, info), L"No");
}

// BoxInfoStore copies an answer into g_boxInfo only when it is the full record size and passes the
// record's checks, which the variant with marker 12 and no tasks fails. A refused answer leaves
// the previous copy untouched, so the task count stays 3.
TEST(BoxTasksTest, TheGlobalCopyTakesValidAnswersAndKeepsTheTasksCurrent) {
    BoxInfoRecord answer{};
    answer.marker = 13;
    answer.taskCount = 3;
    for (BYTE i = 0; i < 3; ++i)
        answer.tasks[i] = task(static_cast<BYTE>(10 + i), "2024:5:6:7:0", "2024:5:6:8:0");
    ASSERT_TRUE(BoxInfoStore(answer.data(), answer.size()));
    BoxInfoRecord invalid = answer;
    invalid.marker = 12;
    invalid.taskCount = 0;
    EXPECT_FALSE(BoxInfoStore(invalid.data(), invalid.size()));
    EXPECT_FALSE(BoxInfoStore(answer.data(), answer.size() - 1));
    EXPECT_EQ(g_boxInfo.taskCount, 3);

    // Removing by id closes the gap and keeps the remaining tasks in order; an unknown id changes
    // nothing.
    BoxTaskRemove(11);
    ASSERT_EQ(BoxTasks(g_boxInfo).size(), 2u);
    EXPECT_EQ(g_boxInfo.tasks[0].id, 10);
    EXPECT_EQ(g_boxInfo.tasks[1].id, 12);
    BoxTaskRemove(99); // not there
    EXPECT_EQ(g_boxInfo.taskCount, 2);

    BoxTaskRecord changed = task(12, "2024:5:6:9:0", "2024:5:6:10:0");
    // Updating replaces the task with the same id in place and fails when no task has that id.
    EXPECT_TRUE(BoxInfoUpdateTask(changed));
    EXPECT_EQ(text(g_boxInfo.tasks[1].start), "2024:5:6:9:0");
    changed.id = 13;
    EXPECT_FALSE(BoxInfoUpdateTask(changed));
    // The record holds ten tasks: two remain, eight more fit, and the next append fails.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(BoxInfoAppendTask(changed));
    EXPECT_FALSE(BoxInfoAppendTask(changed)); // an eleventh
    EXPECT_EQ(g_boxInfo.taskCount, 10);
    // Removal still works with an out-of-range count: it is read as ten, and removing one leaves
    // nine.
    g_boxInfo.taskCount = 250; // a count past the record is read as ten
    BoxTaskRemove(10);
    EXPECT_EQ(g_boxInfo.taskCount, 9);
}

// StoreBoxTaskFileName converts to the legacy code page and accepts at most 31 bytes, so the
// 32-byte field keeps room for a NUL. A refusal leaves the field as it was.
TEST(BoxTasksTest, TheFileNameMustFitItsFieldInTheLegacyCodePage) {
    BoxTaskRecord t{};
    EXPECT_TRUE(StoreBoxTaskFileName(t, std::wstring(31, L'a')));
    EXPECT_EQ(text(t.fileName), std::string(31, 'a'));
    EXPECT_FALSE(StoreBoxTaskFileName(t, std::wstring(32, L'b')));
    EXPECT_EQ(text(t.fileName), std::string(31, 'a'));
    const std::string previous = platform::LegacyCodePage();
    // CP936 stores each of these characters in two bytes, so 15 of them fit in 30 bytes. The
    // previous page is restored at the end for later tests.
    ASSERT_TRUE(platform::SetLegacyCodePage("CP936"));
    EXPECT_FALSE(StoreBoxTaskFileName(t, std::wstring(16, L'\u5f55'))); // 16 characters, 32 bytes
    EXPECT_TRUE(StoreBoxTaskFileName(t, std::wstring(15, L'\u5f55')));
    EXPECT_EQ(BoxTaskFileText(t), std::wstring(15, L'\u5f55'));
    platform::SetLegacyCodePage(previous);
}

// Two tasks clash when any minute belongs to both, with the end minute counted. A task starting at
// 11:00 therefore clashes with one ending at 11:00, but not with one starting at 11:01. A
// repeating task is treated as occurring at its hours on every day in its mask, both before and
// after its start date. A span over midnight carries into the next day, as in the Saturday case
// that reaches into Sunday. A stored task with the added task's id is ignored.
TEST(BoxTasksTest, BoxTaskFitsRefusesEveryPairThatSharesAMinute) {
    // 2024-05-06 is a Monday.
    struct Case {
        const char* name;
        BoxTaskRecord stored;
        BoxTaskRecord added;
        int fits;
    };
    const Case cases[] = {
        {"once inside once", task(1, "2024:5:6:10:10", "2024:5:6:10:30"),
         task(255, "2024:5:6:10:0", "2024:5:6:11:0"), 0},
        {"once enclosed by once", task(1, "2024:5:6:10:0", "2024:5:6:11:0"),
         task(255, "2024:5:6:10:10", "2024:5:6:10:30"), 0},
        {"once at the other's end", task(1, "2024:5:6:10:0", "2024:5:6:11:0"),
         task(255, "2024:5:6:11:0", "2024:5:6:12:0"), 0},
        {"once after the other", task(1, "2024:5:6:10:0", "2024:5:6:11:0"),
         task(255, "2024:5:6:11:1", "2024:5:6:12:0"), 1},
        {"daily against once days later", task(1, "2024:5:6:10:0", "2024:5:6:11:0", kEveryDay),
         task(255, "2024:5:20:10:30", "2024:5:20:10:40"), 0},
        {"daily against once days before", task(1, "2024:5:6:10:0", "2024:5:6:11:0", kEveryDay),
         task(255, "2024:4:1:9:0", "2024:4:1:12:0"), 0},
        {"daily against once at another hour", task(1, "2024:5:6:10:0", "2024:5:6:11:0", kEveryDay),
         task(255, "2024:5:20:12:0", "2024:5:20:13:0"), 1},
        {"Mondays against a once Monday", task(1, "2024:5:6:10:0", "2024:5:6:11:0", kMonday),
         task(255, "2024:6:3:9:0", "2024:6:3:12:0"), 0},
        {"Mondays against a once Tuesday", task(1, "2024:5:6:10:0", "2024:5:6:11:0", kMonday),
         task(255, "2024:6:4:10:0", "2024:6:4:11:0"), 1},
        {"Sundays and Tuesdays from a Monday", task(1, "2024:5:6:10:0", "2024:5:6:11:0", kSunday | kTuesday),
         task(255, "2024:6:9:10:30", "2024:6:9:10:40"), 0},
        {"Saturday night into a once Sunday", task(1, "2024:5:11:23:30", "2024:5:12:0:30", kSaturday),
         task(255, "2024:6:9:0:10", "2024:6:9:0:20"), 0},
        {"daily against Tuesdays", task(1, "2024:5:6:10:0", "2024:5:6:11:0", kEveryDay),
         task(255, "2024:5:7:10:50", "2024:5:7:11:30", kTuesday), 0},
        {"Mondays against Tuesdays", task(1, "2024:5:6:10:0", "2024:5:6:11:0", kMonday),
         task(255, "2024:5:7:10:0", "2024:5:7:11:0", kTuesday), 1},
        {"Mondays against weekly enclosed", task(1, "2024:5:6:10:0", "2024:5:6:11:0", kMonday),
         task(255, "2024:9:2:10:10", "2024:9:2:10:20", kMonday), 0},
        {"the same id is the task itself", task(7, "2024:5:6:10:0", "2024:5:6:11:0"),
         task(7, "2024:5:6:10:30", "2024:5:6:11:30"), 1},
    };
    for (const Case& c : cases) {
        // The first stored task lies in 2030 and meets none of the added tasks, so any clash found
        // comes from the case's own task.
        BoxInfoRecord info{};
        info.marker = 13;
        info.taskCount = 2;
        info.tasks[0] = task(40, "2030:1:1:1:0", "2030:1:1:2:0");
        info.tasks[1] = c.stored;
        EXPECT_EQ(BoxTaskFits(info, c.added), c.fits) << c.name;
        info.taskCount = 1; // the stored task no longer counts
        EXPECT_EQ(BoxTaskFits(info, c.added), 1) << c.name;
    }
}

} // namespace
