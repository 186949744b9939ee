// Recording from the main window's record button as a user presses it: a quick second press, as quick as
// a double click, stops what the first started.
#include "UserFixture.h"

#include "app/UiState.h"

#include <QApplication>

#include <thread>

namespace {

using VeloqRecord = VeloqUserTest;

TEST_F(VeloqRecord, AQuickSecondPressOfRecordStopsTheRecording) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        const int doubleClickMs =
            onscreen::OnUi([] { return QApplication::doubleClickInterval(); }).value_or(0);
        ASSERT_GT(doubleClickMs, 0);
        const QRect record = Place(Main, IDC_BTN_RECORD);
        ASSERT_FALSE(record.isEmpty());
        const auto files = [&] {
            int n = 0;
            if (std::filesystem::exists(folder / "record"))
                for (const auto& entry : std::filesystem::directory_iterator(folder / "record"))
                    n += entry.path().extension() == ".mp4";
            return n;
        };
        // Start, then stop well within the double-click time (the recording takes its first pictures from
        // what the box sent before the press, so even so short a one has a file).
        user->SetPace({});
        user->Click(record.center());
        std::this_thread::sleep_for(std::chrono::milliseconds(doubleClickMs / 4));
        user->Click(record.center());
        user->SetPace(onscreen::Settle);
        onscreen::Settle();
        EXPECT_TRUE(onscreen::Eventually([&] { return files() == 1; }, kShowTime)) << "the recording's file";
        EXPECT_TRUE(onscreen::Eventually(
            [] {
                return onscreen::OnUi([] {
                           const int state = VeloqApp()->m_uiState;
                           return IsLiveState(state) && !IsRecordingState(state) &&
                                  !static_cast<KQ_UI_VeloqDlg*>(Main())->RecordSwitch().IsOn();
                       })
                    .value_or(false);
            },
            kShowTime))
            << "live view again";
    });
}

} // namespace
