/*
 * Tests KQ_ScheduleTable's file form: a 1260-byte week bitmap, then a counted list of 34-byte
 * entries, then a counted list of week ranges. It checks how Load keeps only whole records from a
 * damaged file and how Save replaces the file. The other tests drive the in-memory calls:
 * TryReserve checks a new entry against stored ranges and once entries and adds its ranges,
 * AddEntry appends it, RemoveEntry drops it with its ranges, and FindDue copies the entry due now
 * into g_currentScheduledEntry. Each test builds its own table.
 */
#include "records/ScheduleTable.h"

#include "tests/support/fakes/FileSizeLimit.h"
#include "tests/support/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

namespace {

// Seconds since 1970 of a local date and time (2024-06-01 is a Saturday).
std::int64_t local(int year, int month, int day, int hour, int minute, int second = 0) {
    // mktime reads the fields as local time; tm_isdst -1 lets it pick summer or winter time, so a
    // 10:00 asked for is 10:00 on the wall either way.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

SCHEDULE_ENTRY entry(std::int32_t id, std::uint16_t mode, std::int64_t start, std::int32_t minutes,
                     std::uint32_t days = 0) {
    SCHEDULE_ENTRY e;
    e.id = id;
    e.mode = mode;
    e.start = start;
    e.lengthMinutes = minutes;
    e.dayMask = days;
    return e;
}

// Each day takes a four-bit step, day d at bit 4 * d counted from Sunday: Monday at bit 4,
// Wednesday at bit 12, Saturday at bit 24.
constexpr std::uint32_t kSunday = 0x1, kMonday = 0x10, kWednesday = 0x1000, kSaturday = 0x1000000;

// Reads the fixture whole, byte for byte, as the expected file image.
std::string fixture() {
    std::ifstream in(VELOQ_FIXTURES_DIR "/schedule/once_and_weekly.schedule", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ScheduleFileTest : public ::testing::Test {
protected:
    // Load and Save use Setup/schedule in the test folder, so the folder is made before each test.
    void SetUp() override { std::filesystem::create_directory(temp / "Setup"); }
    TempFolder temp;
};

TEST_F(ScheduleFileTest, AnEmptyTableIsTheBitmapAndTwoZeroCounts) {
    KQ_ScheduleTable table;
    ASSERT_EQ(table.Save(), 1);
    // 1268 is the 1260-byte week bitmap plus a four-byte entry count and a four-byte range count,
    // all zero.
    EXPECT_EQ(temp.read("Setup/schedule"), std::string(1268, '\0'));
}

TEST_F(ScheduleFileTest, TheFileWrittenByHandLoadsAndSavesByteForByte) {
    temp.write("Setup/schedule", fixture());
    KQ_ScheduleTable table;
    ASSERT_EQ(table.Load(), 1);
    // Bytes at both ends of the bitmap show that all 1260 bytes were read.
    EXPECT_EQ(table.weekBitmap[0], 0x81);
    EXPECT_EQ(table.weekBitmap[1259], 0x5A);
    // The once entry has one 90-minute range, 8820 to 8910. The weekly mask 0x10010 sets bit 4
    // (Monday) and bit 16 (Thursday), which gives ranges at 1440 + 60 = 1500 and 4 * 1440 + 60 =
    // 5820, each 30 minutes long.
    SCHEDULE_ENTRY once = entry(1717232400, 0, 1717232400, 90);
    once.channel = 12;
    once.afterAction = 1;
    SCHEDULE_ENTRY weekly = entry(-5, 1, 1717236000, 30, 0x10010);
    weekly.source = 2;
    weekly.afterAction = 2;
    EXPECT_EQ(table.entries, (std::vector<SCHEDULE_ENTRY>{once, weekly}));
    EXPECT_EQ(table.ranges,
              (std::vector<ScheduleWeekRange>{{1717232400, 8820, 8910}, {-5, 1500, 1530}, {-5, 5820, 5850}}));

    // A longer old file leaves no tail behind the new end.
    temp.write("Setup/schedule", fixture() + std::string(500, '\x77'));
    // The old file is 500 bytes longer; the expected bytes show that Save leaves no tail of it.
    ASSERT_EQ(table.Save(), 1);
    EXPECT_EQ(temp.read("Setup/schedule"), fixture());
}

TEST_F(ScheduleFileTest, ShortDamagedAndOversizedFilesFailWithOnlyWholeRecords) {
    const std::string whole = fixture();
    // Copies the fixture with a four-byte little-endian count written at `at`.
    const auto withCount = [&whole](std::size_t at, std::uint32_t count) {
        std::string bytes = whole;
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(count >> (8 * i));
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t entries, ranges;
    };
    // The entry count is at 1260, entries start at 1264 and take 34 bytes each, and the range
    // count is at 1264 + 68. Expected counts are the whole records read before the failure. A
    // count of 0xFFFFFFFF reads the range count and ranges as a third entry, then fails. A count
    // of 0x7FFFFFFF reads the three real ranges, then runs out.
    const Case cases[] = {
        {"cut in the bitmap", whole.substr(0, 700), 0, 0},
        {"cut in the second entry", whole.substr(0, 1264 + 34 + 20), 1, 0},
        {"cut in the third range", whole.substr(0, whole.size() - 1), 2, 2},
        {"entry count past the file", withCount(1260, 0xFFFFFFFF), 3, 0},
        {"range count past the file", withCount(1264 + 68, 0x7FFFFFFF), 2, 3},
    };
    for (const Case& c : cases) {
        temp.write("Setup/schedule", c.bytes);
        KQ_ScheduleTable table;
        // Stale entries show that Load clears the table: every case expects only the file's
        // records, even the cut in the bitmap.
        table.entries.resize(9);
        EXPECT_EQ(table.Load(), 0) << c.name;
        EXPECT_EQ(table.entries.size(), c.entries) << c.name;
        EXPECT_EQ(table.ranges.size(), c.ranges) << c.name;
        if (c.entries > 0) {
            // The kept first entry must be the file's once entry, not a stale blank one.
            EXPECT_EQ(table.entries[0].id, 1717232400) << c.name;
        }
    }
    // With no file, Load fails and leaves the table as it was, unlike a damaged file.
    std::filesystem::remove(temp / "Setup/schedule");
    KQ_ScheduleTable untouched;
    untouched.entries.resize(2);
    EXPECT_EQ(untouched.Load(), 0);
    EXPECT_EQ(untouched.entries.size(), 2u);
}

TEST_F(ScheduleFileTest, ASaveOnAFullDiskKeepsTheLastGoodFile) {
    temp.write("Setup/schedule", fixture());
    {
        // Writes past 1000 bytes fail while `full` lives, and the table's file is 1268 bytes, so
        // Save must fail.
        FileSizeLimit full(1000);
        KQ_ScheduleTable table;
        EXPECT_EQ(table.Save(), 0);
    }
    // The old file is intact and alone in Setup, so the failed save left no other file behind.
    EXPECT_EQ(temp.read("Setup/schedule"), fixture());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp / "Setup"), {}), 1); // no temporary left
}

TEST(ScheduleTableTest, EntriesAreAddressedByPositionAndRemovedWithTheirRanges) {
    KQ_ScheduleTable table;
    const SCHEDULE_ENTRY weekly = entry(7, 1, local(2024, 6, 3, 10, 0), 60, kMonday | kWednesday);
    const SCHEDULE_ENTRY once = entry(8, 0, local(2024, 6, 4, 10, 0), 60);
    ASSERT_EQ(table.TryReserve(weekly), 1);
    // AddEntry returns the new entry's position, which EntryAt takes; positions outside 0 to size
    // - 1 give null.
    EXPECT_EQ(table.AddEntry(weekly), 0);
    ASSERT_EQ(table.TryReserve(once), 1);
    EXPECT_EQ(table.AddEntry(once), 1);
    // The weekly entry holds one range for each marked day, Monday and Wednesday, and the once
    // entry holds one.
    EXPECT_EQ(table.ranges.size(), 3u);
    ASSERT_NE(table.EntryAt(1), nullptr);
    EXPECT_EQ(table.EntryAt(1)->id, 8);
    EXPECT_EQ(table.EntryAt(2), nullptr);
    EXPECT_EQ(table.EntryAt(-1), nullptr);

    // RemoveEntry takes an id, not a position, and removes that id's ranges with it.
    table.RemoveEntry(7);
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].id, 8);
    ASSERT_EQ(table.ranges.size(), 1u);
    EXPECT_EQ(table.ranges[0].owner, 8);
    // RemoveRanges gives 1 while entry 8 still owns a range and 0 once none is left.
    EXPECT_EQ(table.RemoveRanges(8), 1); // it held the last range
    EXPECT_EQ(table.RemoveRanges(8), 0);
    table.weekBitmap[3] = 1;
    // ClearAll empties the entries and zeroes the bitmap.
    table.ClearAll();
    EXPECT_TRUE(table.entries.empty());
    EXPECT_EQ(table.weekBitmap[3], 0);
}

TEST(ScheduleTableTest, NewIdsAreUniqueSoDeletingOneOfTwoEqualStartsKeepsTheOther) {
    KQ_ScheduleTable table;
    const std::int64_t start = local(2024, 6, 3, 20, 0);
    for (std::uint32_t day : {kMonday, kWednesday}) {
        // NewEntryId gives the start time as a 32-bit id first, and a different id when that one
        // is taken, so two entries with one start stay apart.
        SCHEDULE_ENTRY e = entry(table.NewEntryId(start), 1, start, 30, day);
        ASSERT_EQ(table.TryReserve(e), 1);
        table.AddEntry(e);
    }
    ASSERT_EQ(table.entries.size(), 2u);
    EXPECT_EQ(table.entries[0].id, static_cast<std::int32_t>(start));
    EXPECT_NE(table.entries[1].id, table.entries[0].id);
    table.RemoveEntry(table.entries[0].id);
    ASSERT_EQ(table.entries.size(), 1u);
    EXPECT_EQ(table.entries[0].dayMask, kWednesday);
    ASSERT_EQ(table.ranges.size(), 1u);
    // Ranges count minutes from Sunday 00:00, so Wednesday 20:00 is 3 * 1440 + 20 * 60 = 5520: the
    // kept range is the Wednesday entry's.
    EXPECT_EQ(table.ranges[0].startMinute, 3 * 1440 + 20 * 60);
}

struct ReserveCase {
    const char* name;
    std::vector<SCHEDULE_ENTRY> stored; // reserved in order
    SCHEDULE_ENTRY added;
    int result;
};

TEST(ScheduleTableTest, TryReserveRefusesEveryRecordingThatSharesAMinute) {
    // Saturday 23:30 is minute 6 * 1440 + 1410 = 10050. An hour runs to 10110, past the week's
    // 10080, and wraps to Sunday 00:30, which covers Sunday 00:10 at minute 10; twenty minutes end
    // at 10070 and miss it. End minutes count as taken, so 10:00 to 11:00 and a start at 11:00
    // collide.
    const std::int64_t saturday2330 = local(2024, 6, 1, 23, 30);
    const std::int64_t sunday0010 = local(2024, 6, 2, 0, 10);
    const std::int64_t monday10 = local(2024, 6, 3, 10, 0);
    const ReserveCase cases[] = {
        {"stored Saturday 23:30 for an hour blocks Sunday 00:10",
         {entry(1, 1, saturday2330, 60, kSaturday)},
         entry(2, 1, sunday0010, 30, kSunday),
         0},
        {"stored Sunday 00:10 blocks Saturday 23:30 for an hour",
         {entry(1, 1, sunday0010, 30, kSunday)},
         entry(2, 1, saturday2330, 60, kSaturday),
         0},
        {"Saturday 23:30 for 20 minutes leaves Sunday 00:10",
         {entry(1, 1, sunday0010, 30, kSunday)},
         entry(2, 1, saturday2330, 20, kSaturday),
         1},
        {"a start at another's end minute",
         {entry(1, 1, monday10, 60, kMonday)},
         entry(2, 1, monday10 + 3600, 30, kMonday),
         0},
        {"a start a minute after another's end",
         {entry(1, 1, monday10, 60, kMonday)},
         entry(2, 1, monday10 + 3660, 30, kMonday),
         1},
        {"a weekly range enclosing a stored one",
         {entry(1, 1, monday10 + 600, 20, kMonday)},
         entry(2, 1, monday10, 60, kMonday),
         0},
        {"a once range enclosing a stored weekly one",
         {entry(1, 1, monday10 + 600, 20, kMonday)},
         entry(2, 0, monday10, 60),
         0},
        {"two once entries a week apart",
         {entry(1, 0, monday10, 30)},
         entry(2, 0, monday10 + 7 * 86400, 30),
         0},
        {"two once entries a day apart", {entry(1, 0, monday10, 30)}, entry(2, 0, monday10 + 86400, 30), 1},
        {"another mode is returned and reserves nothing", {}, entry(2, 3, monday10, 30), 3},
    };
    for (const ReserveCase& c : cases) {
        KQ_ScheduleTable table;
        for (const SCHEDULE_ENTRY& e : c.stored) {
            ASSERT_EQ(table.TryReserve(e), 1) << c.name;
            table.AddEntry(e);
        }
        const std::size_t before = table.ranges.size();
        EXPECT_EQ(table.TryReserve(c.added), c.result) << c.name;
        // Only an accepted entry grows the range list here, because each refused one is refused on
        // its only marked day.
        EXPECT_EQ(table.ranges.size() > before, c.result == 1) << c.name;
    }
}

TEST(ScheduleTableTest, OnceEntriesOverlapInTimeEvenWhereTheWeekIsFree) {
    // Two once entries whose week ranges are gone (their owner abandoned them): the absolute test alone.
    KQ_ScheduleTable table;
    const std::int64_t monday10 = local(2024, 6, 3, 10, 0);
    // AddEntry without TryReserve stores the entry but no ranges, so only the absolute-time check
    // can refuse: 10:10 to 10:30 blocks 10:00 to 11:00 and a start at 10:30, but not 10:31.
    table.AddEntry(entry(1, 0, monday10 + 600, 20));
    EXPECT_EQ(table.TryReserve(entry(2, 0, monday10, 60)), 0);        // encloses it
    EXPECT_EQ(table.TryReserve(entry(3, 0, monday10 + 1800, 60)), 0); // starts at its end
    EXPECT_EQ(table.TryReserve(entry(4, 0, monday10 + 1860, 60)), 1);
}

TEST(ScheduleTableTest, AWeeklyEntryStopsAtItsFirstBusyDayAndLeavesTheDaysBefore) {
    KQ_ScheduleTable table;
    const std::int64_t monday10 = local(2024, 6, 3, 10, 0);
    // Ranges take the start's time of day, minute 600, on each marked day, whatever day the start
    // falls on. For entry 2, Sunday and Monday are added, Wednesday is busy, and Saturday is not
    // added; the two ranges stay after the refusal.
    ASSERT_EQ(table.TryReserve(entry(1, 1, monday10, 30, kWednesday)), 1);
    EXPECT_EQ(table.TryReserve(entry(2, 1, monday10, 30, kSunday | kMonday | kWednesday | kSaturday)), 0);
    ASSERT_EQ(table.ranges.size(), 3u);
    EXPECT_EQ(table.ranges[1], (ScheduleWeekRange{2, 600, 630}));
    EXPECT_EQ(table.ranges[2], (ScheduleWeekRange{2, 1440 + 600, 1440 + 630}));
}

TEST(ScheduleTableTest, FindDueWindowsAndTheCurrentRecord) {
    // A once entry is due within 15 s of its start either way. A weekly entry from any earlier
    // week is due on a marked day within 19 s of its time of day. A mode other than 0 or 1 is not
    // due.
    const std::int64_t now = local(2024, 6, 3, 21, 15, 30); // a Monday
    struct Case {
        const char* name;
        SCHEDULE_ENTRY e;
        bool due;
    };
    const Case cases[] = {
        {"once 15 s ahead", entry(1, 0, now + 15, 30), true},
        {"once 15 s behind", entry(1, 0, now - 15, 30), true},
        {"once 16 s ahead", entry(1, 0, now + 16, 30), false},
        {"once 16 s behind", entry(1, 0, now - 16, 30), false},
        {"weekly today, a week before", entry(1, 1, now - 7 * 86400, 30, kMonday), true},
        {"weekly second 19 after", entry(1, 1, local(2024, 5, 6, 21, 15, 49), 30, kMonday), true},
        {"weekly second 20 after", entry(1, 1, local(2024, 5, 6, 21, 15, 50), 30, kMonday), false},
        {"weekly second 19 before", entry(1, 1, local(2024, 5, 6, 21, 15, 11), 30, kMonday), true},
        {"weekly second 20 before", entry(1, 1, local(2024, 5, 6, 21, 15, 10), 30, kMonday), false},
        {"weekly another minute", entry(1, 1, now + 60, 30, kMonday), false},
        {"weekly another day", entry(1, 1, now, 30, kWednesday | kSunday), false},
        {"another mode", entry(1, 2, now, 30, kMonday), false},
    };
    for (const Case& c : cases) {
        KQ_ScheduleTable table;
        table.AddEntry(c.e);
        // The global outlives each table; resetting it keeps a previous case's match from passing
        // this one.
        g_currentScheduledEntry = SCHEDULE_ENTRY{};
        EXPECT_EQ(table.FindDue(now), c.due ? 1 : 0) << c.name;
        EXPECT_EQ(g_currentScheduledEntry == c.e, c.due) << c.name;
    }
    KQ_ScheduleTable table;
    SCHEDULE_ENTRY first = entry(1, 0, now, 30), second = entry(2, 1, now, 45, kMonday);
    first.source = 2;
    first.channel = 9;
    first.afterAction = 1;
    // Entry 3 is an hour off and not due; of the two due entries, FindDue takes the first added,
    // with all its fields.
    table.AddEntry(entry(3, 0, now + 3600, 30));
    table.AddEntry(first);
    table.AddEntry(second);
    ASSERT_EQ(table.FindDue(now), 1);
    EXPECT_EQ(g_currentScheduledEntry, first); // the first due one in list order
}

} // namespace
