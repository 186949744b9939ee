// The first thing a user does: logs in by the box's address from the login pane and watches the picture;
// what the user sees when live view cannot go on; and how soon the picture comes, whether or not the box
// marks its pictures as field pairs, read from the screen as the numbers of a marked stream.
#include "UserFixture.h"

#include "app/Language.h"
#include "tests/support/recordsync/MarkedStream.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

using VeloqLiveView = VeloqUserTest;

TEST_F(VeloqLiveView, ALoginByAddressShowsTheBoxsPictureOnTheScreen) {
    RunAsUser([&] {
        LogInByAddress();
        EXPECT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "the video area shows the box's colour bars";
    });
}

// The box restarts its stream (its source was switched at the box) and live view cannot be set up again on
// it: the sound renderer cannot be had. The user is told instead of looking at a picture that stands, and
// live view comes back once it can.
TEST_F(VeloqLiveView, ARestartThatFailsIsToldAndLiveViewComesBack) {
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(
            onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime));
        bool told = false;
        {
            const SoundRendererRefused refused;
            box.RestartStream();
            told = onscreen::Eventually(ErrorShown, kShowTime);
        }
        ASSERT_TRUE(told) << "the user is told";
        ASSERT_TRUE(ClickOn(ErrorDialog, IDOK));
        EXPECT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "live view comes back";
    });
}

// The number in the band of the marked stream's pictures (tools/make-fixtures/make-marked-stream.sh) as the
// screen shows it, or -1 when the video area shows no such picture. The picture fills the area: its top
// ninth (64 of 576 rows) holds 16 blocks side by side, white for the bits that are set, black for the
// others; below it the test picture is not black. A block is read at points across its middle; one that is
// neither white nor black at most of them is no block (a picture of another kind). The on-screen display's
// thin text over a block leaves it readable.
int ShownNumber(const QImage& area) {
    if (area.isNull() || area.width() < 64 || area.height() < 64)
        return -1;
    const auto level = [](QRgb p) {
        const int lo = std::min({qRed(p), qGreen(p), qBlue(p)}),
                  hi = std::max({qRed(p), qGreen(p), qBlue(p)});
        return lo > 170 ? 1 : hi < 70 ? 0 : -1;
    };
    const int band = area.height() * 64 / 576;
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        int whites = 0, blacks = 0;
        for (int row = 1; row < 6; ++row)
            for (int part : {3, 4, 5}) {
                const int y = row * band / 6;
                const int l = level(area.pixel((8 * bit + part) * area.width() / 128, y));
                whites += l == 1;
                blacks += l == 0;
            }
        if (whites + blacks < 10)
            return -1;
        if (whites > blacks)
            number |= 1 << bit;
    }
    int lit = 0;
    for (int x = 0; x < area.width(); x += 8)
        lit += std::max({qRed(area.pixel(x, area.height() / 2)), qGreen(area.pixel(x, area.height() / 2)),
                         qBlue(area.pixel(x, area.height() / 2))}) > 100;
    return lit * 8 > area.width() / 2 ? number : -1;
}

struct Marks {
    const char* name;
    testbox::FieldPairMarks marks;
};

void PrintTo(const Marks& m, std::ostream* os) {
    *os << m.name;
}

// Live view of a marked stream that the box marks as field pairs as the case says. 400 pictures of
// 720 x 288 at 50 a second (8 s) loop, an IDR picture every 32 of them.
class VeloqLivePictures : public VeloqUserTest, public ::testing::WithParamInterface<Marks> {
protected:
    void SetUp() override {
        VeloqUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const recordsync::MarkedStream stream =
            recordsync::MakeMarkedStream("live-pictures", {"720x288:400"});
        if (stream.toolsMissing)
            GTEST_SKIP() << stream.problem;
        ASSERT_TRUE(stream.made) << stream.problem;
        testbox::ScriptLiveBox(box, "ABC234", testbox::LiveRecords::Load(stream.folder, GetParam().marks));
    }

    int Shown() { return ShownNumber(user->Grab(VideoArea())); }

    // Seconds from `from` until the video area shows a marked picture numbered least to most; -1 when none
    // came within 10 s.
    double SecondsToPicture(Clock::time_point from, int least = 0, int most = 0xFFFF) {
        int number = -1;
        const bool shown = onscreen::Eventually([&] { return (number = Shown()) >= least && number <= most; },
                                                std::chrono::seconds(10));
        return shown ? std::chrono::duration<double>(Clock::now() - from).count() : -1;
    }

    // A click whose time is taken as the program gets it (no pause after it).
    Clock::time_point ClickNow(const std::function<CWnd*()>& window, int id) {
        const QRect place = Place(window, id);
        user->SetPace(nullptr);
        const Clock::time_point at = Clock::now();
        user->Click(place.center());
        user->SetPace(onscreen::Settle);
        return at;
    }

    // Opens a file as a user does: the open button, "Local file" in its menu, the path typed into the file
    // dialog, Enter. False when a step did not come.
    bool OpenFile(const std::string& path) {
        if (!ClickOn(Main, IDC_BTN_OPEN))
            return false;
        QRect item;
        if (!onscreen::Eventually(
                [&] {
                    item = onscreen::OnUi([] {
                               return onscreen::ShownMenuItem(LoadLanguageString(L"KQ_S_MENU_OPENLOCALFILE"));
                           }).value_or(QRect());
                    return !item.isEmpty();
                },
                kShowTime))
            return false;
        user->Click(item.center());
        if (!onscreen::Eventually(
                [] { return onscreen::OnUi(onscreen::FileDialogTakesTyping).value_or(false); }, kShowTime))
            return false;
        user->Type(path);
        user->Key(0xff0d); // Return
        return true;
    }

    // The pictures go on: the numbers shown over a second rise.
    bool PicturesGoOn() {
        const int first = Shown();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int later = Shown();
        return first >= 0 && later > first;
    }

    static void Measure(const char* what, double seconds) {
        std::printf("[ measure  ] %s: first picture after %.3f s\n", what, seconds);
    }
};

// Live view begins with a picture within 1.5 s, whether the box marks its pictures as field pairs before
// every IDR picture, only now and then (the first mark 5 s after the stream starts) or never: after the
// login, after a file played, and after a source change (measured from the box's first unit of the new
// stream, half a second after the change while its encoder restarts).
TEST_P(VeloqLivePictures, EveryStartShowsItsFirstPictureWithinASecondAndAHalf) {
    constexpr double kWithin = 1.5;
    RunAsUser([&] {
        LogInByAddress();
        const Clock::time_point login = Clock::now();
        const double afterLogin = SecondsToPicture(login);
        Measure("login", afterLogin);
        EXPECT_GE(afterLogin, 0) << "a picture after the login";
        EXPECT_LT(afterLogin, kWithin) << "seconds from Login to the first picture";
        ASSERT_TRUE(onscreen::Eventually([&] { return PicturesGoOn(); }, kShowTime)) << "live view plays";

        ASSERT_TRUE(OpenFile(VELOQ_FIXTURES_DIR "/media/clip.mp4"));
        ASSERT_TRUE(onscreen::Eventually([&] { return Shown() < 0; }, kShowTime)) << "the file is shown";
        const double afterFile = SecondsToPicture(ClickNow(Main, IDC_BTN_SOURCE));
        Measure("return from a file", afterFile);
        EXPECT_GE(afterFile, 0) << "a picture after the file";
        EXPECT_LT(afterFile, kWithin) << "seconds from the source button to the first picture";
        ASSERT_TRUE(onscreen::Eventually([&] { return PicturesGoOn(); }, kShowTime)) << "live view plays";

        // The box starts the new source's stream from its first picture (numbered 0), so the change is
        // made while a picture numbered 100 or more is shown.
        ASSERT_TRUE(onscreen::Eventually([&] { return Shown() >= 100 && Shown() < 300; }, kShowTime));
        const double afterSource = SecondsToPicture(ClickNow(Main, IDC_BTN_SOURCE), 0, 60);
        const double restartGap = testbox::kRestartGapMs / 1000.0;
        Measure("source change", afterSource - restartGap);
        EXPECT_GE(afterSource, 0) << "a picture of the new source";
        EXPECT_LT(afterSource, restartGap + kWithin) << "seconds from the source button to the first picture";
        EXPECT_TRUE(onscreen::Eventually([&] { return PicturesGoOn(); }, kShowTime)) << "live view plays";
    });
}

INSTANTIATE_TEST_SUITE_P(Marks, VeloqLivePictures,
                         ::testing::Values(Marks{"BeforeEveryIdrPicture",
                                                 {testbox::FieldPairMarks::EveryIdr}},
                                           Marks{"NowAndThen", testbox::FieldPairMarks::Every(20000, 5000)},
                                           Marks{"Never", {testbox::FieldPairMarks::Never}}),
                         [](const ::testing::TestParamInfo<Marks>& info) { return info.param.name; });

} // namespace
