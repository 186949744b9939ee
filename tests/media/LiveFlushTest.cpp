// A flush of the live view's input rings, as the control dispatcher makes it after a change of channel,
// over the real live graph (SDL's dummy audio, the video window's surface kept): the stream that follows is
// shown from its IDR picture at once, while the sound has not come again and the graph waits for it, and
// nothing of what came before the flush is shown after it, nor any picture predicted from it, also when
// the new stream's IDR picture came before the flush and went with it.
#include "PlaybackCapture.h"

#include "media/Player.h"
#include "platform/gdi/WindowDc.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Messages.h"
#include "tests/support/PictureReference.h"
#include "tests/support/RgbModel.h"
#include "tests/support/fakes/StreamFixture.h"
#include "tests/support/fakes/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 720, kFieldHeight = 288, kFrameHeight = 2 * kFieldHeight;
constexpr DWORD kWait = 10000; // ends as soon as what it waits for is there

// The stream fixture: units 0 and 33 and 66 are parameter sets before the IDR pictures of its three groups
// of 32 fields, which begin with fields 0, 32 and 64.
constexpr size_t kSecondGroup = 33, kThirdGroup = 66;
constexpr size_t kSecondIdrField = 32, kThirdIdrField = 64;

// The field pair that begins with ffmpeg's field `first` of the fixture, joined by a fresh deinterlacer of
// ours, as the window shows it.
capture::Frame freshPair(const std::vector<Bytes>& fields, size_t first) {
    const std::vector<Bytes> frames =
        picref::joinFieldPairs({fields[first], fields[first + 1]}, kWidth, kFieldHeight);
    return frames.empty() ? capture::Frame() : rgbmodel::fromPlanar(frames[0], kWidth, kFrameHeight);
}

class LiveFlushTest : public ::testing::Test {
protected:
    void SetUp() override {
        fields_ = picref::ffmpegPictures(std::string(VELOQ_FIXTURES_DIR) + "/stream/video.264",
                                         (folder_ / "reference.yuv").string(), kWidth, kFieldHeight);
        if (fields_.size() <= kThirdIdrField + 1)
            GTEST_SKIP() << "ffmpeg is not installed";
        window_ = platform::CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        platform::gdi::SetWindowClientSize(window_, kWidth, kFrameHeight);
        platform::dshow::RegisterVideoSurface(window_, &surface_);
        player_ = std::make_unique<KQ_AV_Player>();
        player_->SetMainWindow(window_);
        player_->SetVideoWindow(window_);
        player_->SetSizeClass(4);
        player_->SetVideoStandard(0); // 720 x 576
        ASSERT_EQ(player_->StartLive(), S_OK);
        // The volume bar the start shows must be gone, with the mixer bitmap, before the first frame.
        ASSERT_TRUE(player_->Osd());
        player_->Osd()->HideOverlay();
        ASSERT_TRUE(platform::PumpUntil([&] { return !player_->Osd()->Looping(); }, kWait));
        player_->Osd()->DisableMixer();
    }
    void TearDown() override {
        player_.reset();
        if (window_) {
            platform::dshow::UnregisterVideoSurface(window_);
            DestroyWindow(window_);
        }
    }

    void push(size_t from, size_t to) {
        const auto sink = player_->LiveSink();
        ASSERT_TRUE(sink);
        const std::vector<streamfixture::Unit>& units = streamfixture::fixture().units();
        for (size_t i = from; i < to && i < units.size(); ++i)
            sink->PushVideo(units[i].media.data(), static_cast<DWORD>(units[i].media.size()), goOn_);
    }

    // The first group of the fixture plays with its sound (enough of it for the graph to run) until a few
    // frames were shown; then the dispatcher flushes the rings, video first, as after a channel reply.
    // frames: how many frames had been shown before the flush.
    void playThenFlush(size_t pushedBefore, size_t* frames) {
        pushSound(0, SIZE_MAX);
        push(0, pushedBefore);
        ASSERT_TRUE(platform::PumpUntil([&] { return surface_.count() >= 3; }, kWait))
            << "the first group plays";
        *frames = surface_.count();
        player_->FlushVideo();
        player_->FlushAudio();
    }

    // The fixture's sound units from..to-1.
    void pushSound(size_t from, size_t to) {
        const auto sink = player_->LiveSink();
        ASSERT_TRUE(sink);
        size_t index = 0;
        for (const streamfixture::Record& r : streamfixture::fixture().records())
            if (!r.video && index++ >= from && index <= to) {
                Bytes unit;
                streamfixture::appendLe(unit, r.timestamp, 4);
                unit.insert(unit.end(), r.payload.begin(), r.payload.end());
                sink->PushAudio(unit.data(), static_cast<DWORD>(unit.size()), goOn_);
            }
    }

    // Waits for `expected` to be shown after the first `before` frames: true when it is, with at most one
    // frame before it (one the renderer was showing as the flush came).
    ::testing::AssertionResult shownNext(size_t before, const capture::Frame& expected) {
        size_t at = before;
        const bool shown = platform::PumpUntil(
            [&] {
                if (surface_.count() <= at)
                    return false;
                const std::vector<capture::Frame> frames = surface_.frames();
                for (; at < frames.size(); ++at)
                    if (frames[at] == expected)
                        return true;
                return false;
            },
            kWait);
        if (!shown)
            return ::testing::AssertionFailure()
                   << "not shown; " << surface_.count() - before << " other frames after the flush";
        if (at > before + 1)
            return ::testing::AssertionFailure() << at - before << " other frames before it after the flush";
        return ::testing::AssertionSuccess();
    }

    TempFolder folder_;
    std::vector<Bytes> fields_;
    HWND window_ = nullptr;
    capture::RecordingSurface surface_;
    std::unique_ptr<KQ_AV_Player> player_;
    const std::atomic<bool> goOn_{false};
};

// The units that follow the flush begin with the second group's parameter sets and IDR picture: that
// picture is shown at once, though no sound follows the flush.
TEST_F(LiveFlushTest, TheNewStreamIsShownFromItsIdrPictureAtOnce) {
    size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(playThenFlush(kSecondGroup, &before));
    push(kSecondGroup, kThirdGroup);
    EXPECT_TRUE(shownNext(before, freshPair(fields_, kSecondIdrField)));
}

// The old channel's sound and pictures still on their way go on for a while after the flush; the new
// channel comes from its IDR picture after them, and that is the first picture shown.
TEST_F(LiveFlushTest, TheNewStreamIsShownAtOnceAlsoAfterMoreOfTheOld) {
    size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(playThenFlush(kSecondGroup - 8, &before));
    pushSound(0, 8);
    push(kSecondGroup - 8, kSecondGroup);
    push(kSecondGroup, kThirdGroup);
    EXPECT_TRUE(shownNext(before, freshPair(fields_, kSecondIdrField)));
}

// The second group's parameter sets and IDR picture came just before the flush (the box switched before
// its answer arrived) and went with it: its pictures after the flush are not shown, predicted from what is
// gone; the third group's IDR picture is the first one shown.
TEST_F(LiveFlushTest, PicturesWithoutTheirIdrPictureAreNotShown) {
    size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(playThenFlush(kSecondGroup + 2, &before));
    push(kSecondGroup + 2, kThirdGroup + 6);
    EXPECT_TRUE(shownNext(before, freshPair(fields_, kThirdIdrField)));
}

} // namespace
