// A user who records live view with the main window's record button: the button answers at once even when
// the box sends no picture to begin the file with (the user is told when the file cannot begin); a
// recording that the restart of live view under it cuts short is finished, told of, and live view comes
// back; a quick second press stops the recording; a recording begun just after a change of channel holds
// only the new channel, measured by the numbers the box's pictures show; and one begun just after a file
// was played begins as field pairs when the box marked them so before the file.
#include "UserFixture.h"

#include "app/Language.h"
#include "app/Panes.h"
#include "app/UiState.h"
#include "boxlink/BoxControlFrame.h"
#include "tests/support/Ffprobe.h"
#include "tests/support/recordsync/MarkedRecording.h"
#include "tests/support/recordsync/MarkedStream.h"

#include <QApplication>

#include <fstream>
#include <thread>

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
        ASSERT_TRUE(onscreen::Eventually(ErrorShown, kShowTime));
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
        bool told = false;
        {
            const SoundRendererRefused refused;
            box.RestartStream();
            told = onscreen::Eventually(ErrorShown, kShowTime);
        }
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

// A quick second press, as quick as a double click, stops what the first started.
TEST_F(VeloqRecording, AQuickSecondPressOfRecordStopsTheRecording) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        // A desktop's double-click time long enough for a slower build (a sanitizer's takes a second to begin
        // a recording): the second press still comes as a double click.
        const int usersDoubleClickMs =
            onscreen::OnUi([] { return QApplication::doubleClickInterval(); }).value_or(0);
        ASSERT_GT(usersDoubleClickMs, 0);
        constexpr int kDoubleClickMs = 5000;
        ASSERT_TRUE(onscreen::RunOnUi([] { QApplication::setDoubleClickInterval(kDoubleClickMs); }));
        struct Restored {
            int ms;
            ~Restored() {
                onscreen::RunOnUi([this] { QApplication::setDoubleClickInterval(ms); });
            }
        } restored{usersDoubleClickMs};
        const QRect record = Place(Main, IDC_BTN_RECORD);
        ASSERT_FALSE(record.isEmpty());
        // Start, then stop within the double-click time, as soon as the recording has begun: its file holds
        // its first pictures, which it takes from what the box sent before the press (a stop before that
        // leaves no recording).
        user->SetPace({});
        const auto first = std::chrono::steady_clock::now();
        user->Click(record.center());
        const auto latest = first + std::chrono::milliseconds(kDoubleClickMs / 2);
        const auto begun = [&] {
            const auto files = Recordings();
            return !files.empty() && std::filesystem::file_size(files.front()) > 0;
        };
        while (!begun() && std::chrono::steady_clock::now() < latest)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto second = std::chrono::steady_clock::now();
        user->Click(record.center());
        EXPECT_LT(second - first, std::chrono::milliseconds(kDoubleClickMs * 3 / 4))
            << "the second press within the double-click time";
        user->SetPace(onscreen::Settle);
        onscreen::Settle();
        EXPECT_TRUE(onscreen::Eventually([&] { return Recordings().size() == 1; }, kShowTime))
            << "the recording's file";
        EXPECT_TRUE(onscreen::Eventually(
            [] {
                const bool live = onscreen::OnUi([] {
                                      const int state = VeloqApp()->m_uiState;
                                      return IsLiveState(state) && !IsRecordingState(state);
                                  }).value_or(false);
                return live && !RecordOn();
            },
            kShowTime))
            << "live view again";
    });
}

// The box's tuner: channel 4 shows the pictures numbered 0 to 399 of a marked stream (an IDR picture only
// at its start), channel 5 those from 401 on (an IDR picture every 250), so that after the change the new
// channel's first IDR picture comes only 5 s later, as a tuner's stream joins its group of pictures in the
// middle.
class VeloqChannelRecording : public VeloqRecording {
protected:
    void SetUp() override {
        VeloqRecording::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const recordsync::MarkedStream stream = recordsync::MakeMarkedStream(
            "channels", {"720x288:400:--keyint,400", "720x288:400:--keyint,250"});
        if (stream.toolsMissing)
            GTEST_SKIP() << stream.problem;
        ASSERT_TRUE(stream.made) << stream.problem;
        const auto channel4 = testbox::LiveRecords::Load(stream.folder, 0, 8000);
        const auto channel5 = testbox::LiveRecords::Load(stream.folder, 8020, 16000);
        testbox::ScriptLiveBox(box, "ABC234", channel4);
        box.Script(BOX_CMD_SET_CHANNEL,
                   testbox::Reply{.afterwards = [this, channel5] { box.SwitchLiveStream(channel5); }});
        // The user watched TV on channel 4 the last time, with the two channels in the login's table.
        std::ofstream(folder / "Setup/property.ini") << "[Last Source]\r\nSource=2\r\n";
        const std::filesystem::path login = folder / "UserData/127.0.0.1";
        std::filesystem::create_directories(login);
        std::ofstream(login / "default.tlb") << "[Table Info]\r\nCount=2\r\n"
                                                "[C0]\r\nName=Four\r\nId=4\r\nFreq=996\r\nIs_fav=0\r\n"
                                                "[C1]\r\nName=Five\r\nId=5\r\nFreq=2804\r\nIs_fav=0\r\n";
        std::ofstream(login / "history.ini")
            << "[Channel Table]\r\nTable=" << (login / "default.tlb").string()
            << "\r\n[Last Channel]\r\nchannel=4\r\n";
    }
    static CWnd* TvPane() { return VeloqApp() ? VeloqApp()->m_pTvPane : nullptr; }
    // The video area shows a picture that moves.
    bool PictureMoves() {
        const QImage before = user->Grab(VideoArea());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const QImage after = user->Grab(VideoArea());
        return !before.isNull() && before != after;
    }
};

TEST_F(VeloqChannelRecording, ARecordingJustAfterAChannelChangeHoldsOnlyTheNewChannel) {
    constexpr int kChannelUp = kFirstTvKey + 14;
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(onscreen::Eventually([&] { return PictureMoves(); }, kShowTime)) << "channel 4 plays";
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_POPUP_LEFT)); // the TV pane
        ASSERT_TRUE(ClickOn(TvPane, kChannelUp));
        ASSERT_TRUE(onscreen::Eventually([] {
            return onscreen::OnUi([] { return VeloqApp()->m_session.curChannelIndex; }) == 1;
        })) << "the pane shows channel 5";
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_RECORD));
        // The file begins at channel 5's first IDR picture, 5 s after the change; a few seconds of it.
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                const auto files = Recordings();
                return !files.empty() && std::filesystem::file_size(files.back()) > 60000;
            },
            std::chrono::seconds(30)));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_RECORD));
        ASSERT_TRUE(onscreen::Eventually([] { return !RecordOn(); }));
    });
    const auto files = Recordings();
    ASSERT_FALSE(files.empty());
    int pictures = 0;
    for (const auto& file : files) {
        const recordsync::Recording recording = recordsync::ReadRecording(file.string());
        ASSERT_TRUE(recording.opened) << file;
        for (const recordsync::Picture& picture : recording.pictures) {
            EXPECT_GE(picture.number, 400) << file.filename() << ": a picture of channel 4, or none readable";
            ++pictures;
        }
    }
    EXPECT_GE(pictures, 25) << "half a second of channel 5 at least";
}

// The box marks its pictures as field pairs now and then: before its stream's first IDR picture, then a
// minute later. The user watches, plays a file, goes back to live view and records at once, long before
// the box's next mark: the file begins with the field-pair SEI ahead of its first picture, so that it plays
// as live view shows the stream, as field pairs.
class VeloqFieldPairRecording : public VeloqRecording {
protected:
    void SetUp() override {
        VeloqRecording::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const recordsync::MarkedStream stream = recordsync::MakeMarkedStream("record-pairs", {"720x288:400"});
        if (stream.toolsMissing)
            GTEST_SKIP() << stream.problem;
        ASSERT_TRUE(stream.made) << stream.problem;
        testbox::ScriptLiveBox(
            box, "ABC234",
            testbox::LiveRecords::Load(stream.folder, testbox::FieldPairMarks::Every(60000, 0)));
    }
    static bool InState(bool (*state)(int)) {
        return onscreen::OnUi([state] { return state(VeloqApp()->m_uiState); }).value_or(false);
    }
};

TEST_F(VeloqFieldPairRecording, ARecordingJustAfterAFileBeginsAsFieldPairs) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "live view shows the box's pictures";
        ASSERT_TRUE(OpenFile(VELOQ_FIXTURES_DIR "/media/clip.mp4"));
        ASSERT_TRUE(onscreen::Eventually([&] { return InState(IsFileState); }, kShowTime))
            << "the file plays";
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_SOURCE));
        ASSERT_TRUE(onscreen::Eventually(
            [&] { return InState(IsLiveState) && Enabled(Main, IDC_BTN_RECORD); }, kShowTime))
            << "live view again";
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_RECORD));
        ASSERT_TRUE(onscreen::Eventually(
            [&] {
                const auto files = Recordings();
                return !files.empty() && std::filesystem::file_size(files.back()) > 60000;
            },
            kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_RECORD));
        ASSERT_TRUE(onscreen::Eventually([] { return !RecordOn(); }));
    });
    const auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    const recordsync::Recording recording = recordsync::ReadRecording(files[0].string());
    ASSERT_TRUE(recording.opened);
    ASSERT_FALSE(recording.pictures.empty());
    EXPECT_TRUE(recording.pictures.front().sync) << "the file begins with an IDR picture";
    EXPECT_EQ(recording.pictures.front().fieldPairMark, 1) << "with the field-pair SEI ahead of it";
    EXPECT_GE(recording.pictures.front().number, 0) << "a picture of the box";
}

} // namespace
