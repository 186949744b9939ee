// What "KQ Video Decode" makes of pictures: field pairs and frames in both output formats against ffmpeg's
// decode joined by our deinterlacer and packed as the live path packs them; pictures whose kind and size
// change within one stream; a frame followed by a first field in one input; samples smaller than a picture,
// a pitch too large for the 2 MB packing buffer, fields the deinterlacer refuses, and rows of a width that
// is not a multiple of 16.
#include "DecodeFilterFixture.h"
#include "TestSample.h"

#include "decodefilter/H264Support.h"
#include "tests/support/PictureReference.h"
#include "tests/support/fakes/TempFolder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using picref::Bytes;

const std::string kFixtures = VELOQ_FIXTURES_DIR;

bool haveTools() {
    return picref::run("ffmpeg -version >/dev/null 2>&1 && x264 --version >/dev/null 2>&1");
}

// The filter's outputs for the inputs, in order, and at the end of the stream: the bytes of every sample
// it delivered.
std::vector<Bytes> transformAll(TessaneFilter& filter, const std::vector<Bytes>& inputs, LONG capacity) {
    std::vector<Bytes> outputs;
    for (const Bytes& unit : inputs) {
        TestSample in(unit), out(static_cast<size_t>(capacity));
        const HRESULT hr = filter.Transform(&in, &out);
        EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
        EXPECT_TRUE(out.guardIntact());
        if (hr == S_OK)
            outputs.push_back(out.data());
    }
    for (;;) {
        TestSample out(static_cast<size_t>(capacity));
        BYTE* destination = nullptr;
        out.GetPointer(&destination);
        TessanePicture picture;
        if (FAILED(filter.Decoder()->Drain(destination, capacity, &picture)))
            break;
        EXPECT_TRUE(out.guardIntact());
        out.SetActualDataLength(picture.written);
        outputs.push_back(out.data());
    }
    return outputs;
}

// A segment of a stream and the pictures a player shows of it.
struct Segment {
    Bytes stream;
    std::vector<Bytes> planar; // frames: ffmpeg's pictures, or its field pairs joined
    int width = 0;
    int lines = 0;
};

Segment segment(const TempFolder& folder, const std::string& name, Bytes stream, int width, int height,
                bool fields) {
    Segment s;
    s.width = width;
    s.lines = fields ? 2 * height : height;
    const std::string path = (folder / (name + ".264")).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    const std::vector<Bytes> pictures =
        picref::ffmpegPictures(path, (folder / (name + ".yuv")).string(), width, height);
    s.planar = fields ? picref::joinFieldPairs(pictures, width, height) : pictures;
    s.stream = std::move(stream);
    return s;
}

// The packed pictures a run of segments shows: every one, the last at the end of the stream.
std::vector<Bytes> expectedOutputs(const std::vector<Segment>& segments, bool uyvy, int pitch) {
    std::vector<Bytes> expected;
    for (const Segment& s : segments)
        for (const Bytes& frame : s.planar) {
            Bytes packed = picref::pack(frame, s.width, s.lines, uyvy, pitch);
            packed.resize(static_cast<size_t>(pitch) * s.lines); // the filter writes pitch x lines in both
            expected.push_back(std::move(packed));
        }
    return expected;
}

std::vector<Bytes> inputsOf(const std::vector<Segment>& segments) {
    std::vector<Bytes> inputs;
    for (const Segment& s : segments)
        for (Bytes& unit : picref::accessUnits(s.stream))
            inputs.push_back(std::move(unit));
    return inputs;
}

// Compares picture by picture, naming the first that differs.
void expectPictures(const std::vector<Bytes>& got, const std::vector<Bytes>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), expected[i].size()) << "picture " << i;
        ASSERT_TRUE(got[i] == expected[i]) << "picture " << i << " differs";
    }
}

class TessaneDecodeTest : public DecodeFilterFixture {
protected:
    void SetUp() override {
        if (!haveTools())
            GTEST_SKIP() << "ffmpeg or x264 is not installed";
    }
    // A filter whose input announces the first segment's frame and whose output packs in `format`.
    TessaneFilter& filterFor(int width, int lines, int format) {
        input_ = h264Type(width, lines);
        make(&input_);
        choose(format);
        return *filter_;
    }
    TempFolder folder_;
    CMediaType input_;
};

// The box's field pairs (the stream fixture, 720 x 288 fields) and progressive frames (the recorder
// fixture, 96 x 64), UYVY at the probed pitch and YUY2.
TEST_F(TessaneDecodeTest, FieldPairsAndFramesInBothFormats) {
    const Segment fields =
        segment(folder_, "fields", picref::readFile(kFixtures + "/stream/video.264"), 720, 288, true);
    const Segment frames =
        segment(folder_, "frames", picref::readFile(kFixtures + "/recorder/stream.264"), 96, 64, false);
    ASSERT_EQ(fields.planar.size(), 40u);
    ASSERT_EQ(frames.planar.size(), 40u);
    struct Row {
        const char* name;
        const Segment* segment;
        int format;
        int pitch;
    };
    const Row rows[] = {{"fields, UYVY", &fields, 0, 1472},
                        {"fields, YUY2", &fields, 1, 1472},
                        {"frames, UYVY", &frames, 0, 192},
                        {"frames, YUY2", &frames, 1, 192}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TessaneFilter& filter = filterFor(row.segment->width, row.segment->lines, row.format);
        const std::vector<Bytes> got = transformAll(filter, inputsOf({*row.segment}), 2 * 1024 * 1024);
        expectPictures(got, expectedOutputs({*row.segment}, row.format == 0, row.pitch));
        EXPECT_EQ(filter.Decoder()->Pitch(), static_cast<DWORD>(row.pitch));
        source_->pin(0)->Disconnect();
        filter.GetPin(0)->Disconnect();
    }
}

// Field pairs, then frames, then field pairs of another size, then the first size again, in one stream:
// each picture is right, nothing is written past a buffer.
TEST_F(TessaneDecodeTest, KindAndSizeChangeWithinAStream) {
    const auto made = [&](const char* name, int w, int h, int pictures, bool fields) {
        return segment(
            folder_, name,
            picref::makeStream((folder_ / (std::string(name) + ".264")).string(), w, h, pictures, fields), w,
            h, fields);
    };
    const std::vector<Segment> segments = {made("wide", 256, 96, 8, true), made("frames", 96, 64, 5, false),
                                           made("narrow", 160, 64, 6, true), made("again", 256, 96, 4, true)};
    for (const Segment& s : segments)
        ASSERT_FALSE(s.planar.empty());
    for (int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "UYVY" : "YUY2");
        TessaneFilter& filter = filterFor(256, 192, format);
        const std::vector<Bytes> got = transformAll(filter, inputsOf(segments), 2 * 1024 * 1024);
        expectPictures(got, expectedOutputs(segments, format == 0, 512));
        source_->pin(0)->Disconnect();
        filter.GetPin(0)->Disconnect();
    }
}

// The output packs in the format of the type it connected with, however its types are enumerated later.
TEST_F(TessaneDecodeTest, TheConnectionsTypeDecidesThePacking) {
    const Segment frames =
        segment(folder_, "frames", picref::readFile(kFixtures + "/recorder/stream.264"), 96, 64, false);
    for (const char* subtype : {"UYVY", "YUY2"}) {
        SCOPED_TRACE(subtype);
        TessaneFilter& filter = filterFor(96, 64, 1);
        auto renderer =
            platform::ComPtr<testfilters::TestRenderer>::Adopt(testfilters::TestRenderer::make({subtype}));
        ASSERT_EQ(filter.GetPin(1)->Connect(renderer->pin(), nullptr), S_OK);
        platform::ComPtr<IEnumMediaTypes> types;
        ASSERT_EQ(filter.GetPin(1)->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
        for (AM_MEDIA_TYPE* type = nullptr; types->Next(1, &type, nullptr) == S_OK;)
            DeleteMediaType(type);
        const std::vector<Bytes> got = transformAll(filter, inputsOf({frames}), 1024 * 1024);
        ASSERT_FALSE(got.empty());
        Bytes expected = picref::pack(frames.planar[0], 96, 64, std::string(subtype) == "UYVY", 192);
        expected.resize(192 * 64);
        EXPECT_TRUE(got[0] == expected);
        filter.GetPin(1)->Disconnect();
        renderer->pin()->Disconnect();
        source_->pin(0)->Disconnect();
        filter.GetPin(0)->Disconnect();
    }
}

// An input whose pictures end in a first field still delivers the frame that came out before it.
TEST_F(TessaneDecodeTest, AFrameBeforeAFirstFieldInOneInputIsDelivered) {
    const Segment frames =
        segment(folder_, "frames", picref::readFile(kFixtures + "/recorder/stream.264"), 96, 64, false);
    const Bytes fieldStream = picref::makeStream((folder_ / "fields.264").string(), 256, 96, 2, true);
    ASSERT_FALSE(fieldStream.empty());
    // All the frames, then a field pair's first field and the start of its second, as one input.
    const std::vector<Bytes> fieldUnits = picref::accessUnits(fieldStream);
    Bytes input = frames.stream;
    for (size_t i = 0; i < 2; ++i)
        input.insert(input.end(), fieldUnits[i].begin(), fieldUnits[i].end());
    TessaneFilter& filter = filterFor(96, 64, 0);
    TestSample in(input), out(1024 * 1024);
    ASSERT_EQ(filter.Transform(&in, &out), S_OK);
    EXPECT_EQ(out.data(), picref::pack(frames.planar.back(), 96, 64, true, 192)) << "the last frame";
}

// Planar 4:2:0 pictures with each row twice, luma and chroma.
std::vector<Bytes> rowsTwice(const std::vector<Bytes>& pictures, int width, int height) {
    std::vector<Bytes> doubled;
    for (const Bytes& p : pictures) {
        Bytes out;
        const auto put = [&](const BYTE* plane, int columns, int rows) {
            for (int row = 0; row < rows; ++row)
                for (int copy = 0; copy < 2; ++copy)
                    out.insert(out.end(), plane + static_cast<size_t>(row) * columns,
                               plane + static_cast<size_t>(row + 1) * columns);
        };
        const size_t luma = static_cast<size_t>(width) * height;
        put(p.data(), width, height);
        put(p.data() + luma, width / 2, height / 2);
        put(p.data() + luma + luma / 4, width / 2, height / 2);
        doubled.push_back(std::move(out));
    }
    return doubled;
}

// The box's field pictures (720 x 288 in a 720 x 576 file) before the stream marks them as field pairs are
// frames: each fills the picture with its rows twice. The mark at the second IDR picture turns them into
// field pairs, joined, and one for frames at the third turns them back: every picture is shown.
TEST_F(TessaneDecodeTest, FramesOfHalfThePictureFillItUntilTheStreamMarksFieldPairs) {
    Bytes stream = picref::readFile(kFixtures + "/stream/video.264");
    const Bytes fieldPairs = picref::fieldPairSei(true);
    ASSERT_TRUE(std::equal(fieldPairs.begin(), fieldPairs.end(), stream.begin())) << "the fixture's own mark";
    stream.erase(stream.begin(), stream.begin() + static_cast<long>(fieldPairs.size()));
    std::vector<Bytes> units = picref::accessUnits(stream);
    const Bytes idrSlice = {0, 0, 1, 0x65};
    std::vector<size_t> idr;
    for (size_t i = 0; i < units.size(); ++i)
        if (std::search(units[i].begin(), units[i].end(), idrSlice.begin(), idrSlice.end()) != units[i].end())
            idr.push_back(i);
    ASSERT_EQ(idr.size(), 3u);
    ASSERT_EQ(idr[1], 32u);
    ASSERT_EQ(idr[2], 64u);
    for (const auto& [at, fields] : {std::pair{idr[1], true}, std::pair{idr[2], false}}) {
        const Bytes mark = picref::fieldPairSei(fields);
        units[at].insert(units[at].begin(), mark.begin(), mark.end());
    }
    Bytes marked;
    for (const Bytes& u : units)
        marked.insert(marked.end(), u.begin(), u.end());
    const std::string path = (folder_ / "marked-later.264").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(marked.data()), static_cast<std::streamsize>(marked.size()));
    const std::vector<Bytes> pictures =
        picref::ffmpegPictures(path, (folder_ / "marked-later.yuv").string(), 720, 288);
    ASSERT_EQ(pictures.size(), 80u);
    const auto part = [&](size_t from, size_t to) {
        return std::vector<Bytes>(pictures.begin() + static_cast<long>(from),
                                  pictures.begin() + static_cast<long>(to));
    };
    std::vector<Bytes> shown = rowsTwice(part(0, 32), 720, 288);
    for (Bytes& frame : picref::joinFieldPairs(part(32, 64), 720, 288))
        shown.push_back(std::move(frame));
    for (Bytes& frame : rowsTwice(part(64, 80), 720, 288))
        shown.push_back(std::move(frame));
    for (int format : {0, 1}) {
        SCOPED_TRACE(format == 0 ? "UYVY" : "YUY2");
        TessaneFilter& filter = filterFor(720, 576, format);
        const std::vector<Bytes> got = transformAll(filter, units, 2 * 1024 * 1024);
        std::vector<Bytes> expected;
        for (const Bytes& frame : shown) {
            Bytes packed = picref::pack(frame, 720, 576, format == 0, 1472);
            packed.resize(1472 * 576);
            expected.push_back(std::move(packed));
        }
        expectPictures(got, expected);
        source_->pin(0)->Disconnect();
        filter.GetPin(0)->Disconnect();
    }
}

// A sample smaller than the picture takes the whole rows that fit and nothing past its size (none at all
// when not one row fits); a pitch that makes a picture larger than the 2 MB packing buffer still packs it
// whole.
TEST_F(TessaneDecodeTest, CopiesStayInTheSampleAndLargePitchesPack) {
    const Segment fields =
        segment(folder_, "fields", picref::readFile(kFixtures + "/stream/video.264"), 720, 288, true);
    const std::vector<Bytes> inputs = inputsOf({fields});
    struct Row {
        const char* name;
        DWORD pitch;
        LONG capacity;
        size_t rows;
    };
    const Row rows[] = {{"a sample of 100 rows and a bit", 1472, 1472 * 100 + 77, 100},
                        {"a pitch of 10240", 10240, 10240 * 576, 576},
                        {"a sample under one row: nothing", 1472, 1471, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ddraw::SetProbeHook({0, row.pitch});
        TessaneFilter& filter = filterFor(720, 576, 0);
        const std::vector<Bytes> got = transformAll(filter, inputs, row.capacity);
        ASSERT_EQ(got.empty(), row.rows == 0);
        if (got.empty()) {
            filter.GetPin(0)->Disconnect();
            source_->pin(0)->Disconnect();
            continue;
        }
        Bytes expected = picref::pack(fields.planar[0], 720, 576, true, static_cast<int>(row.pitch));
        expected.resize(row.rows * row.pitch);
        EXPECT_TRUE(got[0] == expected);
        source_->pin(0)->Disconnect();
        filter.GetPin(0)->Disconnect();
    }
}

// Field pairs narrower than the deinterlacer takes (128) give nothing, never an unwritten frame.
TEST_F(TessaneDecodeTest, FieldsTheDeinterlacerRefusesGiveNothing) {
    const Bytes stream = picref::makeStream((folder_ / "tiny.264").string(), 96, 64, 6, true);
    ASSERT_FALSE(stream.empty());
    TessaneFilter& filter = filterFor(96, 128, 0);
    EXPECT_TRUE(transformAll(filter, picref::accessUnits(stream), 1024 * 1024).empty());
}

// After a seek the new segment's first picture is the first shown: the pictures of the segment before that
// were still in the decoder are dropped, and so is a half-joined field pair.
TEST_F(TessaneDecodeTest, ANewSegmentShowsNothingOfTheOneBefore) {
    const Segment frames =
        segment(folder_, "frames", picref::readFile(kFixtures + "/recorder/stream.264"), 96, 64, false);
    const Segment fields =
        segment(folder_, "fields", picref::readFile(kFixtures + "/stream/video.264"), 720, 288, true);
    struct Row {
        const char* name;
        const Segment* segment;
        size_t before; // inputs of the first run
    };
    for (const Row& row : {Row{"frames", &frames, 10}, Row{"fields, half a pair", &fields, 9}}) {
        SCOPED_TRACE(row.name);
        TessaneFilter& filter = filterFor(row.segment->width, row.segment->lines, 0);
        const std::vector<Bytes> inputs = inputsOf({*row.segment});
        for (size_t i = 0; i < row.before; ++i) { // the first run, cut off by a seek
            TestSample in(inputs[i]), out(2 * 1024 * 1024);
            filter.Transform(&in, &out);
        }
        filter.NewSegment(0, 0, 1.0);
        const std::vector<Bytes> again = transformAll(filter, inputs, 2 * 1024 * 1024);
        expectPictures(again, expectedOutputs({*row.segment}, true, row.segment == &frames ? 192 : 1472));
        source_->pin(0)->Disconnect();
        filter.GetPin(0)->Disconnect();
    }
}

// What our decoder cannot decode is named at its first unit: a High profile, CABAC, B slices; a Baseline
// stream and a Main one without CABAC or B slices are decoded. The filter refuses the first input of such
// a stream, and every input after it.
TEST_F(TessaneDecodeTest, UnsupportedStreamsAreNamedAndRefused) {
    struct Row {
        const char* name;
        const char* x264;
        HRESULT named;
    };
    const Row rows[] = {
        {"baseline", "--profile baseline", S_OK},
        {"main without CABAC or B slices", "--profile main --no-cabac --bframes 0 --weightp 0", S_OK},
        {"main with CABAC", "--profile main --bframes 0", VIDEO_E_H264_CABAC},
        {"main with B slices", "--profile main --no-cabac --bframes 2 --b-adapt 0", VIDEO_E_H264_B_PICTURES},
        {"high", "--profile high --no-cabac --bframes 0 --8x8dct", VIDEO_E_H264_HIGH_PROFILE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes stream = picref::makeStream((folder_ / (std::string(row.name) + ".264")).string(), 96, 64,
                                                12, false, row.x264);
        ASSERT_FALSE(stream.empty());
        EXPECT_EQ(CheckH264Support(stream.data(), static_cast<LONG>(stream.size())), row.named);
        TessaneFilter& filter = filterFor(96, 64, 0);
        std::vector<HRESULT> results;
        for (const Bytes& unit : picref::accessUnits(stream)) {
            TestSample in(unit), out(1024 * 1024);
            results.push_back(filter.Transform(&in, &out));
        }
        const auto refused =
            std::find_if(results.begin(), results.end(), [](HRESULT hr) { return FAILED(hr); });
        if (row.named == S_OK) {
            EXPECT_EQ(refused, results.end());
        } else {
            ASSERT_NE(refused, results.end());
            EXPECT_EQ(*refused, row.named);
            EXPECT_TRUE(std::all_of(refused, results.end(), [](HRESULT hr) { return FAILED(hr); }));
        }
        source_->pin(0)->Disconnect();
        filter.GetPin(0)->Disconnect();
    }
}

// Packing writes no byte past 2 x width in a row, nor past the last row, whatever the width.
TEST(TessanePackingTest, RowsStayWithinTheirWidth) {
    for (const int width : {200, 2, 16, 722}) {
        SCOPED_TRACE(width);
        const int lines = 6, pitch = 2 * width + 6;
        Bytes planar(static_cast<size_t>(width) * lines * 3 / 2);
        for (size_t i = 0; i < planar.size(); ++i)
            planar[i] = static_cast<uint8_t>(i * 7 + 3);
        const BYTE* y = planar.data();
        const BYTE* u = y + width * lines;
        const BYTE* v = u + width * lines / 4;
        for (const bool uyvy : {true, false}) {
            const size_t rowBytes = uyvy ? static_cast<size_t>(pitch) : 2 * static_cast<size_t>(width);
            Bytes out(rowBytes * lines + 32, 0xEE);
            if (uyvy)
                Tessane::PackUyvy(y, u, v, width, width / 2, width, lines, static_cast<DWORD>(pitch),
                                  out.data());
            else
                Tessane::PackYuy2(y, u, v, width, width / 2, width, lines, out.data());
            for (size_t row = 0; row < static_cast<size_t>(lines); ++row)
                for (size_t x = 2 * static_cast<size_t>(width); x < rowBytes; ++x)
                    ASSERT_EQ(out[row * rowBytes + x], 0xEE) << "row " << row << " byte " << x;
            for (size_t x = rowBytes * lines; x < out.size(); ++x)
                ASSERT_EQ(out[x], 0xEE) << "past the last row";
            // The pixels themselves are the live path's.
            const Bytes live = picref::pack(planar, width, lines, uyvy, pitch);
            for (size_t row = 0; row < static_cast<size_t>(lines); ++row)
                EXPECT_TRUE(std::equal(out.begin() + row * rowBytes, out.begin() + row * rowBytes + 2 * width,
                                       live.begin() + row * (uyvy ? pitch : 2 * width)))
                    << "row " << row;
        }
    }
}

} // namespace
