// TessaneFilter, "KQ Video Decode": a transform filter that takes H.264 access units (Annex B) on its input
// pin "Input" and delivers UYVY, YUY2 or an uncompressed VideoInfo type on "Output", one picture per input
// at most and the last ones at the end of the stream, decoded (and field pairs joined) by the Tessane
// object it owns. The output's size is the one the input type announces, which comes from a file and is
// refused beyond the decoder's 720 x 576. A stream in a part of H.264 the decoder cannot decode is refused
// at its first such unit, with an EC_ERRORABORT that names what (platform/dshow/Interfaces.h).
//
// Negotiation runs on the application thread, Transform on the input's streaming thread; the base
// class's filter and receive locks are the only ones.
#pragma once

#include "decodefilter/ITessane.h"
#include "decodefilter/Tessane.h"

#include "platform/com/PropertyPages.h"
#include "platform/dshow/TransformFilter.h"

#include <array>
#include <memory>

class TessaneFilter final : public CTransformFilter, public ITessane, public ISpecifyPropertyPages {
public:
    static constexpr LONG kMaxWidth = 720;
    static constexpr LONG kMaxHeight = 576;
    static constexpr LONG kSmallestBuffer = 1024;
    static constexpr LONG kDefaultBuffer = 737280;

    DECLARE_IUNKNOWN
    // Null with E_OUTOFMEMORY in *result when the filter cannot be made.
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* result);
    ~TessaneFilter() override;

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT Reserved1(LPVOID) override { return S_OK; }
    HRESULT Reserved2(LPVOID, LPVOID) override { return S_OK; }
    HRESULT Reserved3() override { return S_OK; }
    HRESULT GetPages(CAUUID* pages) override;

    // Each picture goes out with the times and flags of the input it came in (a field pair from its first
    // field's start to its second's end), which is not the input that brings it out.
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
    // The pictures still in the decoder go out before the end.
    HRESULT EndOfStream() override;
    // A new segment starts with its own pictures: those of the last one still in the decoder are dropped.
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT CheckInputType(const CMediaType* in) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // The output pictures are packed in the format of the type the output connects with.
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;

    // The decoder object, for tests; null when it could not be made.
    Tessane* Decoder() const { return decoder.get(); }

private:
    // What an input's picture goes out with.
    struct InputMarks {
        int32_t tag = -1;
        bool timed = false;
        REFERENCE_TIME start = 0, stop = 0;
        bool mediaTimed = false;
        LONGLONG mediaStart = 0, mediaStop = 0;
        bool sync = false, preroll = false, discontinuity = false;
    };
    // The marks of the last inputs by tag: far more than the decoder keeps pictures back.
    static constexpr size_t kMarkedInputs = 64;

    explicit TessaneFilter(LPUNKNOWN outer);
    HRESULT DecodeSample(IMediaSample* in, IMediaSample* out);
    void takeSize(const CMediaType* in);
    // Gives the output the marks of the picture's inputs and its length.
    void mark(IMediaSample* out, const TessanePicture& picture);

    std::unique_ptr<Tessane> decoder;
    int32_t height = 0;
    int32_t width = 0;
    // On the streaming thread.
    std::array<InputMarks, kMarkedInputs> marks{};
    int32_t nextTag = 0;
    bool refused = false; // the stream holds what the decoder cannot decode, and the graph was told
};
