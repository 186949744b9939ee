// "KQ Video Decode" alone: its interfaces, the input types it takes, the output types it offers and their
// order, the buffers it asks for, the pitch it learns, how an output sample takes the input's properties,
// and its trace lines.
#include "DecodeFilterFixture.h"
#include "TestSample.h"

#include "decodefilter/TessaneFilterHooks.h"
#include "platform/win32/DebugOutput.h"
#include "tests/support/PictureReference.h"

#include <iconv.h>

#include <string>
#include <vector>

namespace {

using platform::ComPtr;

TEST_F(DecodeFilterFixture, InterfacesPinsAndThePropertyPage) {
    TessaneFilter& filter = make();
    // With a null out pointer the answer is E_POINTER, before any interface lookup.
    EXPECT_EQ(filter.NonDelegatingQueryInterface(IID_ITessane, nullptr), E_POINTER);
    ComPtr<ITessane> tessane;
    ASSERT_EQ(object_->QueryInterface(IID_ITessane, tessane.ReleaseAndGetVoidAddressOf()), S_OK);
    // The three reserved methods answer S_OK even when every argument is null.
    EXPECT_EQ(tessane->Reserved1(nullptr), S_OK);
    EXPECT_EQ(tessane->Reserved2(nullptr, nullptr), S_OK);
    EXPECT_EQ(tessane->Reserved3(), S_OK);
    ComPtr<IBaseFilter> back;
    // Asking ITessane for IBaseFilter must lead back to the same object pointer, so both
    // interfaces share one COM identity.
    EXPECT_EQ(tessane->QueryInterface(IID_IBaseFilter, back.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(back.Get(), object_.Get());

    ComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(object_->QueryInterface(IID_ISpecifyPropertyPages, pages.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    // GetPages fills pElems with memory the caller owns, which is why it is freed with
    // CoTaskMemFree once the page has been checked.
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], platform::MakeGuid("7974D845-92BE-4E6E-B964-38BAEA37C0BD"));
    CoTaskMemFree(list.pElems);

    void* none = nullptr;
    // The filter offers no seeking of its own.
    EXPECT_EQ(object_->QueryInterface(IID_IMediaSeeking, &none), E_NOINTERFACE);
    CLSID clsid{};
    ASSERT_EQ(object_->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, platform::MakeGuid("7CD26C67-3858-46B4-9A46-2426537AB81B"));
    // Pin 0 is the input and pin 1 the output; later tests reach the pins by these indexes.
    EXPECT_EQ(std::wstring(filter.GetPin(0)->Name()), L"Input");
    EXPECT_EQ(std::wstring(filter.GetPin(1)->Name()), L"Output");
}

// Only H.264 video with a VideoInfo block of a size the decoder gives is taken: the size comes from a file.
TEST_F(DecodeFilterFixture, InputTypesAndTheirSizes) {
    TessaneFilter& filter = make();
    EXPECT_EQ(filter.CheckInputType(nullptr), E_POINTER);
    struct Row {
        const char* name;
        CMediaType type;
        HRESULT result;
    };
    // Each of these types is the accepted 720 x 576 type with exactly one field changed, so each
    // row's refusal has a single cause.
    CMediaType wave = h264Type(720, 576);
    wave.SetFormatType(&FORMAT_WaveFormatEx);
    CMediaType yuy2 = h264Type(720, 576);
    yuy2.SetSubtype(&MEDIASUBTYPE_YUY2);
    CMediaType audio = h264Type(720, 576);
    audio.SetType(&MEDIATYPE_Audio);
    CMediaType shortBlock = h264Type(720, 576);
    // One byte short of a VIDEOINFOHEADER, so the header can't be read whole.
    shortBlock.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER) - 1);
    // With 16-pixel macroblocks, 720 / 16 = 45 and 576 / 16 = 36 are accepted, while 736 gives 46
    // columns and 592 gives 37 rows and both are refused.
    const Row rows[] = {
        {"the box's frame", h264Type(720, 576), S_OK},
        {"a small picture", h264Type(176, 144), S_OK},
        {"a format other than VideoInfo", wave, VFW_E_TYPE_NOT_ACCEPTED},
        {"another subtype", yuy2, VFW_E_TYPE_NOT_ACCEPTED},
        {"audio", audio, VFW_E_TYPE_NOT_ACCEPTED},
        {"a VideoInfo block cut short", shortBlock, VFW_E_TYPE_NOT_ACCEPTED},
        {"wider than 45 macroblocks", h264Type(736, 576), VFW_E_TYPE_NOT_ACCEPTED},
        {"taller than 36 macroblocks", h264Type(720, 592), VFW_E_TYPE_NOT_ACCEPTED},
        {"no width", h264Type(0, 576), VFW_E_TYPE_NOT_ACCEPTED},
        {"a negative height", h264Type(720, -576), VFW_E_TYPE_NOT_ACCEPTED},
        {"a height past 32 bits", h264Type(0x40000000, 0x40000000), VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(filter.CheckInputType(&row.type), row.result);
        // The output type only carries the VideoInfo format, so CheckTransform's answer for each
        // row comes from the input alone and must equal CheckInputType's.
        CMediaType out;
        out.SetFormatType(&FORMAT_VideoInfo);
        EXPECT_EQ(filter.CheckTransform(&row.type, &out), row.result);
    }
    const CMediaType good = h264Type(720, 576);
    CMediaType noFormat;
    // A good input paired with an output of no format gives E_INVALIDARG, not
    // VFW_E_TYPE_NOT_ACCEPTED.
    EXPECT_EQ(filter.CheckTransform(&good, &noFormat), E_INVALIDARG)
        << "the output's format is not VideoInfo";
    EXPECT_EQ(filter.CheckTransform(&good, nullptr), E_POINTER);
    EXPECT_EQ(filter.CheckTransform(nullptr, &good), E_POINTER);
}

// UYVY, then YUY2, then an uncompressed VideoInfo type, each of the input's size.
TEST_F(DecodeFilterFixture, OutputTypesInTheirOrder) {
    CMediaType type;
    // Output types are made from the connected input's size, so with no input there is nothing to
    // offer.
    EXPECT_EQ(make().GetMediaType(0, &type), E_UNEXPECTED) << "before the input is connected";
    const CMediaType input = h264Type(720, 576);
    TessaneFilter& filter = make(&input);
    EXPECT_EQ(filter.GetMediaType(0, nullptr), E_POINTER);
    // Positions 0 to 2 are valid; -1 is an invalid argument, and 3 is past the end.
    EXPECT_EQ(filter.GetMediaType(-1, &type), E_INVALIDARG);
    EXPECT_EQ(filter.GetMediaType(3, &type), VFW_S_NO_MORE_ITEMS);

    struct Row {
        GUID subtype;
        DWORD compression;
        WORD bits;
        DWORD image;
    };
    // The two packed rows use 2 bytes a pixel: 720 * 576 * 2 = 829,440 bytes. The last row has no
    // subtype, compression, bit count or image size.
    const Row rows[] = {
        {MEDIASUBTYPE_UYVY, MakeFourCC('U', 'Y', 'V', 'Y'), 16, 720 * 576 * 2},
        {MEDIASUBTYPE_YUY2, MakeFourCC('Y', 'U', 'Y', '2'), 16, 720 * 576 * 2},
        {GUID_NULL, 0, 0, 0},
    };
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(filter.GetPin(1)->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
    for (const Row& row : rows) {
        AM_MEDIA_TYPE* offered = nullptr;
        ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
        EXPECT_EQ(offered->majortype, MEDIATYPE_Video);
        EXPECT_EQ(offered->subtype, row.subtype);
        EXPECT_EQ(offered->formattype, FORMAT_VideoInfo);
        EXPECT_TRUE(offered->bTemporalCompression);
        // Samples are fixed-size only when there is an image size, so the last type has variable
        // samples.
        EXPECT_EQ(offered->bFixedSizeSamples, row.image != 0);
        if (row.image) {
            EXPECT_EQ(offered->lSampleSize, row.image);
        }
        ASSERT_EQ(offered->cbFormat, sizeof(VIDEOINFOHEADER));
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(offered->pbFormat);
        EXPECT_EQ(vih->bmiHeader.biSize, 40u);
        EXPECT_EQ(vih->bmiHeader.biWidth, 720);
        EXPECT_EQ(vih->bmiHeader.biHeight, 576);
        EXPECT_EQ(vih->bmiHeader.biPlanes, 1);
        EXPECT_EQ(vih->bmiHeader.biCompression, row.compression);
        EXPECT_EQ(vih->bmiHeader.biBitCount, row.bits);
        EXPECT_EQ(vih->bmiHeader.biSizeImage, row.image);
        EXPECT_EQ(vih->rcSource.right, 0);
        EXPECT_EQ(vih->rcTarget.bottom, 0);
        // DeleteMediaType frees both the format block and the structure that Next handed over.
        DeleteMediaType(offered);
    }
    AM_MEDIA_TYPE* more = nullptr;
    // After three types the enumerator answers S_FALSE.
    EXPECT_EQ(types->Next(1, &more, nullptr), S_FALSE);
}

// One buffer of the input's sample size (737,280 bytes when the input's samples vary or are under 1024
// bytes), but never less than a picture of the announced size at the pitch nor more than that needs.
TEST_F(DecodeFilterFixture, OutputBuffersHoldAPictureAtThePitch) {
    struct Row {
        const char* name;
        LONG width, height;
        ULONG sampleSize;
        LONG buffer;
    };
    // At a pitch of (2 * width + 63) / 64 * 64, 176 gives 384 and 720 gives 1472. So 2000-byte
    // samples are raised to 384 * 144 = 55,296 bytes, and both 737,280 and 0x7FFFFFF0 become 1472
    // * 576 = 847,872 bytes for the larger frame.
    const Row rows[] = {
        {"variable samples, small picture", 176, 144, 0, 737280},
        {"samples under 1024 bytes", 176, 144, 1000, 737280},
        {"the input's own sample size", 176, 144, 300000, 300000},
        {"samples under a picture", 176, 144, 2000, 384 * 144},
        {"the box's frame at a pitch of 1472", 720, 576, 0, 1472 * 576},
        {"huge input samples buy nothing", 720, 576, 0x7FFFFFF0, 1472 * 576},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const CMediaType input = h264Type(row.width, row.height, row.sampleSize);
        make(&input);
        EXPECT_EQ(bufferSize(), row.buffer);
        EXPECT_EQ(filter_->Decoder()->Pitch(), static_cast<DWORD>((2 * row.width + 63) / 64 * 64));
        // Both ends are disconnected so that the next row's make() can connect its own input type.
        source_->pin(0)->Disconnect();
        filter_->GetPin(0)->Disconnect();
    }

    ALLOCATOR_PROPERTIES request{};
    // A null allocator is refused before the connection is looked at.
    EXPECT_EQ(make().DecideBufferSize(nullptr, &request), E_POINTER);
    auto allocator = platform::ComPtr<IMemAllocator>();
    platform::QueryNew(new CMemAllocator(L"test", nullptr, nullptr), IID_IMemAllocator,
                       allocator.ReleaseAndGetVoidAddressOf());
    // A real allocator isn't enough: with no connected input there is no size to ask for.
    EXPECT_EQ(filter_->DecideBufferSize(allocator.Get(), &request), E_UNEXPECTED) << "input not connected";
}

// An allocator that grants less than asked makes the buffer decision fail.
class StingyAllocator final : public platform::SingleInterface<IMemAllocator, IID_IMemAllocator> {
public:
    // Grants everything requested except one byte of each buffer, so the granted size never
    // matches the request.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        *actual = *request;
        actual->cbBuffer = request->cbBuffer - 1;
        return S_OK;
    }
    HRESULT GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Commit() override { return E_NOTIMPL; }
    HRESULT Decommit() override { return E_NOTIMPL; }
    HRESULT GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override { return E_NOTIMPL; }
    HRESULT ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }
};

TEST_F(DecodeFilterFixture, AnAllocatorGrantingLessFailsTheDecision) {
    const CMediaType input = h264Type(720, 576);
    make(&input);
    // The test holds one reference across the call and drops it afterwards.
    auto* stingy = new StingyAllocator;
    stingy->AddRef();
    ALLOCATOR_PROPERTIES request{};
    // SetProperties answers S_OK, yet the shortened grant alone makes the decision fail with
    // E_FAIL.
    EXPECT_EQ(filter_->DecideBufferSize(stingy, &request), E_FAIL);
    stingy->Release();
}

// The pitch the probe answers, learnt once: 0, a failure code or more than 10240 give 2048, and a pitch
// under a picture row is raised to it.
TEST_F(DecodeFilterFixture, ThePitchRule) {
    struct Row {
        const char* name;
        platform::ddraw::ProbeHook probe;
        DWORD pitch;
    };
    // Examples: 20000 is over 10240 and falls back to 2048, while 10240 itself is kept. An answer
    // of 100 is under a 720-pixel row of 720 * 2 = 1440 bytes and is raised to 1440.
    const Row rows[] = {
        {"the probe's own answer", {}, 1472}, {"0", {0, 0u}, 2048},
        {"-1", {0, 0xFFFFFFFFu}, 2048},       {"20000", {0, 20000u}, 2048},
        {"10240", {0, 10240u}, 10240},        {"no surface (-9)", {-21, std::nullopt}, 2048},
        {"under a row", {0, 100u}, 1440},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The hook is set before the decoder is built, so its first LearnPitch sees this row's
        // answer.
        platform::ddraw::SetProbeHook(row.probe);
        Tessane decoder;
        EXPECT_EQ(decoder.LearnPitch(720, 576), row.pitch);
        // A different probe answer and a smaller picture still give the first pitch, because the
        // value is kept in the decoder object; a new Tessane for each row starts unlearnt.
        platform::ddraw::SetProbeHook({0, 4096u});
        EXPECT_EQ(decoder.LearnPitch(352, 288), row.pitch) << "learnt once";
    }
}

// The recorder fixture's pictures (96 x 64 frames), one input each.
const std::vector<picref::Bytes>& frameInputs() {
    // The stream is read and split into access units once for the whole test run. Later tests
    // index units 0 to 2, so it must hold at least three.
    static const std::vector<picref::Bytes> units =
        picref::accessUnits(picref::readFile(std::string(VELOQ_FIXTURES_DIR) + "/recorder/stream.264"));
    return units;
}

// A picture goes out with the times and flags of the input it came in, not of the input after it that
// brings it out: times and media times only when both ends are known, the flags as they are; the output
// never takes the input's (H.264) media type.
TEST_F(DecodeFilterFixture, AnOutputSampleTakesItsOwnInputsProperties) {
    const CMediaType input = h264Type(96, 64);
    struct Row {
        const char* name;
        HRESULT timeResult;
        bool flags;
        bool copied;
    };
    const Row rows[] = {{"both times, every flag", S_OK, true, true},
                        {"a start without a stop", VFW_S_NO_STOP_TIME, false, false},
                        {"no times", VFW_E_SAMPLE_TIME_NOT_SET, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TessaneFilter& filter = make(&input);
        TestSample own(frameInputs()[0]), nothing(64 * 1024);
        // The same result code drives both the times and the media times.
        own.setTimes(row.timeResult, 400000, 800000);
        own.mediaTimeResult = row.timeResult;
        own.sync = own.preroll = own.discontinuity = row.flags;
        // The input is labelled with the H.264 type, so a label copied to the output would show up
        // below.
        CMediaType label = input;
        own.SetMediaType(&label);
        // The first access unit brings no picture out; the output sample given with it stays
        // unused.
        EXPECT_EQ(filter.Transform(&own, &nothing), S_FALSE) << "nothing has come out yet";
        TestSample next(frameInputs()[1]), out(64 * 1024);
        next.setTimes(S_OK, 800000, 1200000);
        next.mediaTimeResult = S_OK;
        // The second input and the output sample start with the opposite flags, so flags matching
        // the row can only come from the first input. When the row's flags are false, this also
        // shows the flags are cleared on the output, not only set.
        next.sync = next.preroll = next.discontinuity = !row.flags;
        out.sync = out.preroll = out.discontinuity = !row.flags;
        ASSERT_EQ(filter.Transform(&next, &out), S_OK);
        REFERENCE_TIME start = 0, stop = 0;
        // A start with no stop, or no times at all, leaves the output with no times and no media
        // times.
        EXPECT_EQ(out.GetTime(&start, &stop) == S_OK, row.copied);
        if (row.copied) {
            EXPECT_EQ(start, 400000);
            EXPECT_EQ(stop, 800000);
        }
        LONGLONG mediaStart = 0, mediaStop = 0;
        EXPECT_EQ(out.GetMediaTime(&mediaStart, &mediaStop) == S_OK, row.copied);
        EXPECT_EQ(out.IsSyncPoint() == S_OK, row.flags);
        EXPECT_EQ(out.IsPreroll() == S_OK, row.flags);
        EXPECT_EQ(out.IsDiscontinuity() == S_OK, row.flags);
        AM_MEDIA_TYPE* type = nullptr;
        EXPECT_EQ(out.GetMediaType(&type), S_FALSE) << "no H.264 label on a packed picture";
        // For 96 pixels the pitch is (192 + 63) / 64 * 64 = 192, so 64 rows give 12,288 bytes.
        EXPECT_EQ(out.GetActualDataLength(), 192 * 64) << "UYVY rows at the pitch of a 96-pixel surface";
        source_->pin(0)->Disconnect();
        filter.GetPin(0)->Disconnect();
    }
}

// Without its decoder object (its allocation failed) the filter delivers nothing at all.
TEST_F(DecodeFilterFixture, WithoutADecoderObjectNothingIsDelivered) {
    // The failure is switched on only while the filter is made, and off again so that later
    // allocations succeed.
    SetTessaneDecoderAllocationFails(true);
    const CMediaType input = h264Type(96, 64);
    TessaneFilter& filter = make(&input);
    SetTessaneDecoderAllocationFails(false);
    ASSERT_EQ(filter.Decoder(), nullptr);
    // Every input, not just the first, yields S_FALSE, because there is no decoder to bring out a
    // picture.
    for (size_t i = 0; i < 3; ++i) {
        TestSample in(frameInputs()[i]), out(64 * 1024);
        in.setTimes(S_OK, 0, 1);
        EXPECT_EQ(filter.Transform(&in, &out), S_FALSE) << i;
    }
    // The buffer decision still succeeds, with the fallback size.
    EXPECT_EQ(bufferSize(), 737280);
    CMediaType type;
    // Output types are still offered, because they come from the connected input.
    EXPECT_EQ(filter.GetMediaType(1, &type), S_OK);
}

// The trace lines go to the debug output as the system wrote them, the destructor's in GBK.
TEST_F(DecodeFilterFixture, TraceLines) {
    std::vector<std::string> lines;
    // Each debug write is kept whole, as one entry.
    platform::SetDebugOutputSink([&](std::string_view bytes) { lines.emplace_back(bytes); });
    const CMediaType input = h264Type(720, 576);
    make(&input);
    // These calls, in this order, cause the buffer decision and the output-type lookup traced
    // below.
    bufferSize();
    choose(0);
    // Releasing every reference to the filter runs its destructor and then the decoder's
    // Uninitialize, the last two expected lines.
    object_.Reset();
    source_->pin(0)->Disconnect();
    source_.Reset();
    filter_ = nullptr;
    // The sink captures lines by reference, so it is removed before the vector is read and before
    // it goes out of scope.
    platform::SetDebugOutputSink(nullptr);

    const std::string utf8 =
        "\xE8\xA7\x86\xE9\xA2\x91\xE8\xA7\xA3\xE7\xA0\x81 Filter "
        "\xE6\x9E\x90\xE6\x9E\x84\xE5\x87\xBD\xE6\x95\xB0TessaneFilter::~TessaneFilter\n";
    // The output buffer starts at the input's byte count and is trimmed to what was written, using
    // the room iconv leaves.
    std::string gbk(utf8.size(), '\0');
    iconv_t cd = iconv_open("GBK", "UTF-8");
    char* from = const_cast<char*>(utf8.data());
    char* to = gbk.data();
    size_t left = utf8.size(), room = gbk.size();
    // iconv answers (size_t)-1 when the conversion fails.
    ASSERT_NE(iconv(cd, &from, &left, &to, &room), static_cast<size_t>(-1));
    iconv_close(cd);
    gbk.resize(gbk.size() - room);
    const std::vector<std::string> expected = {
        "Tessane::Initialize(void)\n",
        "TessaneFilter::CheckInputType(const CMediaType *mtIn)\n",
        "TessaneFilter::DecideBufferSize(IMemAllocator *pAlloc,ALLOCATOR_PROPERTIES *pProperties)\n",
        "TessaneFilter::GetMediaType(int iPosition, CMediaType *pMediaType)\n",
        gbk,
        "Tessane::Uninitialize(void)\n",
    };
    std::vector<std::string> seen;
    // Only repeats that come one after another are collapsed, so a method traced several times in
    // a row counts once while the order of the different lines is still checked.
    for (const std::string& line : lines)
        if (seen.empty() || seen.back() != line)
            seen.push_back(line);
    EXPECT_EQ(seen, expected);
}

} // namespace
