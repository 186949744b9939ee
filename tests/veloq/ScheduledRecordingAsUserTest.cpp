// A PC recording scheduled for one minute, as the user left it in the schedule before starting the
// program: the program starts it when the poll finds it due (up to 15 s early or late) and ends it at its
// own end time, within a second, whenever it began; the file is as long as the recording ran.
#include "UserFixture.h"

#include "records/ScheduleTable.h"
#include "tests/support/Ffprobe.h"

#include <chrono>
#include <ctime>

namespace {

using VeloqScheduledRecording = VeloqUserTest;
using Clock = std::chrono::system_clock;

TEST_F(VeloqScheduledRecording, ARecordingEndsWithinASecondOfItsEndTime) {
    // Due after the login; the poll of every 15 s starts it somewhere in its window.
    const std::time_t start = std::time(nullptr) + 25;
    {
        KQ_ScheduleTable schedule;
        SCHEDULE_ENTRY entry;
        entry.start = start;
        entry.id = schedule.NewEntryId(start);
        entry.mode = 0;
        entry.lengthMinutes = 1;
        entry.source = 1; // CV, the source live view starts on
        ASSERT_EQ(schedule.TryReserve(entry), 1);
        schedule.AddEntry(entry);
        ASSERT_EQ(schedule.Save(), 1);
    }
    const Clock::time_point end = Clock::from_time_t(start + 60);
    Clock::time_point began, ended;
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        const auto recording = [] {
            return onscreen::OnUi([] { return static_cast<KQ_UI_VeloqDlg*>(Main())->RecordSwitch().IsOn(); })
                .value_or(false);
        };
        ASSERT_TRUE(onscreen::Eventually(recording, std::chrono::seconds(60))) << "the recording starts";
        began = Clock::now();
        ASSERT_TRUE(onscreen::Eventually([&] { return !recording(); }, std::chrono::seconds(100)));
        ended = Clock::now();
    });
    const auto late = std::chrono::duration<double>(ended - end).count();
    EXPECT_LT(std::abs(late), 1.0) << "ended " << late << " s after its end time";

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "record"))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const double length = runFfprobeDuration(files[0].string());
    const double ran = std::chrono::duration<double>(end - began).count();
    // The file begins with the group of pictures before the start: up to about two seconds more.
    EXPECT_GT(length, ran - 1.0);
    EXPECT_LT(length, ran + 2.5) << "the recording ran " << ran << " s";
}

} // namespace
