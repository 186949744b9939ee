#include "media/VideoDecode.h"

#include "h264/deinterlace/Deinterlace.h"
#include "media/AccessUnitKind.h"
#include "media/AvRingBuffer.h"
#include "media/LiveContext.h"
#include "media/PlayerMessages.h"
#include "media/SourceFilter.h"

#include "platform/win32/Clock.h"
#include "platform/win32/Messages.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The largest picture the box sends (720 x 576), with room for 16 reference frames. Pictures come out in
// decoding order straight from the decoder's frame buffers: each is packed or taken by the deinterlacer
// before the next decode call may reuse its buffer.
constexpr H264DecoderConfig kDecoderConfig{0, 0, 45, 36, 16, H264_FLAG_IN_PLACE_OUTPUT, 0};

DWORD readLe32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

} // namespace

KQ_AV_VideoDecode::KQ_AV_VideoDecode(KQ_AV_RingBuffer* ring, KQ_AV_SourceFilter* filter,
                                     KQ_AV_LiveContext* live)
    : ring_(ring), filter_(filter), live_(live), kernels_(SelectedPackKernels()), pitch_(live->Pitch()),
      input_(new (std::nothrow) BYTE[KQ_AV_LiveContext::kLargestVideoUnit]) {
    decoder_ = H264DecoderCreate(&kDecoderConfig);
    // A new decoder starts in the field-pair state the stream was in; the next unit's start code completes
    // the SEI.
    if (decoder_ && live->FieldPairs())
        H264DecoderDecode(decoder_, kFieldPairSei, sizeof kFieldPairSei, 0, 0, &picture_, 0);
}

KQ_AV_VideoDecode::~KQ_AV_VideoDecode() {
    Stop();
    H264DecoderDestroy(decoder_);
    release();
}

bool KQ_AV_VideoDecode::Start() {
    if (thread_ || !input_)
        return false;
    if (ring_)
        flushes_ = renderedFlushes_ = ring_->Flushes();
    exitEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!exitEvent_)
        return false;
    run_ = true;
    stop_ = false;
    thread_ = CreateThread(nullptr, 0, &KQ_AV_VideoDecode::ThreadProc, this, 0, nullptr);
    if (!thread_) {
        CloseHandle(exitEvent_);
        exitEvent_ = nullptr;
        return false;
    }
    return true;
}

void KQ_AV_VideoDecode::Stop() {
    if (!thread_)
        return;
    run_ = false;
    stop_ = true;
    live_->WakeDecodeThreads();
    WaitForSingleObject(exitEvent_, INFINITE);
    CloseHandle(exitEvent_);
    CloseHandle(thread_);
    exitEvent_ = nullptr;
    thread_ = nullptr;
}

DWORD KQ_AV_VideoDecode::ThreadProc(LPVOID self) {
    static_cast<KQ_AV_VideoDecode*>(self)->Run();
    return 0;
}

void KQ_AV_VideoDecode::Run() {
    SetThreadDescription(GetCurrentThread(), L"video decode");
    VideoPacer pacer;
    while (!stop_) {
        if (!ring_ || ring_->UsedBytes() == 0)
            pacer.Forget(); // the next unit comes after the ring ran empty
        // Video waits while the sound does (once its first picture is shown), and for a unit.
        if (!live_->WaitForVideoUnit(run_))
            break;
        pass(pacer);
    }
    stop_ = true;
    SetEvent(exitEvent_);
}

void KQ_AV_VideoDecode::pass(VideoPacer& pacer) {
    DWORD length = 0, flushes = 0;
    const DWORD result = ring_->Read(input_.get(), KQ_AV_LiveContext::kLargestVideoUnit, &length, &flushes);
    if (result == AV_RING_OK || result == AV_RING_TOO_LARGE)
        live_->UnitTaken();
    if (result != AV_RING_OK || length < 4 || !follow(flushes, input_.get(), length, pacer))
        return; // flushed meanwhile, a record that is no unit, or a picture to be skipped: dropped
    // Before the sound runs there is no clock to keep step with: the first picture gets its own time.
    const DWORD timestamp = readLe32(input_.get());
    Decode(input_.get(), length,
           pacer.Next(timestamp, live_->AudioRunning() ? live_->AudioClock() : timestamp));
}

bool KQ_AV_VideoDecode::follow(DWORD flushes, const BYTE* unit, DWORD length, VideoPacer& pacer) {
    if (flushes != flushes_) {
        flushes_ = flushes;
        waitForIdr_ = hideToIdr_ = true;
        firstField_ = false;
        carriedMs_ = 0;
        pacer.Forget();
    }
    if (!waitForIdr_)
        return true;
    const AccessUnitKind kind = ScanMediaUnit(unit, length);
    if (kind.idr)
        waitForIdr_ = false;
    return kind.idr || !kind.picture; // parameter sets and SEIs are taken in
}

bool KQ_AV_VideoDecode::Decode(const BYTE* unit, DWORD length, int durationMs) {
    if (!decoder_ || length <= 4)
        return false;
    bool delivered = false;
    // Each picture carries the flush count of the unit that began it, so that a picture of before a flush
    // that the decoder hands out after it is known as such.
    int32_t result = H264DecoderDecode(decoder_, unit + 4, length - 4, static_cast<int32_t>(flushes_), 0,
                                       &picture_, DECODE_FLAG_END_OF_UNIT);
    while (result == DECODE_OK) {
        delivered |= handlePicture(durationMs);
        result = H264DecoderDecode(decoder_, nullptr, 0, 0, 0, &picture_, 0);
    }
    return delivered;
}

bool KQ_AV_VideoDecode::handlePicture(int durationMs) {
    const DecodedPicture& p = picture_;
    if (p.width <= 0 || p.height <= 0 || p.width % 2 != 0 || !p.lumaPlane || !p.cbPlane || !p.crPlane)
        return false;
    // After a flush the decoder still hands out the pictures of before it (and fills in what their skipped
    // units left missing), an IDR picture of the old stream among them, until the IDR picture after it.
    if (hideToIdr_ && !(p.idr && static_cast<DWORD>(p.userValue1) == flushes_))
        return false;
    hideToIdr_ = false;
    const bool field = p.kind == PICTURE_KIND_FIELD_1 || p.kind == PICTURE_KIND_FIELD_2;
    live_->SetFieldPairs(field);
    // A picture marked as a field that fills the pin's rows by itself is shown as the frame it is.
    const DWORD pinRows = filter_->VideoPin()->Height();
    const bool paired = field && (pinRows == 0 || 2 * static_cast<DWORD>(p.height) == pinRows);
    const int ms = carriedMs_ + durationMs;
    if (paired && p.kind == PICTURE_KIND_FIELD_1 && setUpFields(p.width, p.height) && deinterlace()) {
        // Stored until its second field comes. A first field before it that stayed alone gives its time
        // to this pair.
        firstField_ = true;
        carriedMs_ = ms;
        return false;
    }
    carriedMs_ = 0;
    const bool pair = paired && p.kind == PICTURE_KIND_FIELD_2 && firstField_ && p.width == fieldWidth_ &&
                      p.height == fieldHeight_;
    firstField_ = false;
    // The frame of a pair shows both fields: it lasts as long as the units of both.
    if (pair && deinterlace())
        return Deliver(frame(), fieldWidth_, 2 * fieldHeight_, ms);
    // A frame, or a field shown by itself.
    return Deliver({p.lumaPlane, p.cbPlane, p.crPlane, p.lumaStride, p.chromaStride}, p.width, p.height, ms);
}

PlanarPicture KQ_AV_VideoDecode::frame() const {
    const size_t lumaSize = static_cast<size_t>(fieldWidth_) * 2 * fieldHeight_;
    const BYTE* y = frame_.get();
    return {y, y + lumaSize, y + lumaSize * 5 / 4, fieldWidth_, fieldWidth_ / 2};
}

bool KQ_AV_VideoDecode::deinterlace() {
    const size_t lumaSize = static_cast<size_t>(fieldWidth_) * 2 * fieldHeight_;
    BYTE* y = frame_.get();
    const DecodedPicture& p = picture_;
    return VD_Deinterlace(deinterlacer_, y, y + lumaSize, y + lumaSize * 5 / 4, p.lumaPlane, p.cbPlane,
                          p.crPlane, p.kind) == DEINTERLACE_OK;
}

DWORD KQ_AV_VideoDecode::rowBytes(int width) const {
    const DWORD packed = 2 * static_cast<DWORD>(width);
    if (filter_->VideoSubtypeCode() != VIDEO_SUBTYPE_UYVY)
        return packed; // YUY2 rows are packed without the pitch
    return std::max(pitch_, packed);
}

bool KQ_AV_VideoDecode::setUpFields(int width, int height) {
    if (width == fieldWidth_ && height == fieldHeight_)
        return deinterlacer_ != nullptr;
    release();
    fieldWidth_ = width;
    fieldHeight_ = height;
    const size_t rows = 2 * static_cast<size_t>(height);
    frame_.reset(new (std::nothrow) BYTE[static_cast<size_t>(width) * rows * 3 / 2]);
    if (!frame_)
        return false;
    return VD_InitDeinterlace(&deinterlacer_, width, height, picture_.lumaStride, picture_.chromaStride,
                              width, width / 2) == DEINTERLACE_OK;
}

void KQ_AV_VideoDecode::release() {
    if (deinterlacer_)
        VD_ReleaseDeinterlace(deinterlacer_);
    deinterlacer_ = nullptr;
    frame_.reset();
    firstField_ = false;
}

bool KQ_AV_VideoDecode::Deliver(const PlanarPicture& picture, int width, int rows, int durationMs) {
    BYTE* data = nullptr;
    LONG size = 0;
    while (FAILED(filter_->GetVideoBuffer(&data, &size))) {
        if (++failures_ > kStallFailures) {
            PostMessage(live_->MainWindow(), WM_AV_VIDEO_STALLED, 0, 0);
            failures_ = 0;
        }
        if (!run_)
            return false;
        Sleep(kRetryMs);
    }
    failures_ = 0;
    if (renderedFlushes_ != flushes_) {
        // The first picture since the flush: the renderer takes samples again, and shows this one at once.
        filter_->VideoPin()->DeliverEndFlush();
        renderedFlushes_ = flushes_;
    }
    // The pin's sample holds the negotiated picture; a larger decoded picture is cut to it. A picture of
    // half the pin's rows (a field shown by itself) fills them all, each of its rows twice.
    const DWORD stride = rowBytes(width);
    const DWORD repeat = 2 * static_cast<DWORD>(rows) == filter_->VideoPin()->Height() ? 2 : 1;
    const int fit = static_cast<int>(
        std::min<DWORD>(static_cast<DWORD>(rows), static_cast<DWORD>(size) / (stride * repeat)));
    const PackKernel kernel =
        filter_->VideoSubtypeCode() == VIDEO_SUBTYPE_UYVY ? kernels_.uyvy : kernels_.yuy2;
    kernel(picture, data, width, fit, static_cast<int>(stride * repeat));
    if (repeat == 2)
        for (int row = 0; row < fit; ++row)
            std::memcpy(data + (2 * row + 1) * stride, data + 2 * row * stride,
                        2 * static_cast<size_t>(width));
    // The renderer shows the picture as it takes it (a paused one too): the video thread waits for the
    // sound from now on.
    live_->PictureShown(flushes_);
    return SUCCEEDED(
        filter_->DeliverVideo(durationMs, static_cast<LONG>(static_cast<DWORD>(fit) * repeat * stride)));
}
