// KQ_AV_VideoDecode: the live video thread. It takes access units (MediaUnit) from the live context's video
// input ring while the audio thread reports audio running (and, before that, until its first picture is
// shown), decodes them, joins field pairs with the deinterlacer, packs each frame as UYVY rows at the
// surface pitch or as YUY2 rows of twice the width (as the pin's accepted connection asks) straight into the
// pin's delivery buffer, and delivers it on the "Video Out" pin with a duration that keeps it in step with
// the audio clock.
//
// Every picture the decoder hands out is shown, and the stream may change between frames and field pairs
// at any picture: a frame of half the pin's height (a field the box did not mark as one of a pair) fills
// the pin's rows twice over, a second field without its first is shown the same way, and a first field
// whose second does not follow gives its time to the next picture. The decoder starts in the field-pair
// state the live context remembers, and the thread tells the live context the state of each picture.
//
// A flush of the ring begins the stream anew: decoding goes on from the next IDR picture (a picture
// predicted from what came before the flush would show the old stream's content), no picture before that
// IDR picture is delivered (the decoder hands a picture out a unit or two after its own, so pictures of
// before the flush still come out), and the first picture after it ends the flush the live context began
// on the renderer, so that a paused renderer shows it at once; then the thread waits for the sound again.
//
// Ownership and threads: the live context creates the object, calls Start and later Stop (after the graph
// was stopped, so no delivery waits in the renderer); the ring, filter and context are borrowed and outlive
// the thread. The thread is the only reader of the video ring and the only user of the decoder and the
// deinterlacer. With nothing to do it waits on the live context (for a unit while audio runs, or the stop).
#pragma once

#include "h264/Decoder.h"
#include "media/VideoPacer.h"
#include "media/VideoPacking.h"
#include "platform/win32/Types.h"

#include <atomic>
#include <memory>

class KQ_AV_LiveContext;
class KQ_AV_RingBuffer;
class KQ_AV_SourceFilter;
struct DeinterlaceState;

class KQ_AV_VideoDecode {
public:
    // More delivery buffers refused in a row than this make the stall message go to the main window.
    static constexpr int kStallFailures = 200;
    static constexpr DWORD kRetryMs = 10;

    KQ_AV_VideoDecode(KQ_AV_RingBuffer* ring, KQ_AV_SourceFilter* filter, KQ_AV_LiveContext* live);
    ~KQ_AV_VideoDecode(); // the thread must have been stopped
    KQ_AV_VideoDecode(const KQ_AV_VideoDecode&) = delete;
    KQ_AV_VideoDecode& operator=(const KQ_AV_VideoDecode&) = delete;

    bool Start();
    // Clears the run flag, sets the stop flag and waits for the thread to end.
    void Stop();

    // Decodes one MediaUnit and delivers every frame that comes out; whether a frame was delivered.
    bool Decode(const BYTE* unit, DWORD length, int durationMs);

private:
    static DWORD ThreadProc(LPVOID self);
    void Run();
    void pass(VideoPacer& pacer);
    // The unit was read after the ring's flushes-th flush; false when it is not to be decoded (a picture
    // before the first IDR picture after a flush).
    bool follow(DWORD flushes, const BYTE* unit, DWORD length, VideoPacer& pacer);
    bool handlePicture(int durationMs);
    // The deinterlacer and the frame buffer for fields of this size; false when they cannot be had.
    bool setUpFields(int width, int height);
    // The picture's field into the deinterlacer (a second field also makes the frame); false on failure.
    bool deinterlace();
    PlanarPicture frame() const; // the deinterlaced frame's planes in the frame buffer
    void release();
    // Bytes from one packed row to the next: the pitch for UYVY, twice the width for YUY2.
    DWORD rowBytes(int width) const;
    // Packs the picture's rows straight into the pin's delivery buffer (each row twice when the picture has
    // half the pin's rows) and delivers it; false when nothing was delivered (the run flag cleared while
    // waiting for the buffer).
    bool Deliver(const PlanarPicture& picture, int width, int rows, int durationMs);

    KQ_AV_RingBuffer* ring_;
    KQ_AV_SourceFilter* filter_;
    KQ_AV_LiveContext* live_;
    const PackKernels& kernels_;
    DWORD pitch_;

    H264DecoderContext* decoder_ = nullptr;
    DecodedPicture picture_{};
    std::unique_ptr<BYTE[]> input_;

    int fieldWidth_ = 0; // of the fields the deinterlacer takes
    int fieldHeight_ = 0;
    std::unique_ptr<BYTE[]> frame_; // the deinterlaced frame of a field pair
    DeinterlaceState* deinterlacer_ = nullptr;
    bool firstField_ = false; // a first field waits for its second
    int carriedMs_ = 0;       // the time of pictures not shown by themselves, added to the next one shown
    int failures_ = 0;

    DWORD flushes_ = 0;         // the ring's flush count of the units being decoded
    bool waitForIdr_ = false;   // units since a flush, until an IDR picture's
    bool hideToIdr_ = false;    // pictures since a flush, until the IDR picture
    DWORD renderedFlushes_ = 0; // the flush count the renderer last took a picture of

    std::atomic<bool> run_{true};
    std::atomic<bool> stop_{false};
    HANDLE exitEvent_ = nullptr;
    HANDLE thread_ = nullptr;
};
