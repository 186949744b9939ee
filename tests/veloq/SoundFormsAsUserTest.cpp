// Live view of a box whose sound is not the 32000 Hz stereo it normally sends (48000 Hz; 44100 Hz mono): the
// user sees the picture move on without standing still, and hears the sound, converted to what the audio
// renderer plays. The sound is read where the user hears it: SDL's disk driver keeps what it is given to
// play (this test's process opens SDL's audio first).
#include "UserFixture.h"

#include "tests/support/ReadFile.h"
#include "tests/support/recordsync/MarkedStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct SoundForm {
    const char* name;
    const char* audio; // RATE:CHANNELS of the marked stream's sound
};

void PrintTo(const SoundForm& form, std::ostream* os) {
    *os << form.name;
}

class VeloqSoundForms : public VeloqUserTest, public ::testing::WithParamInterface<SoundForm> {
protected:
    void SetUp() override {
        played_ = (folder / "played.raw").string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", played_.c_str(), 1);
        VeloqUserTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const recordsync::MarkedStream stream = recordsync::MakeMarkedStream(
            std::string("sound-") + GetParam().name, {"720x288:400"}, GetParam().audio);
        if (stream.toolsMissing)
            GTEST_SKIP() << stream.problem;
        ASSERT_TRUE(stream.made) << stream.problem;
        testbox::ScriptLiveBox(box, "ABC234", testbox::LiveRecords::Load(stream.folder));
    }
    void TearDown() override {
        VeloqUserTest::TearDown();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    // The longest time the video area showed one picture, watched for the given time.
    std::chrono::milliseconds longestStill(std::chrono::milliseconds watched) {
        const QRect area = VideoArea();
        QImage last = user->Grab(area);
        Clock::time_point since = Clock::now();
        std::chrono::milliseconds longest{0};
        for (const Clock::time_point end = Clock::now() + watched; Clock::now() < end;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            QImage now = user->Grab(area);
            if (now != last) {
                last = std::move(now);
                since = Clock::now();
            }
            longest = std::max(longest,
                               std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since));
        }
        return longest;
    }

    std::string played_;
};

TEST_P(VeloqSoundForms, ThePictureMovesOnAndTheSoundIsHeard) {
    RunAsUser([&] {
        LogInByAddress();
        // The first picture stands until enough sound has come to play: the picture moves once it has
        // moved on for a second.
        ASSERT_TRUE(onscreen::Eventually([&] { return longestStill(std::chrono::seconds(1)).count() < 300; },
                                         kShowTime))
            << "the picture moves";
        EXPECT_LT(longestStill(std::chrono::seconds(5)), std::chrono::milliseconds(500))
            << "the picture never stands still for long";
    });
    // What SDL played: 16-bit stereo at 32000 Hz. Every 0.5 s the stream's sound has a 64 ms burst of
    // 1 kHz over quiet noise: the bursts are heard, at their pitch (played at another rate than their own,
    // they would not keep it).
    const std::vector<uint8_t> bytes = readFile(played_);
    const size_t frames = bytes.size() / 4;
    ASSERT_GT(frames, 32000u) << "more than a second of sound was played";
    std::vector<int16_t> left(frames);
    for (size_t i = 0; i < frames; ++i)
        std::memcpy(&left[i], &bytes[i * 4], 2);
    constexpr size_t kBlock = 512; // 16 ms
    std::vector<double> energy;
    for (size_t at = 0; at + kBlock <= frames; at += kBlock) {
        double sum = 0;
        for (size_t i = at; i < at + kBlock; ++i)
            sum += double(left[i]) * left[i];
        energy.push_back(sum / kBlock);
    }
    const double loudest = *std::max_element(energy.begin(), energy.end());
    EXPECT_GT(std::sqrt(loudest), 1000.0) << "a burst is heard";
    std::vector<double> pitches; // of the blocks inside a burst
    for (size_t b = 0; b < energy.size(); ++b) {
        if (energy[b] < loudest / 4)
            continue;
        int rising = 0;
        for (size_t i = b * kBlock + 1; i < (b + 1) * kBlock; ++i)
            rising += left[i - 1] < 0 && left[i] >= 0;
        pitches.push_back(rising * 32000.0 / kBlock);
    }
    ASSERT_GE(pitches.size(), 8u) << "bursts every half second";
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    EXPECT_NEAR(pitches[pitches.size() / 2], 1000.0, 80.0) << "the bursts keep their pitch";
}

INSTANTIATE_TEST_SUITE_P(Forms, VeloqSoundForms,
                         ::testing::Values(SoundForm{"48kHz", "48000:2"}, SoundForm{"mono44kHz", "44100:1"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
