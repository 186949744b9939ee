/*
 * Exercises file playback through a DirectShow graph: a File Source Filter reads fixture files and
 * feeds the MP4 demultiplexer's Input pin, which load() connects. The tests check the tracks' pins
 * and media types, refuse missing or non-MP4 files, and play to the end through the audio decoder
 * while H264Sink records the video. They also seek to a key frame or to the end.
 * H264SinkPin::Receive fills the sink's parallel vectors on the streaming thread under the sink's
 * mutex, and the tests read them after EC_COMPLETE. A separate test covers parsing of the avcC
 * record and conversion of length-prefixed units to Annex B.
 */
#include "tests/support/TestFilters.h"

#include "platform/com/Com.h"
#include "platform/dshow/AvcSamples.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/Paths.h"
#include "platform/win32/Text.h"
#include "tests/support/FilterGraphSetup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace testfilters;
using platform::ComPtr;
using platform::Query;

// An input pin that takes H.264 video and keeps the bytes of every sample.
class H264Sink;
// The pin of H264Sink: it records each accepted sample into its filter's vectors and turns end of
// stream into EC_COMPLETE.
class H264SinkPin final : public CBaseInputPin {
public:
    H264SinkPin(H264Sink* filter, CCritSec* lock);
    // S_FALSE for anything but H.264 with a VIDEOINFOHEADER format, so the graph can connect this
    // pin only to an output offering that type.
    HRESULT CheckMediaType(const CMediaType* type) override {
        return *type->Subtype() == MEDIASUBTYPE_H264 && *type->FormatType() == FORMAT_VideoInfo ? S_OK
                                                                                                : S_FALSE;
    }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    // Points back to the owning filter without a reference; the pin is a member of that filter, so
    // the filter outlives it.
    H264Sink* sink_;
};

// A renderer with one input pin. Index i of samples, starts and sync describes the same received
// sample, and all three are guarded by mutex.
class H264Sink final : public RendererFilter {
public:
    // The new filter carries one reference, which the caller takes over (ComPtr::Adopt).
    static H264Sink* make() {
        auto* f = new H264Sink;
        f->AddRef();
        return f;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }

    // Taken by Receive on the streaming thread and by the test thread reading the results.
    std::mutex mutex;
    std::vector<std::vector<BYTE>> samples;
    std::vector<REFERENCE_TIME> starts;
    std::vector<bool> sync;

private:
    // Private so that every H264Sink is made by make() with its starting reference.
    H264Sink() : RendererFilter(L"H264Sink", nullptr, &lock_, GUID_NULL), pin_(this, &lock_) {}
    // Declared before pin_, so it is constructed before the pin that is given its address.
    CCritSec lock_;
    H264SinkPin pin_;
};

H264SinkPin::H264SinkPin(H264Sink* filter, CCritSec* lock)
    : CBaseInputPin(L"H264SinkPin", filter, lock, nullptr, L"In"), sink_(filter) {}

// The base Receive checks the pin's state and the sample; any result other than S_OK, S_FALSE
// included, is passed back and the sample is not recorded.
HRESULT H264SinkPin::Receive(IMediaSample* sample) {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    std::lock_guard lock(sink_->mutex);
    // Copies only the GetActualDataLength bytes in use, not the whole buffer.
    sink_->samples.emplace_back(data, data + sample->GetActualDataLength());
    sink_->starts.push_back(start);
    // IsSyncPoint answers S_OK for a key frame; S_FALSE is stored as false.
    sink_->sync.push_back(sample->IsSyncPoint() == S_OK);
    return S_OK;
}

// Completion is reported as soon as the end of stream arrives, with the filter as the event's
// parameter.
HRESULT H264SinkPin::EndOfStream() {
    return sink_->NotifyEvent(EC_COMPLETE, S_OK,
                              reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(sink_)));
}

// Fixture path under VELOQ_FIXTURES_DIR/media, converted to the wide string the COM calls take.
std::wstring fixture(const char* name) {
    return platform::FromUtf8(std::string(VELOQ_FIXTURES_DIR) + "/media/" + name);
}

class FilePlaybackTest : public ::testing::Test {
protected:
    // The demultiplexer and the file source are only added here; each test connects them through
    // load().
    void SetUp() override {
        graph_ = MakeFilterGraph();
        ASSERT_TRUE(graph_);
        control_ = Query<IMediaControl>(graph_.Get(), IID_IMediaControl);
        events_ = Query<IMediaEventEx>(graph_.Get(), IID_IMediaEventEx);
        demux_ = AddFilterOf(graph_.Get(), CLSID_KqMp4Demux, L"KQ MP4 DeMux");
        source_ = AddFilterOf(graph_.Get(), CLSID_AsyncReader, L"File Source Filter");
    }
    // Stops the graph so its streaming threads end before the members release the filters.
    void TearDown() override { control_->Stop(); }
    // The connection is tried even after a failed Load. The load's failure is then returned in
    // place of the connection result.
    HRESULT load(const std::wstring& path) {
        auto file = Query<IFileSourceFilter>(source_.Get(), IID_IFileSourceFilter);
        const HRESULT loaded = file->Load(path.c_str(), nullptr);
        const HRESULT connected = graph_->ConnectDirect(PinOf(source_.Get(), L"Output").Get(),
                                                        PinOf(demux_.Get(), L"Input").Get(), nullptr);
        return FAILED(loaded) ? loaded : connected;
    }
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IMediaEventEx> events_;
    ComPtr<IBaseFilter> demux_, source_;
};

// Pins are named by track kind and track number: track 1 is video, track 2 is audio.
TEST_F(FilePlaybackTest, DemultiplexerOffersTheTracksUnderTheirTrackNumbers) {
    ASSERT_EQ(load(fixture("clip.mp4")), S_OK);
    ComPtr<IPin> video = PinOf(demux_.Get(), L"Video 1"), audio = PinOf(demux_.Get(), L"Audio 2");
    ASSERT_TRUE(video);
    ASSERT_TRUE(audio);
    AM_MEDIA_TYPE* type = nullptr;
    ComPtr<IEnumMediaTypes> types;
    // ReleaseAndGetAddressOf drops any earlier enumerator before the new one is stored, so the
    // same ComPtr is reused for the audio pin.
    video->EnumMediaTypes(types.ReleaseAndGetAddressOf());
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_H264);
    EXPECT_EQ(type->formattype, FORMAT_VideoInfo);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 176);
    EXPECT_EQ(vih->bmiHeader.biHeight, 144);
    // 400000 units of 100 ns is 40 ms per picture, which is 25 pictures a second.
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    DeleteMediaType(type);
    audio->EnumMediaTypes(types.ReleaseAndGetAddressOf());
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_RAW_AAC1);
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    EXPECT_EQ(wave->nSamplesPerSec, 32000u);
    EXPECT_EQ(wave->nChannels, 2);
    ASSERT_GE(wave->cbSize, 2); // the AudioSpecificConfig follows: AAC-LC (object type 2)
    // Shifting the first byte right by 3 keeps its top five bits, where the object type sits.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(wave + 1)[0] >> 3, 2);
    DeleteMediaType(type);
    auto seeking = Query<IMediaSeeking>(demux_.Get(), IID_IMediaSeeking);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    // 10,000,000 units of 100 ns is 1 s, allowed to be off by 0.05 s either way.
    EXPECT_NEAR(static_cast<double>(duration), 10000000.0, 500000.0);
}

TEST_F(FilePlaybackTest, FilesThatAreMissingOrNotMp4AreRefused) {
    // The Load error itself is expected back, and the connection result is not.
    EXPECT_EQ(load(fixture("absent.mp4")), static_cast<HRESULT>(0x80070002u));
    // A refused file leaves the demultiplexer with no track pins.
    EXPECT_FALSE(PinOf(demux_.Get(), L"Video 1"));
    // Any existing file that is not MP4 serves here; only a failure code is expected.
    EXPECT_TRUE(FAILED(load(fixture("make-fixtures.sh"))));
    EXPECT_FALSE(PinOf(demux_.Get(), L"Video 1"));
}

TEST_F(FilePlaybackTest, PlaysToTheEndThroughTheAudioDecoderAndSeeks) {
    ASSERT_EQ(load(fixture("clip.mp4")), S_OK);
    // The decoder and the sound renderer are added before Render, so Render can build the chains
    // from filters already in the graph.
    ComPtr<IBaseFilter> decoder = AddFilterOf(graph_.Get(), CLSID_KqAudioDecode, L"KQ Audio Decode");
    ComPtr<IBaseFilter> sound = AddFilterOf(graph_.Get(), CLSID_DSoundRender, L"Default DirectSound Device");
    // Adopt takes over the reference make() returned; the graph adds its own in AddFilter.
    ComPtr<IBaseFilter> sink = ComPtr<IBaseFilter>::Adopt(H264Sink::make());
    ASSERT_EQ(graph_->AddFilter(sink.Get(), L"sink"), S_OK);
    ASSERT_EQ(graph_->Render(PinOf(demux_.Get(), L"Video 1").Get()), S_OK);
    ASSERT_EQ(graph_->Render(PinOf(demux_.Get(), L"Audio 2").Get()), S_OK); // through "KQ Audio Decode"
    EXPECT_TRUE(PinOf(decoder.Get(), L"Output"));
    AM_MEDIA_TYPE pcm{};
    ASSERT_EQ(PinOf(decoder.Get(), L"Output")->ConnectionMediaType(&pcm), S_OK);
    EXPECT_EQ(pcm.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(pcm.pbFormat)->nSamplesPerSec, 32000u);
    FreeMediaType(pcm);

    ASSERT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    LONG_PTR p1, p2;
    // Waits up to 10 s for the first event.
    ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE); // once the video sink and the sound have both finished
    auto* h264 = static_cast<H264Sink*>(sink.Get());
    {
        std::lock_guard lock(h264->mutex);
        // 25 pictures of 40 ms each make the 1 s clip.
        ASSERT_EQ(h264->samples.size(), 25u);
        // Annex B with 4-byte start codes, the parameter sets before the first picture.
        const auto& first = h264->samples.front();
        ASSERT_GT(first.size(), 8u);
        // The four-byte start code, then the header byte of the first parameter set.
        EXPECT_EQ(std::vector<BYTE>(first.begin(), first.begin() + 5), (std::vector<BYTE>{0, 0, 0, 1, 0x67}));
        EXPECT_TRUE(h264->sync[0]);
        // Picture 10 is the second key frame, at 10 × 40 ms = 0.4 s.
        EXPECT_TRUE(h264->sync[10]);
        EXPECT_FALSE(h264->sync[1]);
        // Consecutive pictures start 400000 apart, the 40 ms frame time.
        EXPECT_EQ(h264->starts[1] - h264->starts[0], 400000);
        // Cleared under the lock so that the counts after the seek cover only what the seek
        // delivered.
        h264->samples.clear();
        h264->starts.clear();
        h264->sync.clear();
    }

    // A seek to 0.5 s while running restarts at the key frame before it (picture 10 at 0.4 s).
    auto seeking = Query<IMediaSeeking>(graph_.Get(), IID_IMediaSeeking);
    // 5,000,000 is 0.5 s.
    LONGLONG position = 5000000;
    ASSERT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame,
                                    nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 10000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    std::lock_guard lock(h264->mutex);
    // Pictures 10 through 24: restarting at the key frame at 0.4 s leaves 15 to the end.
    ASSERT_EQ(h264->samples.size(), 15u);
    EXPECT_TRUE(h264->sync[0]);
    // 0.4 s − 0.5 s gives −1,000,000, so the key frame starts before stream time zero.
    EXPECT_EQ(h264->starts[0], 4000000 - 5000000); // times count from the position sought
}

// A seek to the end of the file, or past it, lands just before the start of its last picture (0.96 s):
// the picture before it lasts past the position sought, so that a renderer shows it, then the last.
TEST_F(FilePlaybackTest, ASeekToTheEndLandsOnTheLastPicture) {
    ASSERT_EQ(load(fixture("clip.mp4")), S_OK);
    ComPtr<IBaseFilter> sink = ComPtr<IBaseFilter>::Adopt(H264Sink::make());
    ASSERT_EQ(graph_->AddFilter(sink.Get(), L"sink"), S_OK);
    ASSERT_EQ(graph_->Render(PinOf(demux_.Get(), L"Video 1").Get()), S_OK);
    auto* h264 = static_cast<H264Sink*>(sink.Get());
    // Seeks the demultiplexer directly rather than through the graph, so the position it reports
    // is its own.
    auto seeking = Query<IMediaSeeking>(demux_.Get(), IID_IMediaSeeking);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    // Targets the exact duration and a point 1 s past it; both must land on the same place.
    for (const LONGLONG target : {duration, duration + 10000000}) {
        SCOPED_TRACE(target);
        {
            std::lock_guard lock(h264->mutex);
            h264->samples.clear();
            h264->starts.clear();
        }
        // A copy of the target, so that a value written back through the pointer does not change
        // the loop's target.
        LONGLONG position = target;
        ASSERT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame,
                                        nullptr, AM_SEEKING_NoPositioning),
                  S_OK);
        LONGLONG current = 0;
        ASSERT_EQ(seeking->GetCurrentPosition(&current), S_OK);
        // One unit before the last picture's start at 9,600,000 (0.96 s).
        EXPECT_EQ(current, 9600000 - 1);
        ASSERT_EQ(control_->Run(), S_OK);
        LONG code = 0;
        LONG_PTR p1, p2;
        ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 10000), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        // Stopping before the next round means that round's seek is made on a stopped graph.
        ASSERT_EQ(control_->Stop(), S_OK);
        std::lock_guard lock(h264->mutex);
        ASSERT_GE(h264->starts.size(), 2u);
        // Start times count from the landing point: 9,600,000 − 9,599,999 = 1.
        EXPECT_EQ(h264->starts.back(), 1) << "the last picture right after the position sought";
        // The picture at 0.92 s: 9,200,000 − 9,599,999 = 1 − 400000, so it begins before the
        // landing point and lasts past it.
        EXPECT_EQ(h264->starts[h264->starts.size() - 2], 1 - 400000) << "the one before, over it";
    }
}

// Covers ParseAvcConfig on a valid record and on broken ones, then AppendAnnexB on good and
// truncated input.
TEST(AvcSamplesTest, ParameterSetsAndLengthPrefixedUnitsBecomeAnnexB) {
    platform::dshow::AvcConfig config;
    const std::vector<std::uint8_t> avcC = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 2, 0x67, 0xAA, 1, 0, 1, 0x68};
    ASSERT_TRUE(platform::dshow::ParseAvcConfig(avcC, &config));
    EXPECT_EQ(config.lengthSize, 4);
    // Each parameter set comes out behind its own four-byte start code, in the order of the
    // record.
    EXPECT_EQ(config.parameterSets, (std::vector<std::uint8_t>{0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68}));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
    };
    // Each record differs from the valid one only as its name says, and each must be refused.
    const Case bad[] = {{"version 0", {0, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 2, 0x67, 0xAA, 1, 0, 1, 0x68}},
                        {"set past the end", {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 9, 0x67, 0xAA}},
                        {"no picture set count", {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 1, 0x67}},
                        {"too short", {1, 0x42}}};
    for (const Case& c : bad)
        EXPECT_FALSE(platform::dshow::ParseAvcConfig(c.record, &config)) << c.name;

    std::vector<std::uint8_t> out;
    // With a 2-byte length size, units of 2 bytes and 1 byte each get a four-byte start code.
    EXPECT_TRUE(
        platform::dshow::AppendAnnexB(std::vector<std::uint8_t>{0, 2, 0x65, 0x88, 0, 1, 0x06}, 2, &out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 0, 0, 1, 0x65, 0x88, 0, 0, 0, 1, 0x06}));
    out.clear();
    // A length of 9 with one byte left, and input shorter than the 4-byte length field, are both
    // refused.
    EXPECT_FALSE(platform::dshow::AppendAnnexB(std::vector<std::uint8_t>{0, 0, 0, 9, 0x65}, 4, &out));
    EXPECT_FALSE(platform::dshow::AppendAnnexB(std::vector<std::uint8_t>{0, 0, 0}, 4, &out));
    // Neither refused call appended anything to out.
    EXPECT_TRUE(out.empty());
}

} // namespace
