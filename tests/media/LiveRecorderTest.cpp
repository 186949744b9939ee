// The recorder alone, without a live context: the units handed to it as the parser receives them, a
// channel or source change (the dispatcher's drop of the caches) at the moments that decide what the
// recording holds, and the file read back with libavformat.
#include "media/LiveRecorder.h"
#include "media/AccessUnitKind.h"

#include "platform/win32/Messages.h"

#include "tests/media/Mp4Readback.h"
#include "tests/media/RecordStream.h"
#include "tests/media/RecorderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The NAL units of an MP4 video sample (each behind its 4-byte length), without their lengths.
std::vector<Bytes> sampleNals(const std::vector<uint8_t>& sample) {
    std::vector<Bytes> nals;
    for (size_t at = 0; at + 4 <= sample.size();) {
        const size_t length = size_t{sample[at]} << 24 | size_t{sample[at + 1]} << 16 |
                              size_t{sample[at + 2]} << 8 | sample[at + 3];
        if (length > sample.size() - at - 4)
            break;
        nals.emplace_back(sample.begin() + at + 4, sample.begin() + at + 4 + length);
        at += 4 + length;
    }
    return nals;
}

// The field-pair SEI the box sends: pictures from here on are the fields of field pairs (or, with false,
// frames).
Bytes fieldPairSei(bool fieldPairs) {
    return {0x06, 0xE0, 0x01, uint8_t(fieldPairs ? 1 : 0), 0x80};
}

// Every file of a recording begins as live view shows the stream at that point: its first sample carries
// the field-pair SEI when the box's last SEI before it said field pairs, and nothing more otherwise; the
// rest of the file is as the box sent it. The box sends the SEI ahead of one IDR picture of several: the
// recording (from the cached group of pictures, unit 57) and its rollover file (a new sequence parameter
// set at unit 132) begin between two of them. The last SEI may also have come before this live view
// began (before a file was played, a source changed): the recorder is told the state it left.
TEST_F(LiveRecorderTest, EveryFileBeginsWithTheFieldPairStateInForce) {
    struct Mark {
        size_t unit; // the SEI goes in front of this unit's NAL units
        bool fieldPairs;
    };
    struct Row {
        const char* name;
        bool told; // field pairs before the first unit, as the last live view of the stream left it
        std::vector<Mark> marks;
        bool firstFile;    // field pairs at the first file's first picture
        bool rolloverFile; // and at the rollover file's
    };
    const Row rows[] = {
        {"field pairs since an SEI long before", false, {{0, true}}, true, true},
        {"frames since an SEI for frames", false, {{0, true}, {20, false}}, false, false},
        {"no SEI at all", false, {}, false, false},
        {"the file's first unit carries the SEI itself", false, {{57, true}}, true, true},
        {"field pairs from the middle of the first file", false, {{100, true}}, false, true},
        {"frames from the middle of the first file", false, {{0, true}, {100, false}}, true, false},
        {"field pairs since an SEI before this live view", true, {}, true, true},
        {"field pairs before this live view, frames since", true, {{20, false}}, false, false},
    };
    const Bytes newSps = recordstream::fixtureSps(352, 240);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Stream stream = recordstream::makeStream(176, 230, {{132, newSps}});
        for (const Mark& mark : row.marks) {
            const Bytes sei = withStartCode(fieldPairSei(mark.fieldPairs));
            Bytes& media = stream.video[mark.unit].media;
            media.insert(media.begin() + 4, sei.begin(), sei.end());
        }
        const ScratchFolder folder;
        LiveRecorder recorder(nullptr);
        recorder.SetLivePicture({720, 480, false, true, 4});
        recorder.SetStreamFieldPairs(row.told);
        RecordEnvironment environment = DefaultRecordEnvironment();
        environment.freeSpace = [](const std::wstring&, ULONGLONG* bytes) {
            *bytes = 1ull << 40;
            return true;
        };
        recorder.SetRecordEnvironment(environment);
        std::vector<std::pair<LiveRecorder::Stream, const Bytes*>> order;
        recordstream::pushInOrder(
            stream, [&](const Bytes& u) { order.emplace_back(LiveRecorder::Video, &u); },
            [&](const Bytes& u) { order.emplace_back(LiveRecorder::Audio, &u); });
        size_t next = 0, received = 0;
        // Hands the recorder the units before video unit `unit` and the sound up to it.
        const auto receiveUpTo = [&](size_t unit) {
            for (; next < order.size() && (order[next].first == LiveRecorder::Audio || received < unit);
                 ++next) {
                received += order[next].first == LiveRecorder::Video;
                recorder.UnitReceived(order[next].first, order[next].second->data(),
                                      static_cast<DWORD>(order[next].second->size()));
            }
        };
        receiveUpTo(62);
        ASSERT_EQ(recorder.BeginRecord(folder.wfile("rec.mp4")), S_OK);
        receiveUpTo(72);
        ASSERT_EQ(recorder.OpenFirstRecordFile(), S_OK);
        receiveUpTo(order.size());
        // Four cycles of 32 sound units from unit 57 on reach past unit 132, where the next file begins.
        ASSERT_TRUE(platform::PumpUntil([&] { return recorder.RecordCycles() >= 4; }, 20000));
        ASSERT_EQ(recorder.StopRecord(), S_OK);

        struct File {
            const char* name;
            size_t firstUnit, endUnit;
            bool fieldPairs;
        };
        for (const File& f :
             {File{"rec.mp4", 57, 132, row.firstFile}, File{"rec_01.mp4", 132, 176, row.rolloverFile}}) {
            SCOPED_TRACE(f.name);
            const ReadMp4 file = readMp4(folder.file(f.name));
            ASSERT_TRUE(file.opened);
            ASSERT_FALSE(file.tracks.empty());
            const ReadTrack& track = file.tracks[0];
            ASSERT_FALSE(track.samples.empty());
            EXPECT_TRUE(track.samples[0].sync);
            // The first sample: the NAL units of the parameter-set unit and the IDR unit as the box sent
            // them, behind the field-pair SEI where it was added.
            std::vector<Bytes> sent;
            for (size_t unit : {f.firstUnit, f.firstUnit + 1}) {
                const Bytes& media = stream.video[unit].media;
                for (const Bytes& nal : splitNals(Bytes(media.begin() + 4, media.end())))
                    sent.push_back(nal);
            }
            const bool ownSei = std::any_of(row.marks.begin(), row.marks.end(),
                                            [&](const Mark& m) { return m.unit == f.firstUnit; });
            const bool added = f.fieldPairs && !ownSei;
            if (added)
                sent.insert(sent.begin(), fieldPairSei(true));
            EXPECT_EQ(sampleNals(track.samples[0].data), sent);
            // What a decoder of the file holds at its first picture.
            Bytes annexB;
            for (const Bytes& nal : sampleNals(track.samples[0].data)) {
                const Bytes coded = withStartCode(nal);
                annexB.insert(annexB.end(), coded.begin(), coded.end());
            }
            EXPECT_EQ(ScanAccessUnit(annexB.data(), annexB.size()).fieldPairs.value_or(false), f.fieldPairs);
            // Beside it, only the field-pair SEIs the box sent within the file.
            const auto marksIn = std::count_if(row.marks.begin(), row.marks.end(), [&](const Mark& m) {
                return m.unit >= f.firstUnit && m.unit < f.endUnit;
            });
            size_t seis = 0;
            for (const ReadSample& sample : track.samples)
                for (const Bytes& nal : sampleNals(sample.data))
                    seis += nal == fieldPairSei(true) || nal == fieldPairSei(false);
            EXPECT_EQ(seis, static_cast<size_t>(marksIn) + (added ? 1 : 0));
        }
    }
}

} // namespace
