// Tessane: the decoding work of "KQ Video Decode". It owns an H.264 decoder and, for the field pairs the box
// sends, a deinterlacer; each input's pictures are packed as 4:2:2 rows, UYVY at the pitch of a UYVY
// surface (learnt once from the pitch probe) or YUY2, into the caller's buffer. Everything runs on the
// filter's streaming thread; the object takes no lock.
//
// Buffers are made once per picture size and reused: the packing buffer (2 MB, larger when a picture at
// the pitch needs more), the planar frame the deinterlacer joins a field pair into and the deinterlacer
// itself are set up again only when the kind or size of the pictures changes.
//
// A stream may change between frames and field pairs at any picture (the box's field-pair SEI says which).
// Until a file's first field-pair SEI its pictures are frames, so the fields of a box that marks them only
// now and then come as frames of half the picture's height (in files recorded before each file began with
// the SEI): such a frame fills the output's picture, each of its rows shown twice.
#pragma once

#include "h264/Decoder.h"
#include "h264/deinterlace/Deinterlace.h"
#include "platform/win32/Types.h"

#include <atomic>
#include <cstddef>
#include <memory>

enum TessaneOutputFormat : int32_t { TESSANE_OUTPUT_UYVY = 0, TESSANE_OUTPUT_YUY2 = 1 };

// A packed picture: the bytes written, and the tags of the inputs its first and its last part came in (the
// two fields of a pair; one input for a frame).
struct TessanePicture {
    LONG written = 0;
    int32_t firstTag = 0;
    int32_t lastTag = 0;
};

class Tessane {
public:
    static constexpr size_t kOutputBytes = 0x200000;
    static constexpr DWORD kDefaultPitch = 2048;
    static constexpr DWORD kLargestPitch = 10240;

    Tessane();  // Initialize
    ~Tessane(); // Uninitialize
    Tessane(const Tessane&) = delete;
    Tessane& operator=(const Tessane&) = delete;

    int Initialize();
    void Uninitialize();

    int SetOutputFormat(const int32_t* format);
    int32_t OutputFormat() const { return outputFormat; }
    // The picture the output carries (its type's size); 0 x 0 until told. A frame picture of this width and
    // half these lines is packed with each row twice.
    void SetOutputPicture(int width, int lines);

    // The bytes per UYVY output row, learnt at the first call from the pitch probe for that picture size:
    // an answer of 0 or above 10240 (the probe's failure codes among them) gives 2048, and a pitch below a
    // row of the picture is raised to it. Later calls answer the same.
    DWORD LearnPitch(int width, int height);
    DWORD Pitch() const { return pitch; }

    // Decodes one input, tagged with the caller's number for it, and packs the last picture that came out
    // into `destination`, whole rows up to its `capacity`. The input's last unit is finished with it, so
    // each picture comes out with the input after its own. 0 when a picture was packed, else E_FAIL (no
    // decoder, only a first field, nothing came out, or no picture could be packed); picture->written is
    // 0 then.
    HRESULT Decode(const BYTE* data, LONG length, int32_t tag, BYTE* destination, LONG capacity,
                   TessanePicture* picture);
    // At the end of the stream: the next of the pictures still in the decoder, packed as Decode packs
    // them; E_FAIL once none is left.
    HRESULT Drain(BYTE* destination, LONG capacity, TessanePicture* picture);
    // Before a new segment (after a seek or a stop): the pictures, the half-made field pair and the
    // deinterlacer's memory of the one before are dropped.
    void Discard();

    // Packing of 4:2:0 planes (two luma rows share one chroma row) into `lines` rows of `width` pixels.
    // UYVY rows go `pitch` bytes apart and nothing past 2 x width of a row is written; YUY2 rows are
    // packed, 2 x width bytes each.
    static void PackUyvy(const BYTE* y, const BYTE* u, const BYTE* v, int lumaStride, int chromaStride,
                         int width, int lines, DWORD pitch, BYTE* out);
    static void PackYuy2(const BYTE* y, const BYTE* u, const BYTE* v, int lumaStride, int chromaStride,
                         int width, int lines, BYTE* out);

private:
    enum class Layout { None, Frame, Fields };

    // Packs each picture the decoder gives, starting with its answer, into `destination`; the last packed
    // wins. `next` asks the decoder for its next answer.
    template <class Next>
    HRESULT takePictures(int32_t answer, Next next, BYTE* destination, LONG capacity, TessanePicture* out);
    // Packs the decoder's current picture into `output`; the packed rows, or 0 when the picture is skipped.
    int packPicture();
    int packFrame(const DecodedPicture& p);
    // Whether a frame picture is half the output's picture, to be shown with each row twice.
    bool fillsOutputTwice(const DecodedPicture& p) const;
    // Repeats each of the first `lines` packed rows once, from the last up.
    void doubleRows(int lines);
    int packFields(const DecodedPicture& p);
    void pack(const BYTE* y, const BYTE* u, const BYTE* v, int lumaStride, int chromaStride, int width,
              int lines);
    // Buffers for pictures of this layout and size; false when they cannot be had.
    bool setUp(Layout layout, const DecodedPicture& p, size_t lines);
    bool ensureOutput(size_t bytes);
    void releasePictureBuffers();
    static void CopyPlanes(const DecodedPicture& p, BYTE* planar);

    H264DecoderConfig config{};
    DecodedPicture picture{};
    H264DecoderContext* handle = nullptr;
    std::unique_ptr<BYTE[]> output;
    size_t outputSize = 0;
    std::unique_ptr<BYTE[]> planar;
    BYTE* frameY = nullptr;
    BYTE* frameU = nullptr;
    BYTE* frameV = nullptr;
    DeinterlaceState* deinterlacer = nullptr;
    DWORD pitch = 0;
    int32_t outputFormat = TESSANE_OUTPUT_UYVY;
    // Told on the application thread during negotiation, read on the streaming thread.
    std::atomic<int> outputWidth{0};
    std::atomic<int> outputLines{0};

    // What the picture buffers are set up for.
    Layout layout = Layout::None;
    int width = 0;
    int height = 0; // of the decoded pictures: a field's height for field pairs
    int lumaStride = 0;
    int chromaStride = 0;
    bool firstFieldStored = false; // a first field since the deinterlacer was set up
    int32_t firstFieldTag = 0;     // the input of the stored first field
};
