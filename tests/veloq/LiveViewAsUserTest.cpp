// The first thing a user does: logs in by the box's address from the login pane and watches the picture;
// what the user sees when live view cannot go on; and how soon the picture comes, whether or not the box
// marks its pictures as field pairs, at every start of live view and after a change of channel, read from
// the screen as the numbers of a marked stream.
#include "UserFixture.h"

#include "app/Language.h"
#include "app/Panes.h"
#include "app/Sources.h"
#include "tests/support/ReadFile.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/recordsync/MarkedStream.h"

#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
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
// others; below it the test picture is not black. A block is read at 15 points across its middle: one with
// fewer than 5 of them white or black, or with both at many of them, is no block (a picture of another
// kind). So the on-screen display's text over a block (a channel's name over the last ones) leaves it
// readable.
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
        if (whites + blacks < 5 || 4 * std::min(whites, blacks) > whites + blacks)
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

// A look at the screen with what SDL had played by then (its disk driver keeps what it plays, silence while
// the graph is paused included, at the pace of the sound).
struct Look {
    int number = -1; // ShownNumber
    std::uintmax_t playedBytes = 0;
};

// Where the marked stream's bursts (a 64 ms tone every 25 pictures, beginning with the picture) begin in
// what SDL played, 16-bit stereo at 32000 Hz, in sample frames: the first 1 ms block loud at its peak after
// at least 300 ms without one.
std::vector<std::size_t> BurstStarts(const std::vector<std::uint8_t>& played) {
    constexpr std::size_t kBlock = 32;
    std::vector<std::size_t> starts;
    std::size_t quiet = 300;
    for (std::size_t at = 0; (at + kBlock) * 4 <= played.size(); at += kBlock) {
        int peak = 0;
        for (std::size_t i = at; i < at + kBlock; ++i) {
            std::int16_t left;
            std::memcpy(&left, &played[i * 4], 2);
            peak = std::max(peak, std::abs(int{left}));
        }
        if (peak < 3000) {
            ++quiet;
            continue;
        }
        if (quiet >= 300)
            starts.push_back(at);
        quiet = 0;
    }
    return starts;
}

// How far the sound being played at a look is behind the picture shown, in ms (negative: ahead): its time
// since the last burst began, less the picture's since the picture that burst began with, within half the
// 500 ms between bursts. None when the look read no picture or came before the first burst.
std::optional<double> SoundBehindMs(const Look& look, const std::vector<std::size_t>& bursts) {
    const std::size_t at = look.playedBytes / 4;
    const auto next = std::upper_bound(bursts.begin(), bursts.end(), at);
    if (look.number < 0 || next == bursts.begin())
        return std::nullopt;
    const double sound = static_cast<double>(at - *(next - 1)) / 32.0;
    const double picture = (look.number % 25) * 20.0;
    return std::fmod(picture - sound + 250.0 + 5000.0, 500.0) - 250.0;
}

double MedianSoundBehindMs(const std::vector<Look>& looks, const std::vector<std::size_t>& bursts) {
    std::vector<double> behind;
    for (const Look& look : looks)
        if (const std::optional<double> ms = SoundBehindMs(look, bursts))
            behind.push_back(*ms);
    if (behind.empty())
        return NAN;
    std::nth_element(behind.begin(), behind.begin() + behind.size() / 2, behind.end());
    return behind[behind.size() / 2];
}

struct Marks {
    const char* name;
    testbox::FieldPairMarks marks;
};

void PrintTo(const Marks& m, std::ostream* os) {
    *os << m.name;
}

// Live view of a marked stream that the box marks as field pairs as the case says: 400 pictures of
// 720 x 288 at 50 a second (8 s) loop, an IDR picture every 32 of them. They are the pictures of the box's
// channel 4; its channel 5 sends the 400 pictures after them (numbered 400 to 799) the same way, from the
// IDR picture that begins them. The sound is played by SDL's disk driver into the test's folder (the first
// opening of SDL's sound in the process chooses the driver).
class VeloqLivePictures : public VeloqUserTest, public ::testing::WithParamInterface<Marks> {
protected:
    static constexpr std::uint32_t kFour = 996, kFive = 2804; // their frequencies

    void SetUp() override {
        played_ = (folder / "played.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", played_.c_str(), 1);
        VeloqUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const recordsync::MarkedStream stream =
            recordsync::MakeMarkedStream("live-channels", {"720x288:400", "720x288:400"});
        if (stream.toolsMissing)
            GTEST_SKIP() << stream.problem;
        ASSERT_TRUE(stream.made) << stream.problem;
        const auto four = testbox::LiveRecords::Load(stream.folder, 0, 8000, GetParam().marks);
        const auto five = testbox::LiveRecords::Load(stream.folder, 8000, 16000, GetParam().marks);
        testbox::ScriptLiveBox(box, "ABC234", four);
        testbox::ScriptTuner(box, {{kFour, four}, {kFive, five}},
                             [this](std::uint32_t) { tunedAt_ = Clock::now().time_since_epoch().count(); });
    }

    // The user watched TV on channel 4 the last time, with both channels in the login's table.
    void WatchedChannelFour() {
        std::ofstream(folder / "Setup/property.ini") << "[Last Source]\r\nSource=2\r\n";
        const std::filesystem::path login = folder / "UserData/127.0.0.1";
        std::filesystem::create_directories(login);
        std::ofstream(login / "default.tlb") << "[Table Info]\r\nCount=2\r\n"
                                                "[C0]\r\nName=Four\r\nId=4\r\nFreq="
                                             << kFour
                                             << "\r\nIs_fav=0\r\n"
                                                "[C1]\r\nName=Five\r\nId=5\r\nFreq="
                                             << kFive << "\r\nIs_fav=0\r\n";
        std::ofstream(login / "history.ini")
            << "[Channel Table]\r\nTable=" << (login / "default.tlb").string()
            << "\r\n[Last Channel]\r\nchannel=4\r\n";
    }
    void TearDown() override {
        VeloqUserTest::TearDown();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    static CWnd* TvPane() { return VeloqApp() ? VeloqApp()->m_pTvPane : nullptr; }
    // When the box last switched its stream to a channel it was asked for; none before.
    std::optional<Clock::time_point> TunedAt() const {
        const Clock::rep at = tunedAt_;
        return at ? std::optional(Clock::time_point(Clock::duration(at))) : std::nullopt;
    }
    // Presses a key of the TV pane until the box switches its stream, as a user presses again when nothing
    // happens; when the box switched, none when it did not after three presses.
    std::optional<Clock::time_point> Tune(int key) {
        tunedAt_ = 0;
        for (int press = 0; press < 3 && !TunedAt(); ++press) {
            ClickNow(TvPane, key);
            onscreen::Eventually([&] { return TunedAt().has_value(); }, std::chrono::seconds(2));
        }
        return TunedAt();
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

    // Looks at the screen for two seconds, each look between two readings of what SDL has played (a look
    // that took long is left out).
    std::vector<Look> LookAndListen() {
        std::vector<Look> looks;
        for (const Clock::time_point end = Clock::now() + std::chrono::seconds(2); Clock::now() < end;) {
            std::error_code error;
            const std::uintmax_t before = std::filesystem::file_size(played_, error);
            const int number = Shown();
            const std::uintmax_t after = std::filesystem::file_size(played_, error);
            if (!error && after - before <= 128 * 40) // 40 ms of sound
                looks.push_back({number, (before + after) / 2});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return looks;
    }

    std::atomic<Clock::rep> tunedAt_{0};
    std::string played_;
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

// A channel changed in the TV pane: the new channel's first picture comes within 1.5 s of the box's first
// unit of it (the box switches its stream right after its answer), no picture of the old channel comes
// after it, and the new channel's pictures go on, the sound as much in step with them as it was before
// the change. Up to channel 5, then down to channel 4 again.
TEST_P(VeloqLivePictures, AChannelChangeShowsTheNewChannelWithinASecondAndAHalf) {
    constexpr double kWithin = 1.5;
    struct Change {
        int key; // of the TV pane
        const char* name;
        int least, most; // the numbers of the new channel's pictures
        int from;        // the change is made while the old channel shows one of the 200 from this
    };
    constexpr Change kChanges[] = {{kFirstTvKey + 14, "channel up", 400, 799, 100},
                                   {kFirstTvKey + 13, "channel down", 0, 399, 500}};
    WatchedChannelFour();
    std::vector<Look> before;
    std::vector<std::vector<Look>> after;
    RunAsUser([&] {
        LogInByAddress();
        ASSERT_TRUE(onscreen::Eventually([&] { return PicturesGoOn(); }, kShowTime)) << "channel 4 plays";
        before = LookAndListen();
        ASSERT_TRUE(onscreen::Eventually(
            [] {
                return onscreen::OnUi([] { return SourceOfState(VeloqApp()->m_uiState) == kSourceTv; })
                    .value_or(false);
            },
            kShowTime));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_POPUP_LEFT));
        for (const Change& change : kChanges) {
            SCOPED_TRACE(change.name);
            ASSERT_TRUE(onscreen::Eventually(
                [&] {
                    const int shown = Shown();
                    return shown >= change.from && shown < change.from + 200;
                },
                kShowTime));
            const std::optional<Clock::time_point> tuned = Tune(change.key);
            ASSERT_TRUE(tuned) << "the box switched its stream";
            const double seconds = SecondsToPicture(*tuned, change.least, change.most);
            Measure(change.name, seconds);
            ASSERT_GE(seconds, 0) << "a picture of the new channel";
            EXPECT_LT(seconds, kWithin) << "seconds from the box's switch to the new channel's first picture";
            // Watched for 3 s: every picture readable is one of the new channel.
            int old = -1;
            for (const Clock::time_point end = Clock::now() + std::chrono::seconds(3); Clock::now() < end;)
                if (const int shown = Shown(); shown >= 0 && (shown < change.least || shown > change.most))
                    old = shown;
            EXPECT_EQ(old, -1) << "a picture of the old channel after the new channel's first";
            ASSERT_TRUE(onscreen::Eventually([&] { return PicturesGoOn(); }, kShowTime))
                << "the new channel plays";
            after.push_back(LookAndListen());
        }
    });
    if (HasFatalFailure())
        return;
    const std::vector<std::size_t> bursts = BurstStarts(readFile(played_));
    const double inStep = MedianSoundBehindMs(before, bursts);
    ASSERT_FALSE(std::isnan(inStep)) << "the sound was heard with the pictures (SDL's disk driver)";
    std::printf("[ measure  ] sound behind the picture before a change: %.0f ms\n", inStep);
    for (std::size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(kChanges[i].name);
        const double behind = MedianSoundBehindMs(after[i], bursts);
        std::printf("[ measure  ] sound behind the picture after %s: %.0f ms\n", kChanges[i].name, behind);
#if defined(VELOQ_TEST_TSAN) || defined(VELOQ_TEST_ASAN)
        // Under a sanitizer the sound thread runs too slowly for its pace: what SDL's disk driver has
        // played strays by up to 200 ms from the screen, before a change (seen -51 ms against 77 to 125 ms
        // in release runs) as after it.
        std::printf("[ measure  ] %s: the sound's step with the picture is not compared\n",
                    sanitizers::kName);
#else
        EXPECT_NEAR(behind, inStep, 60.0) << "ms the sound is behind the picture, against before the change";
#endif
    }
}

INSTANTIATE_TEST_SUITE_P(Marks, VeloqLivePictures,
                         ::testing::Values(Marks{"BeforeEveryIdrPicture",
                                                 {testbox::FieldPairMarks::EveryIdr}},
                                           Marks{"NowAndThen", testbox::FieldPairMarks::Every(20000, 5000)},
                                           Marks{"Never", {testbox::FieldPairMarks::Never}}),
                         [](const ::testing::TestParamInfo<Marks>& info) { return info.param.name; });

} // namespace
