/*
 * Implements the decode filter's COM and DirectShow side, handing the decoding itself to the owned
 * Tessane object. It accepts H.264 video of at most 720 x 576 and offers UYVY and YUY2 outputs of
 * the input's size, telling the decoder that size and format during negotiation. Its output
 * buffers are sized to hold one packed picture at the decoder's learnt pitch. Each input sample
 * gets a rising tag, and its times and flags are kept in a 64-slot ring, so a picture that comes
 * out later with another input is stamped with its own inputs' marks. At the end of the stream the
 * decoder is drained into fresh delivery buffers; a new segment discards what it holds; every
 * decoder call is skipped when the decoder could not be made.
 */
#include "decodefilter/TessaneFilter.h"
#include "decodefilter/TessaneFilterHooks.h"

#include "decodefilter/H264Support.h"
#include "platform/com/Com.h"
#include "platform/win32/DebugOutput.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// The destructor's trace line, in the code page it was written in (GBK).
constexpr const char* kDestructorTrace =
    "\xCA\xD3\xC6\xB5\xBD\xE2\xC2\xEB Filter \xCE\xF6\xB9\xB9\xBA\xAF\xCA\xFD"
    "TessaneFilter::~TessaneFilter\n";

// Null unless the type carries a VideoInfo format block at least as large as VIDEOINFOHEADER, so
// callers may read bmiHeader once they have checked for null.
const VIDEOINFOHEADER* videoInfo(const CMediaType* type) {
    if (*type->FormatType() != FORMAT_VideoInfo || type->FormatLength() < sizeof(VIDEOINFOHEADER) ||
        !type->Format())
        return nullptr;
    return reinterpret_cast<const VIDEOINFOHEADER*>(type->Format());
}

// Read by the constructor, so only filters made after a change see it.
std::atomic<bool> g_decoderAllocationFails{false};

} // namespace

// When set, filters made afterwards have no decoder, and each path below that needs one takes its
// no-decoder branch.
void SetTessaneDecoderAllocationFails(bool fails) {
    g_decoderAllocationFails = fails;
}

// On success *result is left as the caller set it.
CUnknown* TessaneFilter::CreateInstance(LPUNKNOWN outer, HRESULT* result) {
    auto* filter = new (std::nothrow) TessaneFilter(outer);
    if (!filter && result)
        *result = E_OUTOFMEMORY;
    return filter;
}

// A failed nothrow allocation also leaves the decoder null, so Decoder() is null in both cases.
TessaneFilter::TessaneFilter(LPUNKNOWN outer)
    : CTransformFilter(L"TessaneFilter", outer, CLSID_TessaneFilter),
      decoder(g_decoderAllocationFails ? nullptr : new (std::nothrow) Tessane) {}

TessaneFilter::~TessaneFilter() {
    OutputDebugStringA(kDestructorTrace);
    decoder.reset();
}

HRESULT TessaneFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    if (iid == IID_ITessane)
        return GetInterface(static_cast<ITessane*>(this), out);
    if (iid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
    return CTransformFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT TessaneFilter::GetPages(CAUUID* pages) {
    if (!pages)
        return E_POINTER;
    pages->cElems = 1;
    // The array is allocated with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree; on
    // failure the count is reset to 0 so nothing is freed.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->pElems[0] = CLSID_TessanePropertyPage;
    return S_OK;
}

HRESULT TessaneFilter::CheckInputType(const CMediaType* in) {
    OutputDebugStringA("TessaneFilter::CheckInputType(const CMediaType *mtIn)\n");
    if (!in)
        return E_POINTER;
    if (*in->Type() != MEDIATYPE_Video || *in->Subtype() != MEDIASUBTYPE_H264)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The size comes from the file: only what the decoder can give is taken.
    const VIDEOINFOHEADER* vih = videoInfo(in);
    if (!vih)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const LONG w = vih->bmiHeader.biWidth, h = vih->bmiHeader.biHeight;
    // Both sides must lie in 1..720 and 1..576: a 720 x -576 (top-down) type is refused, as is 768
    // x 576.
    if (w <= 0 || w > kMaxWidth || h <= 0 || h > kMaxHeight)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// The caller must pass a type CheckInputType accepted, because vih is not checked here. The height
// keeps its sign for the output header, while the decoder gets its absolute value.
void TessaneFilter::takeSize(const CMediaType* in) {
    const VIDEOINFOHEADER* vih = videoInfo(in);
    width = vih->bmiHeader.biWidth;
    height = vih->bmiHeader.biHeight;
    if (decoder)
        decoder->SetOutputPicture(width, std::abs(height));
}

HRESULT TessaneFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
    OutputDebugStringA("TessaneFilter::CheckTransform(const CMediaType *mtIn,const CMediaType *mtOut)\n");
    if (!in || !out)
        return E_POINTER;
    const HRESULT hr = CheckInputType(in);
    if (FAILED(hr))
        return hr;
    if (*out->FormatType() != FORMAT_VideoInfo)
        return E_INVALIDARG;
    takeSize(in);
    return S_OK;
}

HRESULT TessaneFilter::GetMediaType(int position, CMediaType* type) {
    OutputDebugStringA("TessaneFilter::GetMediaType(int iPosition, CMediaType *pMediaType)\n");
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (!type)
        return E_POINTER;
    // The input's type is copied first, so the major type and fields not set below come from the
    // input.
    const HRESULT copied = type->Set(m_pInput->CurrentMediaType());
    if (FAILED(copied))
        return copied;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 2)
        return VFW_S_NO_MORE_ITEMS;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return E_OUTOFMEMORY;
    takeSize(&m_pInput->CurrentMediaType());
    BITMAPINFOHEADER& bmi = vih->bmiHeader;
    // Position 0 offers UYVY and position 1 YUY2, both 16 bits per pixel; position 2 gets only the
    // size fields set here.
    if (position == 0 || position == 1) {
        const int32_t format = position == 0 ? TESSANE_OUTPUT_UYVY : TESSANE_OUTPUT_YUY2;
        bmi.biCompression = position == 0 ? MakeFourCC('U', 'Y', 'V', 'Y') : MakeFourCC('Y', 'U', 'Y', '2');
        bmi.biBitCount = 16;
        // Once connected, the connection's type has decided (SetMediaType); a later enumeration changes
        // nothing.
        if (decoder && !m_pOutput->IsConnected())
            decoder->SetOutputFormat(&format);
    }
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = width;
    bmi.biHeight = height;
    bmi.biPlanes = 1;
    // For 16-bit 720 x 576 this gives 720 * 2 * 576 = 829440 bytes, which becomes the sample size.
    bmi.biSizeImage = GetBitmapSize(&bmi);
    type->SetType(&MEDIATYPE_Video);
    type->SetFormatType(&FORMAT_VideoInfo);
    const GUID subtype = GetBitmapSubtype(&bmi);
    type->SetSubtype(&subtype);
    type->SetTemporalCompression(TRUE);
    type->SetSampleSize(bmi.biSizeImage);
    return S_OK;
}

HRESULT TessaneFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
    if (direction != PINDIR_OUTPUT || !decoder || !type)
        return S_OK;
    int32_t format = -1;
    // Any other subtype leaves the format that enumeration last set.
    if (*type->Subtype() == MEDIASUBTYPE_UYVY)
        format = TESSANE_OUTPUT_UYVY;
    else if (*type->Subtype() == MEDIASUBTYPE_YUY2)
        format = TESSANE_OUTPUT_YUY2;
    if (format >= 0)
        decoder->SetOutputFormat(&format);
    return S_OK;
}

HRESULT TessaneFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    OutputDebugStringA(
        "TessaneFilter::DecideBufferSize(IMemAllocator *pAlloc,ALLOCATOR_PROPERTIES *pProperties)\n");
    if (!allocator || !properties)
        return E_POINTER;
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    const CMediaType& in = m_pInput->CurrentMediaType();
    const VIDEOINFOHEADER* vih = videoInfo(&in);
    // One packed picture of the announced size at the UYVY pitch must fit, whatever the input's samples.
    LONGLONG picture = 0;
    // Learning the pitch here fixes it for the rest of the decoder's life, because LearnPitch
    // answers the same on later calls.
    if (decoder && vih) {
        const LONG lines = std::abs(vih->bmiHeader.biHeight);
        picture = static_cast<LONGLONG>(decoder->LearnPitch(vih->bmiHeader.biWidth, lines)) * lines;
    }
    LONGLONG size = in.GetSampleSize();
    // Input sample sizes under 1024 bytes are treated as unknown.
    if (size < kSmallestBuffer)
        size = kDefaultBuffer;
    // Example at 720 x 576 with a 2048 pitch: picture = 1179648. An input size of 500 becomes
    // 737280, the min keeps 737280, and the max raises it to 1179648. An input size of 4000000 is
    // cut to 1179648.
    size = std::min(size, std::max<LONGLONG>(picture, kDefaultBuffer)); // larger input samples buy nothing
    size = std::max(size, picture);
    properties->cBuffers = 1;
    properties->cbBuffer = static_cast<LONG>(size);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(properties, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may give less than asked, and a smaller buffer could not hold one picture.
    return actual.cBuffers < properties->cBuffers || actual.cbBuffer < properties->cbBuffer ? E_FAIL : S_OK;
}

HRESULT TessaneFilter::Transform(IMediaSample* in, IMediaSample* out) {
    return DecodeSample(in, out);
}

HRESULT TessaneFilter::DecodeSample(IMediaSample* in, IMediaSample* out) {
    if (!in || !out)
        return E_POINTER;
    BYTE* data = nullptr;
    BYTE* destination = nullptr;
    if (FAILED(in->GetPointer(&data)) || FAILED(out->GetPointer(&destination)))
        return S_FALSE;
    const LONG length = in->GetActualDataLength();
    // A stream with what the decoder cannot decode is refused as a whole, once: the graph hears why and
    // its source stops sending.
    if (const HRESULT unsupported = CheckH264Support(data, length); FAILED(unsupported) || refused) {
        if (!refused)
            NotifyEvent(EC_ERRORABORT, unsupported, 0);
        refused = true;
        return FAILED(unsupported) ? unsupported : VFW_E_RUNTIME_ERROR;
    }
    const int32_t tag = nextTag++;
    // The tag is cast to unsigned so the slot index stays in 0..63; tag 70 reuses slot 6, so the
    // slot's stored tag tells whether it still holds that input.
    InputMarks& input = marks[static_cast<uint32_t>(tag) % kMarkedInputs];
    input = InputMarks{};
    input.tag = tag;
    input.timed = in->GetTime(&input.start, &input.stop) == S_OK;
    input.mediaTimed = in->GetMediaTime(&input.mediaStart, &input.mediaStop) == S_OK;
    input.sync = in->IsSyncPoint() == S_OK;
    input.preroll = in->IsPreroll() == S_OK;
    input.discontinuity = in->IsDiscontinuity() == S_OK;
    TessanePicture picture;
    // A failed decode, such as a first field waiting for its pair, only skips this output sample.
    if (!decoder || FAILED(decoder->Decode(data, length, tag, destination, out->GetSize(), &picture)))
        return S_FALSE;
    mark(out, picture);
    return S_OK;
}

void TessaneFilter::mark(IMediaSample* out, const TessanePicture& picture) {
    const InputMarks& first = marks[static_cast<uint32_t>(picture.firstTag) % kMarkedInputs];
    const InputMarks& last = marks[static_cast<uint32_t>(picture.lastTag) % kMarkedInputs];
    // Both slots must still hold the picture's own tags; after 64 newer inputs they hold others.
    const bool known = first.tag == picture.firstTag && last.tag == picture.lastTag;
    // A picture whose input has been forgotten goes without times: it is shown at once.
    REFERENCE_TIME start = first.start, stop = last.stop;
    // A null start leaves the sample without times, which is why an unknown picture is shown at
    // once.
    out->SetTime(known && first.timed && last.timed ? &start : nullptr, &stop);
    LONGLONG mediaStart = first.mediaStart, mediaStop = last.mediaStop;
    if (known && first.mediaTimed && last.mediaTimed)
        out->SetMediaTime(&mediaStart, &mediaStop);
    else
        out->SetMediaTime(nullptr, nullptr);
    out->SetSyncPoint(known && first.sync);
    out->SetPreroll(known && first.preroll);
    out->SetDiscontinuity(known && first.discontinuity);
    // The picture is uncompressed: it never carries the input's H.264 type.
    out->SetMediaType(nullptr);
    out->SetActualDataLength(picture.written);
}

HRESULT TessaneFilter::EndOfStream() {
    // Nothing is drained when the stream was refused or the output is unconnected; the base class
    // still passes the end on.
    if (decoder && !refused && m_pOutput->IsConnected()) {
        for (;;) {
            IMediaSample* out = nullptr;
            if (FAILED(m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0)))
                break; // stopped meanwhile
            BYTE* destination = nullptr;
            TessanePicture picture;
            // Drain fails once the decoder is empty, which ends the loop with the unused buffer
            // released.
            if (FAILED(out->GetPointer(&destination)) ||
                FAILED(decoder->Drain(destination, out->GetSize(), &picture))) {
                out->Release();
                break;
            }
            mark(out, picture);
            const HRESULT delivered = m_pOutput->Deliver(out);
            out->Release();
            // Any answer but S_OK, including S_FALSE from downstream, stops the draining.
            if (delivered != S_OK)
                break;
        }
    }
    return CTransformFilter::EndOfStream();
}

HRESULT TessaneFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    // Discarding before the base class passes the segment on keeps old pictures out of the new
    // segment.
    if (decoder)
        decoder->Discard();
    return CTransformFilter::NewSegment(start, stop, rate);
}
