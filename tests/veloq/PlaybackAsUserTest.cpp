// A user plays MP4 files: opens them from the open button's menu and the file dialog (typing the path),
// watches, fast-forwards and rewinds, seeks with the position slider, pauses, stops, and goes back to live
// view. The files are made at test time with each picture's number in a band across its middle
// (tools/make-fixtures/make-marked-mp4.sh); what the video area shows is read from the screen.
#include "UserFixture.h"

#include "platform/win32/Profile.h"
#include "platform/win32/Text.h"
#include "tests/support/recordsync/MarkedRecording.h"
#include "tests/support/recordsync/MarkedStream.h"

#include <QImage>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPicturesPerSecond = 25;

// The number in the band of the marked pictures as the screen shows it, or -1 when no band is shown. The
// band spans the picture's width, its 16 blocks white or grey: the rows where white and grey pixels run
// longest are the band, and each block is read at its centre.
int ShownNumber(const QImage& area) {
    if (area.isNull())
        return -1;
    const auto white = [](QRgb p) { return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200; };
    const auto grey = [](QRgb p) {
        const int lo = std::min({qRed(p), qGreen(p), qBlue(p)}),
                  hi = std::max({qRed(p), qGreen(p), qBlue(p)});
        return lo > 95 && hi < 165 && hi - lo < 30;
    };
    struct Run {
        int from = 0, to = 0;
    };
    std::vector<Run> runs(static_cast<size_t>(area.height()));
    int longest = 0;
    for (int y = 0; y < area.height(); ++y) {
        Run best, now;
        bool in = false;
        for (int x = 0; x <= area.width(); ++x) {
            const bool band = x < area.width() && (white(area.pixel(x, y)) || grey(area.pixel(x, y)));
            if (band && !in)
                now.from = x;
            if (!band && in) {
                now.to = x;
                if (now.to - now.from > best.to - best.from)
                    best = now;
            }
            in = band;
        }
        runs[static_cast<size_t>(y)] = best;
        longest = std::max(longest, best.to - best.from);
    }
    if (longest < area.width() / 3)
        return -1;
    // The band is one run of rows, at most a quarter of the area high (a white window over the area is
    // no band), and each of its blocks is one colour.
    std::vector<int> rows;
    for (int y = 0; y < area.height(); ++y)
        if (runs[static_cast<size_t>(y)].to - runs[static_cast<size_t>(y)].from >= longest * 9 / 10)
            rows.push_back(y);
    const int height = rows.back() - rows.front() + 1;
    if (height != static_cast<int>(rows.size()) || height < 6 || height > area.height() / 4)
        return -1;
    const Run band = runs[static_cast<size_t>(rows[rows.size() / 2])];
    const int width = band.to - band.from;
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        int whites = 0, samples = 0;
        for (int y : {rows.front() + height / 4, rows.front() + height / 2, rows.front() + 3 * height / 4})
            for (int part : {1, 2, 3}) {
                whites += white(area.pixel(band.from + (4 * bit + part) * width / 64, y));
                ++samples;
            }
        if (whites != 0 && whites != samples)
            return -1;
        if (whites)
            number |= 1 << bit;
    }
    return number;
}

// Whether the on-screen display's yellow speed text ("2X", "-4X") is on the video area: the marked pictures
// hold no yellow.
bool ShowsYellowText(const QImage& area) {
    int yellow = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const QRgb p = area.pixel(x, y);
            yellow += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 90;
        }
    return yellow > 20;
}

// A read of the screen: the picture shown at some moment between from and to (ms of the steady clock),
// the time the server took to hand out the pixels.
struct Seen {
    double from = 0, to = 0;
    int number = -1;
};

// How many pictures play at normal speed at most between two reads: the time from the start of the one
// to the end of the other, and the slack of a few pictures that the picture-by-picture pace allows.
double MostPlayed(const Seen& before, const Seen& after) {
    return std::max(12.0, kPicturesPerSecond * (after.to - before.from) / 1000 + 4);
}

struct Jump {
    int by = 0; // the number after less the number before
    int to = 0; // the number after
};

// The changes of the shown number that are no picture-by-picture progress: more than normal play moves
// it between the two reads, or back by more than a picture or two. However slow the reads, a step of
// the program's fast forward (100 pictures and more) stands out.
std::vector<Jump> Jumps(const std::vector<Seen>& seen) {
    std::vector<Jump> jumps;
    const Seen* last = nullptr;
    for (const Seen& s : seen) {
        if (s.number < 0)
            continue;
        if (last && (s.number - last->number > MostPlayed(*last, s) || s.number - last->number < -2))
            jumps.push_back({s.number - last->number, s.number});
        last = &s;
    }
    return jumps;
}

std::string Listed(const std::vector<Jump>& jumps) {
    std::string text;
    for (const Jump& j : jumps)
        text += (text.empty() ? "" : " ") + std::to_string(j.by) + "->" + std::to_string(j.to);
    return text;
}

std::string Listed(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers)
        text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

std::string Listed(const std::vector<Seen>& seen) {
    std::vector<int> numbers;
    for (const Seen& s : seen)
        if (s.number >= 0 && (numbers.empty() || numbers.back() != s.number))
            numbers.push_back(s.number);
    return Listed(numbers);
}

class PlaybackAsUser : public VeloqUserTest {
protected:
    // The marked file of name: pictures at 25 a second, 320 x 240 unless size says otherwise.
    std::filesystem::path MarkedFile(const std::string& name, int pictures,
                                     const std::string& profile = "baseline", const std::string& params = "",
                                     const std::string& size = "320x240") {
        const recordsync::MarkedFile file =
            recordsync::MakeMarkedMp4("playback-" + name, size, pictures, profile, params);
        if (file.toolsMissing)
            return {};
        EXPECT_TRUE(file.made) << file.problem;
        return file.path;
    }

    // Opens a file as a user does and remembers where the video area was then.
    bool OpenFile(const std::filesystem::path& path, Clock::time_point* opened = nullptr) {
        fileArea_ = VideoArea();
        return VeloqUserTest::OpenFile(path, opened);
    }

    // Where the pictures are read: the video area as it was when the last file was opened, so that a read
    // does not wait for the window, which is busy opening a file while its first pictures come and go.
    QRect PictureArea() { return fileArea_.isEmpty() ? VideoArea() : fileArea_; }
    int Shown() { return ShownNumber(user->Grab(PictureArea())); }

    // The number the video area shows now.
    Seen Look() {
        const QRect area = PictureArea();
        const auto now = [] {
            return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        };
        Seen s;
        s.from = now();
        const QImage image = user->Grab(area);
        s.to = now();
        s.number = ShownNumber(image);
        return s;
    }

    // The numbers the video area shows, read every few milliseconds until until holds for a read (then
    // for after more) or for at most ms.
    std::vector<Seen> Watch(int ms, const std::function<bool(const Seen&)>& until = nullptr,
                            std::chrono::milliseconds after = {}) {
        std::vector<Seen> seen;
        auto end = Clock::now() + std::chrono::milliseconds(ms);
        for (bool held = false; Clock::now() < end;) {
            const Seen s = Look();
            seen.push_back(s);
            if (!held && until && until(s)) {
                held = true;
                end = std::min(end, Clock::now() + after);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        return seen;
    }

    // Waits until a picture numbered from least to most is shown; its number, or -1.
    int WaitForPicture(int least, int most = 0xFFFF, std::chrono::milliseconds within = kShowTime) {
        int number = -1;
        onscreen::Eventually([&] { return (number = Shown()) >= least && number <= most; }, within);
        return number >= least && number <= most ? number : -1;
    }

    // Whether a control of the main window is shown and enabled, as the user sees it.
    bool Pressable(int id) {
        return onscreen::OnUi([id] {
                   CWnd* w = Main();
                   CWnd* control = w ? w->GetDlgItem(id) : nullptr;
                   return control && (control->GetStyle() & WS_VISIBLE) && control->IsWindowEnabled();
               })
            .value_or(false);
    }

    // The stopped file as the user sees it: Play can be pressed, Pause is not shown.
    bool ShowsStopped() { return Pressable(IDC_BTN_PLAY) && Place(Main, IDC_BTN_PAUSE).isEmpty(); }

    // Clicks the position slider where its thumb stands for fraction of the file.
    void ClickSlider(double fraction) {
        const QRect slider = Place(Main, IDC_SLIDER_FILE);
        ASSERT_FALSE(slider.isEmpty());
        user->Click(QPoint(slider.left() + static_cast<int>(fraction * slider.width()), slider.center().y()));
    }

    // What the slider and the time label show.
    struct Told {
        int slider = -1;  // thousandths
        int seconds = -1; // the label's "hh:mm:ss"
    };
    Told ToldPosition() {
        return onscreen::OnUi([] {
                   Told told;
                   auto* main = static_cast<KQ_UI_VeloqDlg*>(Main());
                   if (!main)
                       return told;
                   told.slider = main->FileSlider().GetPos();
                   int h = 0, m = 0, s = 0;
                   if (std::swscanf(main->TimeLabel().Text().c_str(), L"%d:%d:%d", &h, &m, &s) == 3)
                       told.seconds = h * 3600 + m * 60 + s;
                   return told;
               })
            .value_or(Told{});
    }

    // Logs in and waits for the box's picture.
    void WatchLive() {
        LogInByAddress();
        ASSERT_TRUE(onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
            << "live view shows the box's picture";
    }

    QRect fileArea_; // the video area when the last file was opened
};

// The first picture of a file comes within a second of Enter in the file dialog, from live view as from a
// file stopped before; and going back to live view takes the file's picture, with its "2X", off the screen
// at once.
TEST_F(PlaybackAsUser, TheFirstPictureComesWithinASecond) {
    const auto file = MarkedFile("500", 500);
    if (file.empty())
        GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    struct Case {
        const char* name;
        bool fromLive;
    };
    for (const Case c : {Case{"from live view", true}, Case{"from a stopped file", false}}) {
        SCOPED_TRACE(c.name);
        RunAsUser([&] {
            if (c.fromLive) {
                WatchLive();
                std::this_thread::sleep_for(std::chrono::seconds(3));
            } else {
                ASSERT_TRUE(OpenFile(file));
                ASSERT_GE(WaitForPicture(10), 10);
                ASSERT_TRUE(ClickOn(Main, IDC_BTN_STOP));
                ASSERT_TRUE(onscreen::Eventually([&] { return ShowsStopped(); }, kShowTime));
            }
            const int shownBefore = Look().number;
            Clock::time_point opened;
            ASSERT_TRUE(OpenFile(file, &opened));
            const double enter = std::chrono::duration<double, std::milli>(opened.time_since_epoch()).count();
            // The first read that shows a picture of the file.
            Seen first;
            ASSERT_TRUE(onscreen::Eventually(
                [&] {
                    const Seen s = Look();
                    if (s.number < 0 || s.number == shownBefore)
                        return false;
                    first = s;
                    return true;
                },
                kShowTime))
                << "the file's picture is shown";
            const double delay = (first.to - enter) / 1000;
            std::printf("[ measure  ] first picture %s after %.3f s (picture %d)\n", c.name, delay,
                        first.number);
            // One of its first pictures: as far on as the file can have played since Enter (pictures due
            // while the file opens are shown at once, and may be gone before a read).
            EXPECT_LE(first.number, 3 + static_cast<int>(kPicturesPerSecond * delay))
                << "one of the file's first pictures is shown";
            EXPECT_LT(delay, 1.0) << "seconds from Enter to the first picture";
            if (!c.fromLive)
                return;
            ASSERT_TRUE(ClickOn(Main, IDC_BTN_FORWARD));
            ASSERT_TRUE(
                onscreen::Eventually([&] { return ShowsYellowText(user->Grab(VideoArea())); }, kShowTime))
                << "fast forward shows its speed";
            ASSERT_TRUE(ClickOn(Main, IDC_BTN_SOURCE));
            const auto back = Clock::now();
            EXPECT_TRUE(onscreen::Eventually([&] { return Shown() < 0; }, std::chrono::milliseconds(1000)))
                << "the file's picture leaves the screen within a second of going back to live view";
            std::printf("[ measure  ] file picture gone %.3f s after the source button\n",
                        std::chrono::duration<double>(Clock::now() - back).count());
            EXPECT_TRUE(
                onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
                << "live view comes back";
        });
    }
}

// Fast forward and rewind move the picture by their step at every tick of the position (a second): "2X"
// 4 s, "4X" 8 s, each way; past either end the file stops; Play goes on at normal speed, and neither Play
// nor Stop leaves the speed on the picture.
TEST_F(PlaybackAsUser, FastForwardAndRewindStepThePicture) {
    constexpr int kPictures = 1500; // 60 s
    const auto file = MarkedFile("1500", kPictures);
    if (file.empty())
        GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    enum class Then { Play, Stop, End };
    struct Case {
        const char* name;
        int button;
        int presses;
        double from; // where the slider is clicked first, as a share of the file
        int step;    // pictures at each tick
        Then then;
    };
    const Case cases[] = {
        {"2X, then Play", IDC_BTN_FORWARD, 1, 0.0, 100, Then::Play},
        {"4X, then Stop", IDC_BTN_FORWARD, 2, 0.0, 200, Then::Stop},
        {"4X past the end", IDC_BTN_FORWARD, 2, 0.3, 200, Then::End},
        {"-2X, then Stop", IDC_BTN_BACKWARD, 1, 0.8, -100, Then::Stop},
        {"-4X past the start", IDC_BTN_BACKWARD, 2, 0.8, -200, Then::End},
    };
    RunAsUser([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(OpenFile(file));
            ASSERT_GE(WaitForPicture(0, 10), 0);
            if (c.from > 0) {
                ClickSlider(c.from);
                ASSERT_GE(WaitForPicture(static_cast<int>(c.from * kPictures) - 60), 0);
            }
            for (int i = 0; i < c.presses; ++i) {
                ASSERT_TRUE(ClickOn(Main, c.button));
                std::this_thread::sleep_for(std::chrono::milliseconds(600)); // two presses, no double click
            }
            std::vector<Seen> seen;
            if (c.then == Then::End) {
                seen = Watch(static_cast<int>(std::chrono::milliseconds(kShowTime).count()),
                             [&](const Seen&) { return ShowsStopped(); });
                EXPECT_TRUE(ShowsStopped()) << "the file stops past its end";
            } else {
                seen = Watch(3500);
            }
            const std::vector<Jump> jumps = Jumps(seen);
            if (c.then != Then::End && seen.size() > 1) {
                const auto first =
                    std::find_if(seen.begin(), seen.end(), [](const Seen& x) { return x.number >= 0; });
                const auto last =
                    std::find_if(seen.rbegin(), seen.rend(), [](const Seen& x) { return x.number >= 0; });
                if (first != seen.end() && last != seen.rend() && last->from > first->from)
                    std::printf("[ measure  ] %s: %.1f s of the file a second\n", c.name,
                                (last->number - first->number) / static_cast<double>(kPicturesPerSecond) /
                                    ((last->from - first->from) / 1000));
            }
            EXPECT_GE(jumps.size(), c.then == Then::End ? 1u : 2u) << "shown: " << Listed(seen);
            for (std::size_t i = 0; i < jumps.size(); ++i) {
                const Jump& jump = jumps[i];
                // Past an end, the last step stops at the file's first or last picture: it may be shorter.
                const bool toTheEdge = c.then == Then::End && i + 1 == jumps.size() &&
                                       (c.step < 0 ? jump.to <= 3 : jump.to >= kPictures - 4);
                if (!toTheEdge) {
                    EXPECT_GE(std::abs(jump.by), std::abs(c.step) * 3 / 4) << "jumps: " << Listed(jumps);
                }
                EXPECT_LE(std::abs(jump.by), std::abs(c.step) * 5 / 4) << "jumps: " << Listed(jumps);
                EXPECT_EQ(jump.by > 0, c.step > 0) << "jumps: " << Listed(jumps);
            }
            if (c.then == Then::Play) {
                ASSERT_TRUE(ClickOn(Main, IDC_BTN_PLAY));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                const std::vector<Seen> played = Watch(2000);
                EXPECT_TRUE(Jumps(played).empty()) << "shown: " << Listed(played);
                // As many pictures as normal play shows between the first read and the last.
                const Seen &first = played.front(), &last = played.back();
                const double seconds = ((last.from + last.to) - (first.from + first.to)) / 2 / 1000;
                EXPECT_NEAR(last.number - first.number, kPicturesPerSecond * seconds, 12)
                    << "pictures in " << seconds << " s of Play";
                EXPECT_FALSE(ShowsYellowText(user->Grab(VideoArea()))) << "the speed is off the picture";
            } else if (c.then == Then::Stop) {
                ASSERT_TRUE(ClickOn(Main, IDC_BTN_STOP));
                EXPECT_TRUE(onscreen::Eventually([&] { return !ShowsYellowText(user->Grab(VideoArea())); },
                                                 std::chrono::milliseconds(1000)))
                    << "the speed is off the picture within a second of Stop";
                EXPECT_TRUE(ShowsStopped());
            }
        }
    });
}

// The position slider and the time label tell where in the file the shown picture is, also when the file
// was opened after live view or after another file, and after a seek.
TEST_F(PlaybackAsUser, TheSliderAndTheTimeLabelTellThePicturesPlace) {
    const auto file = MarkedFile("500", 500); // 20 s
    const auto other = MarkedFile("250", 250);
    if (file.empty() || other.empty())
        GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    enum class Before { LiveView, AnotherFile, Seek };
    struct Case {
        const char* name;
        Before before;
    };
    for (const Case c :
         {Case{"after live view", Before::LiveView}, Case{"after another file", Before::AnotherFile},
          Case{"after a seek", Before::Seek}}) {
        SCOPED_TRACE(c.name);
        RunAsUser([&] {
            if (c.before == Before::LiveView) {
                WatchLive();
                std::this_thread::sleep_for(std::chrono::seconds(5));
            } else if (c.before == Before::AnotherFile) {
                ASSERT_TRUE(OpenFile(other));
                ASSERT_GE(WaitForPicture(25), 0);
                ClickSlider(0.6);
                ASSERT_GE(WaitForPicture(130), 0);
                std::this_thread::sleep_for(std::chrono::seconds(2));
            }
            ASSERT_TRUE(OpenFile(file));
            ASSERT_GE(WaitForPicture(0, 10), 0);
            if (c.before == Before::Seek) {
                std::this_thread::sleep_for(std::chrono::seconds(2));
                ClickSlider(0.7);
                ASSERT_GE(WaitForPicture(320), 0);
            }
            // The position is read once a second: from then on, at any moment.
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            for (int i = 0; i < 4; ++i) {
                const int number = Shown();
                const Told told = ToldPosition();
                ASSERT_GE(number, 0);
                // Both as read at the last second's tick; the label in whole seconds.
                const double at = static_cast<double>(number) / kPicturesPerSecond;
                EXPECT_GE(told.seconds, at - 2.1) << "the time label at picture " << number;
                EXPECT_LE(told.seconds, at + 1.0) << "the time label at picture " << number;
                EXPECT_NEAR(told.slider * 20.0 / 1000, at, 1.6) << "the slider at picture " << number;
                std::this_thread::sleep_for(std::chrono::milliseconds(700));
            }
        });
        if (HasFailure())
            return;
    }
}

// Every picture of the file is shown, up to the last, which stays when the file has ended.
TEST_F(PlaybackAsUser, TheLastPictureIsShownAndStays) {
    const auto file = MarkedFile("125", 125); // 5 s
    if (file.empty())
        GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    RunAsUser([&] {
        ASSERT_TRUE(OpenFile(file));
        ASSERT_GE(WaitForPicture(0, 10), 0);
        const std::vector<Seen> seen = Watch(static_cast<int>(std::chrono::milliseconds(kShowTime).count()),
                                             [&](const Seen&) { return ShowsStopped(); });
        ASSERT_TRUE(ShowsStopped()) << "the file ends";
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(Shown(), 124) << "the last picture stays; shown before: " << Listed(seen);
    });
}

// After a seek the first picture shown is the one at the target: none of those between the key frame
// before it and the target flashes, while playing as while paused (where the picture moves at once), nor
// does Play after Stop show a picture from before the stop.
TEST_F(PlaybackAsUser, NothingBeforeTheTargetIsShown) {
    // 20 s with a key frame every 10 s, so that many pictures lie between a key frame and a target, and
    // pictures of the box's largest size, whose decoding takes long enough to be seen.
    const auto file =
        MarkedFile("500-long-gop", 500, "baseline", "keyint=250:min-keyint=250:scenecut=0", "720x576");
    if (file.empty())
        GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    enum class How { Playing, Paused, PlayAfterStop };
    struct Case {
        const char* name;
        How how;
    };
    constexpr int kWaitMs = 20000; // each watch ends as soon as the picture has moved
    // How far a picture can have played on between a read before a click and a later one (a picture due
    // while the decoder catches up after a seek is shown at once and may be gone before the next read).
    const auto playedSince = [](const Seen& click, const Seen& at) {
        return static_cast<int>(kPicturesPerSecond * (at.to - click.from) / 1000);
    };
    RunAsUser([&] {
        for (const Case c : {Case{"playing", How::Playing}, Case{"paused", How::Paused},
                             Case{"Play after Stop", How::PlayAfterStop}}) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(OpenFile(file));
            ASSERT_GE(WaitForPicture(40), 0);
            if (c.how == How::PlayAfterStop) {
                ASSERT_TRUE(ClickOn(Main, IDC_BTN_STOP));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const Seen stopped = Look();
                const int stoppedAt = stopped.number;
                ASSERT_TRUE(ClickOn(Main, IDC_BTN_PLAY));
                const auto movesOn = [&](const Seen& s) { return s.number >= 0 && s.number != stoppedAt; };
                const std::vector<Seen> seen = Watch(kWaitMs, movesOn);
                const auto moved = std::find_if(seen.begin(), seen.end(), movesOn);
                ASSERT_NE(moved, seen.end()) << "the picture moves after Play";
                // From the file's start, as far on as it can have played since Play.
                EXPECT_LE(moved->number, 3 + playedSince(stopped, *moved))
                    << "stopped at " << stoppedAt << ", then: " << Listed(seen);
                continue;
            }
            if (c.how == How::Paused) {
                ASSERT_TRUE(ClickOn(Main, IDC_BTN_PAUSE));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            const Seen before = Look();
            ClickSlider(0.63);
            const int target =
                ToldPosition().slider / 2; // the picture at the thumb's place (20 s, 25 a second)
            const int key = target / 250 * 250;
            ASSERT_GT(target - key, 3) << "a target after its key frame";
            // Moved: further on than playing on from the read before the click, or back.
            const auto movedOn = [&](const Seen& s) {
                return s.number >= 0 &&
                       (s.number - before.number > MostPlayed(before, s) || s.number < before.number - 2);
            };
            // Watched until the picture moved and half a second on: a picture before the target would
            // show before the target does.
            const std::vector<Seen> seen = Watch(kWaitMs, movedOn, std::chrono::milliseconds(500));
            const auto moved = std::find_if(seen.begin(), seen.end(), movedOn);
            ASSERT_NE(moved, seen.end()) << "the picture moves to the target; shown: " << Listed(seen);
            EXPECT_GE(moved->number, target - 1) << "target " << target << ", shown: " << Listed(seen);
            EXPECT_LE(moved->number, target + 4 + (c.how == How::Playing ? playedSince(before, *moved) : 0))
                << "target " << target << ", shown: " << Listed(seen);
            for (const Seen& s : seen)
                EXPECT_FALSE(s.number >= key && s.number < target - 1)
                    << "picture " << s.number << " before the target " << target << " shown";
            if (c.how == How::Paused) {
                ASSERT_TRUE(ClickOn(Main, IDC_BTN_PLAY));
                const std::vector<Seen> played =
                    Watch(kWaitMs, [&](const Seen& s) { return s.number > target + 10; });
                for (const Seen& s : played)
                    EXPECT_FALSE(s.number >= 0 && s.number < target - 1)
                        << "target " << target << ", then: " << Listed(played);
                EXPECT_GT(played.back().number, target + 10) << "it plays on from the target";
            }
        }
    });
}

// A file our decoder cannot decode (H.264 Main profile with CABAC, or with B pictures) is refused with a
// message that names the file and what is not supported, and live view comes back.
TEST_F(PlaybackAsUser, AMainProfileFileIsRefusedAndLiveViewComesBack) {
    struct Case {
        const char* name;
        const char* params;
        const wchar_t* says;
    };
    const Case cases[] = {{"cabac", "", L"CABAC"}, {"bframes", "cabac=0:bframes=2", L"B pictures"}};
    RunAsUser([&] {
        WatchLive();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto file = MarkedFile(std::string("main-") + c.name, 100, "main", c.params);
            if (file.empty())
                GTEST_SKIP() << "ffmpeg with libx264 is not installed";
            ASSERT_TRUE(OpenFile(file));
            const std::wstring text = onscreen::AnswerMessage(*user, kShowTime).value_or(L"");
            ASSERT_FALSE(text.empty()) << "a message says why the file does not play";
            EXPECT_NE(text.find(file.filename().wstring()), std::wstring::npos) << "it names the file";
            EXPECT_NE(text.find(c.says), std::wstring::npos) << "it says what is not supported";
            EXPECT_NE(text.find(L"Main profile"), std::wstring::npos) << "it names the profile";
            EXPECT_TRUE(
                onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
                << "live view comes back";
            EXPECT_TRUE(onscreen::Eventually([&] { return Pressable(IDC_BTN_RECORD); }, kShowTime))
                << "with its buttons";
        }
    });
}

// The sound of a file starts at the volume set, not at full level for its first moments (SDL's disk
// driver keeps what was played).
TEST_F(PlaybackAsUser, TheFirstSoundIsAtTheVolumeSet) {
    if (SDL_WasInit(SDL_INIT_AUDIO))
        GTEST_SKIP() << "the sound driver was chosen before: this case needs a process of its own";
    const auto file = MarkedFile("500", 500); // a steady tone of amplitude 0.25
    if (file.empty())
        GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    const std::filesystem::path sound = folder / "played.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
    // The volume the user set before, as the settings keep it.
    WritePrivateProfileStringW(L"Volume", L"Value", L"300",
                               (folder / "Setup" / "property.ini").wstring().c_str());
    RunAsUser([&] {
        ASSERT_TRUE(OpenFile(file));
        ASSERT_GE(WaitForPicture(0, 10), 0);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(ClickOn(Main, IDC_BTN_STOP));
    });
    ASSERT_STREQ(SDL_GetCurrentAudioDriver(), "disk");
    std::ifstream in(sound, std::ios::binary);
    std::vector<std::int16_t> samples; // 32000 Hz, two channels
    for (std::int16_t s; in.read(reinterpret_cast<char*>(&s), sizeof s);)
        samples.push_back(s);
    const auto onset =
        std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return std::abs(s) > 100; });
    ASSERT_NE(onset, samples.end()) << "sound was played";
    const auto peak = [&](double fromMs, double toMs) {
        const auto at = [&](double ms) {
            return std::min(samples.end(), onset + static_cast<std::ptrdiff_t>(ms * 64));
        };
        int most = 0;
        for (auto s = at(fromMs); s < at(toMs); ++s)
            most = std::max(most, std::abs(static_cast<int>(*s)));
        return most;
    };
    const int first = peak(0, 60), later = peak(1000, 1200);
    std::printf("[ measure  ] sound peak %d in the first 60 ms, %d a second later\n", first, later);
    ASSERT_GT(later, 0);
    EXPECT_LT(later, 8192 / 2) << "the volume set is below full level";
    EXPECT_LE(first, later * 5 / 4) << "the first sound at the level of the rest";
}

// A click anywhere on the drawn position slider lands inside the file, at its place along the track: the
// track's first pixel at the start, its last at the end (the file's last picture), and each one between
// at its share of the file. No click leaves the picture from before it standing.
TEST_F(PlaybackAsUser, EveryPlaceOnTheSliderLandsInsideTheFile) {
    constexpr int kPictures = 500; // 20 s
    const auto file = MarkedFile("500", kPictures);
    if (file.empty())
        GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    struct Row {
        const char* name;
        double share; // of the track, from its first pixel to its last,
        int pixels;   // and so many pixels on
    };
    const Row rows[] = {
        {"the first pixel", 0, 0},
        {"the second pixel", 0, 1},
        {"a quarter", 0.25, 0},
        {"the middle", 0.5, 0},
        {"three quarters", 0.75, 0},
        {"12 pixels before the end", 1, -12},
        {"6 pixels before the end", 1, -6},
        {"2 pixels before the end", 1, -2},
        {"the last pixel", 1, 0},
    };
    RunAsUser([&] {
        QRect slider;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            ASSERT_TRUE(OpenFile(file));
            const int before = WaitForPicture(25, 60);
            ASSERT_GE(before, 0);
            if (slider.isEmpty())
                slider = Place(Main, IDC_SLIDER_FILE);
            ASSERT_FALSE(slider.isEmpty());
            const int last = slider.width() - 1;
            const int x = static_cast<int>(row.share * last) + row.pixels;
            // The picture at that place: its share of the 20 s, the last one at the end.
            const int target = std::min(kPictures - 1, x * kPictures / last);
            user->Click(QPoint(slider.left() + x, slider.center().y()));
            // The first picture that is no step of the play from before the click.
            int moved = -1;
            const bool landed = onscreen::Eventually(
                [&] {
                    const int n = Shown();
                    if (n >= 0 && (n < before - 2 || n > before + 25))
                        moved = n;
                    return moved >= 0;
                },
                std::chrono::milliseconds(3000));
            ASSERT_TRUE(landed) << "picture " << Shown() << " stands; the place asks for picture " << target;
            EXPECT_GE(moved, target - 3) << "the place asks for picture " << target;
            EXPECT_LE(moved, target + 6) << "the place asks for picture " << target;
            if (target >= kPictures - 4) {
                EXPECT_TRUE(onscreen::Eventually([&] { return ShowsStopped(); }, kShowTime))
                    << "the file ends";
                EXPECT_EQ(Shown(), kPictures - 1) << "its last picture stands";
            }
        }
    });
}

// A file the player cannot play for its picture size, or for a track it lacks, is refused with a message
// that names the file and says why: the size and what the player plays, or the track that is missing.
TEST_F(PlaybackAsUser, ARefusalSaysWhatTheFileLacks) {
    const auto marked = MarkedFile("320x240", 50);
    if (marked.empty())
        GTEST_SKIP() << "ffmpeg with libx264 is not installed";
    // The marked file without one of its tracks.
    const auto without = [&](const char* name, const char* option) {
        const std::filesystem::path out = folder / name;
        EXPECT_EQ(std::system(("ffmpeg -v error -y -i '" + marked.string() + "' -c copy " + option + " '" +
                               out.string() + "'")
                                  .c_str()),
                  0);
        return out;
    };
    struct Row {
        const char* name;
        std::filesystem::path file;
        std::vector<const wchar_t*> says;
    };
    const Row rows[] = {
        {"1024 x 576", MarkedFile("1024x576", 50, "baseline", "", "1024x576"), {L"1024 x 576", L"720 x 576"}},
        {"1280 x 720", MarkedFile("1280x720", 50, "baseline", "", "1280x720"), {L"1280 x 720", L"720 x 576"}},
        {"no sound track", without("no-sound.mp4", "-an"), {L"no sound track"}},
        {"no picture track", without("no-picture.mp4", "-vn"), {L"no picture track"}},
    };
    RunAsUser([&] {
        WatchLive();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            ASSERT_TRUE(OpenFile(row.file));
            const std::wstring text = onscreen::AnswerMessage(*user, kShowTime).value_or(L"");
            ASSERT_FALSE(text.empty()) << "a message says why the file does not play";
            EXPECT_NE(text.find(row.file.filename().wstring()), std::wstring::npos) << "it names the file";
            for (const wchar_t* part : row.says)
                EXPECT_NE(text.find(part), std::wstring::npos) << "it says " << platform::ToUtf8(part);
            EXPECT_EQ(text.find(L"a part of the player is missing"), std::wstring::npos)
                << "not only that something may be missing";
            EXPECT_TRUE(
                onscreen::Eventually([&] { return ShowsColourBars(user->Grab(VideoArea())); }, kShowTime))
                << "live view comes back";
        }
    });
}

// The box's marked stream (tools/make-fixtures/make-marked-stream.sh): 800 field pictures of 720 x 288, 50 a
// second, each numbered in a band of 16 blocks across its top rows, white for a set bit. The box loops it
// and marks its field pairs where a case says. Live view records it with the record button, and the user
// plays the recording.
class RecordedPlaybackAsUser : public PlaybackAsUser {
protected:
    static constexpr int kLoop = 800; // pictures before the numbers begin again

    void SetUp() override {
        PlaybackAsUser::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const recordsync::MarkedStream stream =
            recordsync::MakeMarkedStream("recorded-playback", {"720x288:800"});
        if (stream.toolsMissing)
            GTEST_SKIP() << stream.problem;
        ASSERT_TRUE(stream.made) << stream.problem;
        stream_ = stream.folder;
    }
    void MarkFieldPairs(testbox::FieldPairMarks marks) {
        testbox::ScriptLiveBox(box, "ABC234", testbox::LiveRecords::Load(stream_, marks));
    }

    // The number in the band of the stream's pictures as the video area shows it; -1 while no picture is
    // shown (the picture below the band is dark) or the band cannot be read.
    int BandShown() {
        const QImage area = user->Grab(VideoArea());
        if (area.isNull() || area.width() < 32 || area.height() < 48)
            return -1;
        const auto luma = [&](int x, int y) {
            const QRgb p = area.pixel(x, y);
            return (3 * qRed(p) + 6 * qGreen(p) + qBlue(p)) / 10;
        };
        int below = 0;
        for (int x = 0; x < area.width(); ++x)
            below += luma(x, area.height() * 2 / 3);
        if (below < 25 * area.width())
            return -1;
        int number = 0;
        for (int bit = 0; bit < 16; ++bit) {
            const int x = (2 * bit + 1) * area.width() / 32;
            const bool upper = luma(x, area.height() * 8 / 288) > 128;
            if (upper != (luma(x, area.height() * 24 / 288) > 128))
                return -1;
            number |= upper ? 1 << bit : 0;
        }
        return number;
    }
    // How many pictures of the loop `number` comes after `from`.
    static int After(int number, int from) { return ((number - from) % kLoop + kLoop) % kLoop; }

    static bool RecordOn() {
        return onscreen::OnUi([] {
                   auto* main = static_cast<KQ_UI_VeloqDlg*>(Main());
                   return main && main->RecordSwitch().IsOn();
               })
            .value_or(false);
    }
    // Records with the record button until the record time shows `seconds`; the recording's file.
    std::filesystem::path Record(int seconds) {
        EXPECT_TRUE(ClickOn(Main, IDC_BTN_RECORD));
        EXPECT_TRUE(onscreen::Eventually([&] { return ToldPosition().seconds >= seconds; },
                                         std::chrono::seconds(seconds + 20)))
            << "the record time runs";
        EXPECT_TRUE(ClickOn(Main, IDC_BTN_RECORD));
        EXPECT_TRUE(onscreen::Eventually([] { return !RecordOn(); }, kShowTime)) << "the recording ends";
        const std::vector<std::filesystem::path> files = Recordings();
        return files.empty() ? std::filesystem::path() : files.back();
    }

    // Opens the recording as a user does and watches it: the time from Enter to its first picture (numbered
    // `first`, or the picture after it of the same field pair, or one played since the read before), and
    // every read of the band from it until `until` pictures after the first have been shown.
    struct Read {
        double ms = 0; // since Enter
        int number = -1;
    };
    struct Played {
        double firstMs = -1; // -1: the first picture was not seen
        std::vector<Read> seen;
    };
    Played Play(const std::filesystem::path& file, int first, int until) {
        Played played;
        const int before = BandShown(); // what stands until the file shows (a stopped file's picture)
        Clock::time_point opened;
        if (!OpenFile(file, &opened))
            return played;
        const auto since = [&] {
            return std::chrono::duration<double, std::milli>(Clock::now() - opened).count();
        };
        // Up to the first picture's wait and the play to `until` (50 pictures a second), with time to spare.
        const double limit = 20000 + 40.0 * until;
        double readBefore = 0;
        for (double ms = 0; ms < limit;) {
            const int number = BandShown();
            ms = since(); // the read is over by now
            // A read takes its time, longer in a loaded run: the pictures played since the read before
            // (50 a second) may have come and gone unseen after the first.
            const int playedMeanwhile = static_cast<int>(50 * (ms - readBefore) / 1000);
            readBefore = ms;
            if (played.firstMs < 0 && number >= 0 && number != before &&
                After(number, first) <= 1 + playedMeanwhile)
                played.firstMs = ms;
            if (played.firstMs >= 0)
                played.seen.push_back({ms, number});
            if (played.firstMs >= 0 && number >= 0 && After(number, first) >= until &&
                After(number, first) < kLoop / 2)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return played;
    }
    // Whether the reads after the first picture show every picture on at the pace of play: never dark,
    // never back, never further than play goes meanwhile, never standing longer than a few pictures.
    static std::string Gaps(const std::vector<Read>& seen, int first) {
        std::string gaps;
        const Read* last = nullptr;
        for (const Read& s : seen) {
            if (s.number < 0) {
                gaps += " dark at " + std::to_string(static_cast<int>(s.ms)) + " ms;";
                continue;
            }
            if (last) {
                const int step = After(s.number, first) - After(last->number, first);
                if (step < 0 || step > 50 * (s.ms - last->ms) / 1000 + 6)
                    gaps += " " + std::to_string(last->number) + " to " + std::to_string(s.number) + ";";
                if (step == 0 && s.ms - last->ms > 300)
                    gaps += " " + std::to_string(s.number) + " stands " +
                            std::to_string(static_cast<int>(s.ms - last->ms)) + " ms;";
            }
            if (!last || s.number != last->number)
                last = &s;
        }
        return gaps;
    }

    std::string stream_;
};

// A recording begun between two of the box's field-pair marks (the box marks its field pairs 1 s into its
// stream, then only 20 s later) plays from its first picture within half a second of Enter in the file
// dialog, from live view as from a stopped file, and every picture after it.
TEST_F(RecordedPlaybackAsUser, ARecordingBegunBetweenTwoMarksPlaysFromItsFirstPicture) {
    MarkFieldPairs(testbox::FieldPairMarks::Every(20000, 1000));
    for (const bool fromLive : {true, false}) {
        SCOPED_TRACE(fromLive ? "from live view" : "from a stopped file");
        RunAsUser([&] {
            LogInByAddress();
            // Two seconds of the box's pictures: its first mark is past.
            int shown = -1;
            ASSERT_TRUE(onscreen::Eventually([&] { return (shown = BandShown()) >= 0; }, kShowTime))
                << "live view shows the box's picture";
            ASSERT_TRUE(onscreen::Eventually(
                [&] {
                    const int now = BandShown();
                    return now >= 0 && After(now, shown) >= 100 && After(now, shown) < kLoop / 2;
                },
                kShowTime));
            const std::filesystem::path file = Record(3);
            const recordsync::Recording recording = recordsync::ReadRecording(file.string());
            ASSERT_GE(recording.pictures.size(), 100u) << file;
            const int first = recording.pictures.front().number;
            EXPECT_EQ(recording.pictures.front().fieldPairMark, 1)
                << "the file begins with the field pairs in force, as live view showed them";
            EXPECT_TRUE(std::none_of(recording.pictures.begin() + 1, recording.pictures.end(),
                                     [](const recordsync::Picture& p) { return p.fieldPairMark != -1; }))
                << "the box's next mark comes after the recording";
            if (!fromLive) {
                ASSERT_TRUE(OpenFile(file));
                ASSERT_TRUE(onscreen::Eventually(
                    [&] {
                        const int n = BandShown();
                        return n >= 0 && After(n, first) >= 50 && After(n, first) < kLoop / 2;
                    },
                    kShowTime));
                ASSERT_TRUE(ClickOn(Main, IDC_BTN_STOP));
                ASSERT_TRUE(onscreen::Eventually([&] { return ShowsStopped(); }, kShowTime));
                // Stop goes back to the file's start: the picture that stands is the one it stopped on or,
                // in a loaded run, one of the file's first pictures (seen 12 and 14 past its first); what
                // counts is that it is not the first.
                const int standing = BandShown();
                ASSERT_GE(standing, 0);
                ASSERT_GE(After(standing, first), 1) << "the stopped file shows a later picture";
            }
            const Played played = Play(file, first, 100);
            std::printf("[ measure  ] first picture of a recording begun between two marks %s: %.3f s\n",
                        fromLive ? "from live view" : "from a stopped file", played.firstMs / 1000);
            ASSERT_GE(played.firstMs, 0) << "the recording's first picture, " << first << ", is shown";
            EXPECT_LT(played.firstMs, 500) << "ms from Enter to the first picture";
            EXPECT_EQ(Gaps(played.seen, first), "") << "every picture after it";
        });
        if (HasFailure())
            return;
    }
}

// A recording begun before the box's first field-pair mark (6 s into its stream) holds frames up to it
// and field pairs from it on: it plays from its first picture within half a second of Enter, through the
// change, every picture of both parts.
TEST_F(RecordedPlaybackAsUser, ARecordingOfFramesThenFieldPairsShowsBothParts) {
    MarkFieldPairs(testbox::FieldPairMarks::Every(60000, 6000));
    RunAsUser([&] {
        LogInByAddress();
        // At once: the recording begins with what the box sent before the press.
        ASSERT_TRUE(onscreen::Eventually([&] { return Pressable(IDC_BTN_RECORD); }, kShowTime));
        const std::filesystem::path file = Record(9);
        const recordsync::Recording recording = recordsync::ReadRecording(file.string());
        ASSERT_GE(recording.pictures.size(), 200u) << file;
        EXPECT_EQ(recording.pictures.front().fieldPairMark, -1) << "the file begins with frames";
        const auto mark = std::find_if(recording.pictures.begin(), recording.pictures.end(),
                                       [](const recordsync::Picture& p) { return p.fieldPairMark == 1; });
        ASSERT_NE(mark, recording.pictures.end()) << "the box's mark is in the file";
        const int first = recording.pictures.front().number;
        const int change = After(mark->number, first);
        ASSERT_GT(change, 25) << "a part of frames";
        ASSERT_LT(change + 75, static_cast<int>(recording.pictures.size())) << "a part of field pairs";
        const Played played = Play(file, first, change + 50);
        std::printf("[ measure  ] first picture of frames then field pairs: %.3f s\n", played.firstMs / 1000);
        ASSERT_GE(played.firstMs, 0) << "the recording's first picture, " << first << ", is shown";
        EXPECT_LT(played.firstMs, 500) << "ms from Enter to the first picture";
        EXPECT_EQ(Gaps(played.seen, first), "") << "every picture of both parts";
        ASSERT_FALSE(played.seen.empty());
        EXPECT_GE(After(played.seen.back().number, first), change + 50) << "played past the change";
    });
}

} // namespace
