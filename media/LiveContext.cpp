// The live context's data side: picture size, input rings, the pushes (which hand each unit on to the
// recorder), the audio-fill hysteresis, the flushes and the call guard.
#include "media/LiveContext.h"

#include "media/AudioDecode.h"
#include "media/AvGraph.h"
#include "media/GraphHelpers.h"
#include "media/SourceFilter.h"
#include "media/VideoDecode.h"

#include "platform/win32/Clock.h"

#include <algorithm>

namespace {

// One pair of picture sizes per size class. SetPictureSize picks rows60Hz for standard 1 and
// rows50Hz for standard 0.
struct SizeRow {
    LivePictureSize rows60Hz;
    LivePictureSize rows50Hz;
};

// The table is indexed by size class 0 to 4. Class 2 (528x384) is the same for both standards.
// Each entry holds width, height and the large-picture flag.
constexpr SizeRow kSizeTable[] = {
    {{176, 128, false}, {176, 144, false}}, {{352, 240, false}, {352, 288, false}},
    {{528, 384, true}, {528, 384, true}},   {{720, 240, false}, {720, 288, false}},
    {{720, 480, true}, {720, 576, true}},
};

} // namespace

KQ_AV_LiveContext::KQ_AV_LiveContext(IGraphBuilder* graph, KQ_AV_Graph* holder, HWND mainWindow)
    : graph_(graph), holder_(holder), mainWindow_(mainWindow), recorder_(mainWindow) {
    // The recorder learns the members' starting picture before any SetPictureSize call.
    recorder_.SetLivePicture({width_, height_, rows50Hz_, largePicture_, sizeClass_});
}

KQ_AV_LiveContext::~KQ_AV_LiveContext() {
    Destroy();
}

HRESULT KQ_AV_LiveContext::AllocateInputRings(DWORD videoCapacity, DWORD audioCapacity) {
    // A capacity of 0 leaves that ring as it was. A failed allocation leaves that ring null, and a
    // failed video allocation returns before the audio ring is touched.
    if (videoCapacity != 0 && !(videoRing_ = MakeRingBuffer(videoCapacity)))
        return E_OUTOFMEMORY;
    if (audioCapacity != 0 && !(audioRing_ = MakeRingBuffer(audioCapacity)))
        return E_OUTOFMEMORY;
    return S_OK;
}

bool KQ_AV_LiveContext::LookUpPictureSize(int sizeClass, bool rows50Hz, LivePictureSize* size) {
    // Classes outside the table's five rows are refused, and *size is left untouched.
    if (sizeClass < 0 || sizeClass >= static_cast<int>(std::size(kSizeTable)))
        return false;
    *size = rows50Hz ? kSizeTable[sizeClass].rows50Hz : kSizeTable[sizeClass].rows60Hz;
    return true;
}

HRESULT KQ_AV_LiveContext::SetPictureSize(int sizeClass, int standard) {
    // A standard other than 0 or 1 is ignored with S_OK; nothing changes, and the recorder is not
    // told.
    if (standard != 0 && standard != 1)
        return S_OK;
    rows50Hz_ = standard == 0;
    LivePictureSize size{};
    // An unknown class keeps the previous size but still records the new standard and passes it to
    // the recorder, then returns E_FAIL.
    const bool known = LookUpPictureSize(sizeClass, rows50Hz_, &size);
    if (known) {
        width_ = size.width;
        height_ = size.height;
        largePicture_ = size.largePicture;
        sizeClass_ = sizeClass;
    }
    recorder_.SetLivePicture({width_, height_, rows50Hz_, largePicture_, sizeClass_});
    return known ? S_OK : E_FAIL;
}

DWORD KQ_AV_LiveContext::AcceptedPitch(DWORD probed, DWORD width) {
    // A probe of 0 or above kLargestPitch falls back to kDefaultPitch, and the result is raised to
    // at least two bytes per pixel: for width 720, an in-range probe of 1400 becomes 1440.
    const DWORD pitch = probed == 0 || probed > kLargestPitch ? kDefaultPitch : probed;
    return pitch < 2 * width ? 2 * width : pitch;
}

bool KQ_AV_LiveContext::enterCall() {
    // The call counts as a push or flush in progress unless closing_ is set. leaveCall notifies
    // callsDone_ when the count returns to zero.
    std::lock_guard lock(callMutex_);
    if (closing_)
        return false;
    ++calls_;
    return true;
}

void KQ_AV_LiveContext::leaveCall() {
    std::lock_guard lock(callMutex_);
    if (--calls_ == 0)
        callsDone_.notify_all();
}

// Holds the context's call guard for one push or flush.
class KQ_AV_LiveContext::CallScope {
public:
    explicit CallScope(KQ_AV_LiveContext* context) : context_(context), entered_(context->enterCall()) {}
    ~CallScope() {
        if (entered_)
            context_->leaveCall();
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    explicit operator bool() const { return entered_; }

private:
    KQ_AV_LiveContext* context_;
    bool entered_;
};

void KQ_AV_LiveContext::unitsArrived(std::condition_variable& waiters) {
    { std::lock_guard lock(ringsMutex_); }
    waiters.notify_all();
}

void KQ_AV_LiveContext::SetAudioRunning(bool running) {
    // Only a change from false to true wakes the video thread, whose wait also depends on
    // audioRunning_.
    if (audioRunning_.exchange(running) != running && running)
        unitsArrived(videoUnits_);
}

bool KQ_AV_LiveContext::WaitForVideoUnit(const std::atomic<bool>& run) {
    std::unique_lock lock(ringsMutex_);
    videoUnits_.wait(lock, [&] {
        if (!run)
            return true;
        if (!videoRing_ || videoRing_->UsedBytes() == 0)
            return false;
        // When units are queued, the video thread proceeds while audio runs. Otherwise it proceeds
        // only when shownAfterFlush_ no longer equals the ring's flush count, that is after a
        // flush that no picture has matched yet.
        return audioRunning_ || shownAfterFlush_ != LONGLONG{videoRing_->Flushes()};
    });
    return run;
}

bool KQ_AV_LiveContext::WaitForAudio(DWORD bytes, const std::atomic<bool>& run) {
    std::unique_lock lock(ringsMutex_);
    // More than bytes must be queued. A cleared run flag needs a wake from WakeDecodeThreads, and
    // the function then returns false.
    audioUnits_.wait(lock, [&] { return !run || (audioRing_ && audioRing_->UsedBytes() > bytes); });
    return run;
}

void KQ_AV_LiveContext::WakeDecodeThreads() {
    { std::lock_guard lock(ringsMutex_); }
    videoUnits_.notify_all();
    audioUnits_.notify_all();
}

void KQ_AV_LiveContext::UnitTaken() {
    {
        std::lock_guard lock(ringsMutex_);
        // A counter rather than a flag lets waitForRoom detect any take made after it read the
        // counter, however many there were.
        ++unitsTaken_;
    }
    roomMade_.notify_all();
}

void KQ_AV_LiveContext::waitForRoom(platform::Duration deadline) {
    std::unique_lock lock(ringsMutex_);
    const ULONGLONG seen = unitsTaken_;
    // The wait is capped at kStopCheckMs, so the pushing thread comes back regularly to check stop
    // and closing_ even when no room is made.
    platform::WaitUntilScaled(roomMade_, lock, std::min(deadline, platform::DeadlineAfter(kStopCheckMs)),
                              [&] { return unitsTaken_ != seen || closing_; });
}

int KQ_AV_LiveContext::PushVideo(const BYTE* unit, DWORD length, const std::atomic<bool>& stop) {
    CallScope call(this);
    KQ_AV_RingBuffer* ring = videoRing_.get();
    if (!call || !ring || length == 0)
        return 1;
    // Write is retried until the unit fits, until the producer's stop flag is set (returning 0) or
    // until the context closes.
    for (;;) {
        const DWORD result = ring->Write(unit, length);
        if (result == AV_RING_OK) {
            videoFull_ = false;
            unitsArrived(videoUnits_);
            break;
        }
        if (result != AV_RING_FULL)
            return 1;
        // GetTickCount wraps, but the unsigned difference now - videoFullSince_ stays correct
        // across a wrap. Once the ring has been full for longer than kVideoFullDropMs, the unit
        // skips the ring.
        const DWORD now = GetTickCount();
        if (!videoFull_) {
            videoFull_ = true;
            videoFullSince_ = now;
        } else if (now - videoFullSince_ > kVideoFullDropMs) {
            break; // the decoder has stalled: this unit is not decoded, the recorder still gets it
        }
        if (closing_)
            return 1;
        if (stop)
            return 0;
        // The wait ends no later than the drop deadline: 100 ms after the ring filled, the
        // remaining wait is kVideoFullDropMs - 99 ms.
        waitForRoom(platform::DeadlineAfter(kVideoFullDropMs + 1 - (now - videoFullSince_)));
    }
    recorder_.UnitReceived(LiveRecorder::Video, unit, length);
    return 1;
}

int KQ_AV_LiveContext::PushAudio(const BYTE* unit, DWORD length, const std::atomic<bool>& stop) {
    CallScope call(this);
    KQ_AV_RingBuffer* ring = audioRing_.get();
    if (!call || !ring || length == 0)
        return 1;
    for (;;) {
        // The pacer sees the fill before this unit is written, which is the input Step expects.
        paceGraph(ring->UsedBytes());
        const DWORD result = ring->Write(unit, length);
        if (result == AV_RING_OK) {
            unitsArrived(audioUnits_);
            break;
        }
        if (result != AV_RING_FULL || closing_)
            return 1;
        if (stop)
            return 0;
        // Audio has no drop deadline. It waits for room in kStopCheckMs slices until the unit is
        // written, stop is set or the context closes.
        waitForRoom(platform::Duration::max());
    }
    recorder_.UnitReceived(LiveRecorder::Audio, unit, length);
    return 1;
}

DWORD KQ_AV_LiveContext::GetVideoFill() {
    CallScope call(this);
    if (!call || !videoRing_)
        return 100;
    return videoRing_->FreePercent();
}

HRESULT KQ_AV_LiveContext::FlushAudio() {
    CallScope call(this);
    if (!call || !audioRing_)
        return E_FAIL;
    // The pacer update and the pin's begin-flush come before the ring is emptied; UnitTaken then
    // wakes a pusher waiting for room.
    beginFlush(false);
    audioRing_->Flush();
    UnitTaken();
    return S_OK;
}

// The renderer's flush begins before the ring's: what the decode thread delivers of units read before the
// ring's flush is refused, and the renderer's flush ends only with a unit read after it.
HRESULT KQ_AV_LiveContext::FlushVideo() {
    CallScope call(this);
    if (!call || !videoRing_)
        return E_FAIL;
    beginFlush(true);
    videoRing_->Flush();
    UnitTaken();
    unitsArrived(videoUnits_); // no picture shown since this flush: the video thread decodes again
    return S_OK;
}

void KQ_AV_LiveContext::beginFlush(bool video) {
    std::lock_guard lock(graphMutex_);
    // While the graph is held, a flush leaves the pacer and the pins alone, but the caller still
    // empties the ring.
    if (graphHeld_)
        return;
    // The pacer treats a flush like a unit that finds the ring empty, so a running graph is paused
    // here.
    if (pacer_.Flushed() == AudioFillPacer::Pause && holder_)
        holder_->Pause();
    if (!source_)
        return;
    CBaseOutputPin* pin = video ? static_cast<CBaseOutputPin*>(source_->VideoPin()) : source_->AudioPin();
    pin->DeliverBeginFlush();
}

// graphMutex_ serializes pacer steps with flushes and with HoldGraph, so the pacer's state and the
// graph's run state change together.
void KQ_AV_LiveContext::paceGraph(DWORD used) {
    std::lock_guard lock(graphMutex_);
    if (graphHeld_)
        return;
    // The pacer steps even without a holder, so its state still follows the ring.
    const AudioFillPacer::Action action = pacer_.Step(used);
    if (!holder_)
        return;
    if (action == AudioFillPacer::Run)
        holder_->Run();
    else if (action == AudioFillPacer::Pause)
        holder_->Pause();
}

void KQ_AV_LiveContext::HoldGraph() {
    std::lock_guard lock(graphMutex_);
    // While this is set, paceGraph and beginFlush return at once, leaving the pacer and the graph
    // untouched.
    graphHeld_ = true;
}

void KQ_AV_LiveContext::ReleaseGraph() {
    std::lock_guard lock(graphMutex_);
    // After release the pacer carries on from its previous state; steps skipped while the graph
    // was held are not replayed.
    graphHeld_ = false;
}
