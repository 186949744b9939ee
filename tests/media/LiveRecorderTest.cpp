// The recorder alone, without a live context: the units handed to it as the parser receives them, a
// channel or source change (the dispatcher's drop of the caches) at the moments that decide what the
// recording holds, and the file read back with libavformat.
#include "media/LiveRecorder.h"

#include "platform/win32/Messages.h"

#include "tests/media/Mp4Readback.h"
#include "tests/media/RecordStream.h"
#include "tests/media/RecorderTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

using recordstream::Bytes;
using recordstream::Stream;

class LiveRecorderTest : public ::testing::Test {
protected:
    LiveRecorderTest() : recorder_(nullptr) {
        recorder_.SetLivePicture({720, 480, false, true, 4});
        RecordEnvironment environment = DefaultRecordEnvironment();
        environment.freeSpace = [](const std::wstring&, ULONGLONG* bytes) {
            *bytes = 1ull << 40;
            return true;
        };
        recorder_.SetRecordEnvironment(environment);
    }

    // The units of the stream in the order the parser receives them; each with the index of its video unit
    // (the audio ones with that of the next video unit).
    void receiving(const Stream& stream) {
        recordstream::pushInOrder(
            stream,
            [&](const Bytes& u) {
                order_.push_back({LiveRecorder::Video, &u, video_++});
            },
            [&](const Bytes& u) {
                order_.push_back({LiveRecorder::Audio, &u, video_});
            });
    }
    // Hands the recorder the units before video unit `video`, from where the last call ended.
    void receiveUpTo(size_t video) {
        for (; next_ < order_.size() && order_[next_].video < video; ++next_)
            recorder_.UnitReceived(order_[next_].stream, order_[next_].unit->data(),
                                   static_cast<DWORD>(order_[next_].unit->size()));
    }
    void receiveRest() { receiveUpTo(SIZE_MAX); }
    // The box no longer sends the units before video unit `video`.
    void skipUpTo(size_t video) {
        while (next_ < order_.size() && order_[next_].video < video)
            ++next_;
    }
    // A channel or source change, as the control dispatcher tells it.
    void change() {
        recorder_.DropCachedVideo();
        recorder_.DropCachedAudio();
    }
    static size_t picturesFrom(const Stream& stream, size_t video) {
        size_t pictures = 0;
        for (size_t i = video; i < stream.video.size(); ++i)
            pictures += stream.video[i].picture;
        return pictures;
    }

    struct Received {
        LiveRecorder::Stream stream;
        const Bytes* unit;
        size_t video;
    };
    ScratchFolder folder_;
    LiveRecorder recorder_;
    std::vector<Received> order_;
    size_t video_ = 0;
    size_t next_ = 0;
};

// A change while the file's first units are being taken: those taken before it are dropped, and the file
// begins at the new channel's parameter sets and IDR picture. The new channel's parameter sets differ from
// the old one's, so the file's video track shows where it began.
TEST_F(LiveRecorderTest, AChangeWhileTheFirstUnitsAreTakenBeginsTheFileAfterIt) {
    const Bytes oldSps = recordstream::fixtureSps(720, 240), newSps = recordstream::fixtureSps(352, 240);
    // The old channel sends units 0 to 4 (parameter sets, IDR picture, three pictures); the new one from unit
    // 44 (parameter sets, IDR picture, ...) on.
    const Stream stream = recordstream::makeStream(132, 175, {{0, oldSps}, {44, newSps}});
    receiving(stream);
    ASSERT_EQ(recorder_.BeginRecord(folder_.wfile("rec.mp4")), S_OK);
    receiveUpTo(5);
    HRESULT opened = E_FAIL;
    std::thread opening([&] { opened = recorder_.OpenFirstRecordFile(); });
    // The open has taken the five units and waits for five more.
    EXPECT_TRUE(platform::PumpUntil([&] { return recorder_.VideoRecordRing()->UsedBytes() == 0; }, 20000));
    change();
    skipUpTo(44);
    receiveRest();
    opening.join();
    ASSERT_EQ(opened, S_OK);
    ASSERT_EQ(recorder_.StopRecord(), S_OK);

    const ReadMp4 file = readMp4(folder_.file("rec.mp4"));
    ASSERT_TRUE(file.opened);
    ASSERT_EQ(file.tracks.size(), 2u);
    const ReadTrack& video = file.tracks[0];
    EXPECT_EQ(avcSps(video), newSps) << "the video track is made from the new channel's parameter sets";
    ASSERT_FALSE(video.samples.empty());
    EXPECT_TRUE(video.samples[0].sync);
    EXPECT_EQ(video.samples.size(), picturesFrom(stream, 44))
        << "the new channel's pictures, none of the old";
    EXPECT_FALSE(std::filesystem::exists(folder_.file("rec_01.mp4")));
}

// A change once the file has begun goes on in the same file: the units received before it that the record
// thread has not written yet (here those past its first cycle, which waits for more sound) stay in it.
TEST_F(LiveRecorderTest, AChangeOnceTheFileHasBegunLosesNothing) {
    // The fixture's second loop begins with parameter sets and an IDR picture at unit 44, the same ones.
    const Stream stream = recordstream::makeStream(88, 120);
    receiving(stream);
    ASSERT_EQ(recorder_.BeginRecord(folder_.wfile("rec.mp4")), S_OK);
    receiveUpTo(12);
    ASSERT_EQ(recorder_.OpenFirstRecordFile(), S_OK) << "the file's first ten units are there";
    receiveUpTo(44);
    change();
    receiveRest();
    ASSERT_EQ(recorder_.StopRecord(), S_OK);

    const ReadMp4 file = readMp4(folder_.file("rec.mp4"));
    ASSERT_TRUE(file.opened);
    ASSERT_EQ(file.tracks.size(), 2u);
    const ReadTrack& video = file.tracks[0];
    ASSERT_FALSE(video.samples.empty());
    EXPECT_TRUE(video.samples[0].sync);
    EXPECT_EQ(video.samples.size(), picturesFrom(stream, 0)) << "every picture, before and after the change";
    EXPECT_FALSE(std::filesystem::exists(folder_.file("rec_01.mp4")));
}

} // namespace
