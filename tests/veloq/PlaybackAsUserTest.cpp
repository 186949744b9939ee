// A user plays MP4 files: opens them from the open button's menu and the file dialog (typing the path),
// watches, fast-forwards and rewinds, seeks with the position slider, pauses, stops, and goes back to live
// view. The files are made at test time with each picture's number in a band across its middle
// (tools/make-fixtures/make-marked-mp4.sh); what the video area shows is read from the screen.
#include "UserFixture.h"

#include "app/Language.h"
#include "platform/win32/Profile.h"
#include "tests/support/recordsync/MarkedStream.h"

#include <QImage>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPicturesPerSecond = 25;
constexpr unsigned kReturn = 0xff0d;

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

    // Opens a file as a user does: the open button, "Local file" in its menu, the path typed into the file
    // dialog, Enter; opened is the time Enter went in. False when a step did not come.
    bool OpenFile(const std::filesystem::path& path, Clock::time_point* opened = nullptr) {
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
        user->Type(path.string());
        fileArea_ = VideoArea();
        // No pace after Enter: the time of the first picture counts from it.
        user->SetPace(nullptr);
        if (opened)
            *opened = Clock::now();
        user->Key(kReturn);
        user->SetPace(onscreen::Settle);
        return true;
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

} // namespace
