// A user who records live view with the main window's record button: the button answers at once even when
// the box sends no picture to begin the file with (the user is told when the file cannot begin), and a
// recording that the restart of live view under it cuts short is finished, told of, and live view comes
// back.
#include "UserFixture.h"

#include "app/Language.h"
#include "platform/com/Com.h"
#include "platform/dshow/AudioRenderer.h"
#include "platform/dshow/Uuids.h"
#include "tests/support/Ffprobe.h"

namespace {

class VeloqRecording : public VeloqUserTest {
protected:
    // Whether the record button shows a recording.
    static bool RecordOn() {
        return onscreen::OnUi([] {
                   auto* main = static_cast<KQ_UI_VeloqDlg*>(Main());
                   return main && main->RecordSwitch().IsOn();
               })
            .value_or(false);
    }
};

HRESULT failingCreator(IUnknown*, REFIID, void** out) {
    *out = nullptr;
    return E_FAIL;
}

TEST_F(VeloqRecording, AStartWithoutPicturesLeavesTheWindowAnsweringAndTellsTheUser) {
    box.ScriptStream({testbox::StreamScript{}}); // the box sends nothing on its stream
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(onscreen::Eventually([&] { return Enabled(Main, IDC_BTN_RECORD); }, kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_RECORD));
        EXPECT_TRUE(onscreen::OnUi([] { return true; }, 1000).has_value())
            << "the window answers while the recording waits for its first pictures";
        EXPECT_TRUE(RecordOn()) << "the button shows the recording";
        // The first pictures are waited for 10 s; then the user is told.
        ASSERT_TRUE(onscreen::Eventually([] { return ErrorDialog() != nullptr; }, kShowTime));
        EXPECT_EQ(ErrorSummary(), LoadLanguageString(L"KQ_S_AV_ERR_AV_INIT_RECORD_FAILED"));
        ASSERT_TRUE(ClickOn(ErrorDialog, IDOK));
        EXPECT_TRUE(onscreen::Eventually([] { return !RecordOn(); })) << "the recording is off again";
        EXPECT_TRUE(Enabled(Main, IDC_BTN_RECORD)) << "and can be started again";
    });
}

TEST_F(VeloqRecording, ARestartThatFailsUnderARecordingFinishesItAndLiveViewComesBack) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_RECORD));
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                const auto files = Recordings();
                return files.size() == 1 && std::filesystem::file_size(files[0]) > 20000;
            },
            kShowTime))
            << "the recording is being written";

        // The box restarts its stream (its source was switched at the box), and live view cannot be set up
        // again on it: the sound renderer cannot be had.
        platform::RegisterBuiltinClass(CLSID_DSoundRender, &failingCreator);
        box.RestartStream();
        const bool told = onscreen::Eventually([] { return ErrorDialog() != nullptr; }, kShowTime);
        platform::RegisterBuiltinClass(CLSID_DSoundRender,
                                       &platform::CreateCUnknown<platform::dshow::AudioRenderer>);
        ASSERT_TRUE(told) << "the user is told";
        EXPECT_FALSE(RecordOn()) << "the recording is over";

        // The file is whole while the program goes on: every picture and every sound frame decodes.
        const auto files = Recordings();
        ASSERT_EQ(files.size(), 1u);
        const Probe probe = runFfprobe(files[0].string());
        EXPECT_EQ(probe.status, 0) << probe.output;
        EXPECT_EQ(probe.output.find("rror"), std::string::npos) << probe.output;
        EXPECT_EQ(probe.output.rfind("h264,", 0), 0u) << probe.output;
        EXPECT_NE(probe.output.find("\naac,"), std::string::npos) << probe.output;
        EXPECT_EQ(probe.output.find("h264,0\n"), std::string::npos) << probe.output;

        ASSERT_TRUE(ClickOn(ErrorDialog, IDOK));
        EXPECT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "live view comes back";
        EXPECT_TRUE(Enabled(Main, IDC_BTN_RECORD));
    });
}

} // namespace
