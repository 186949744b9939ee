// KQ_AV_LiveContext: everything one live view of the box needs. It owns the input rings that the stream
// receiver's parser thread fills (LiveUnitSink), the live graph's own source filter with both renderers, the
// audio and video decode threads, the picture size and surface pitch, the audio clock that paces the video,
// and the recorder (media/LiveRecorder.h), which it hands every unit it received and the picture size.
//
// Threads and lifetime:
// - The player facade creates it (held by a shared pointer), starts, restarts and destroys it on the
//   user-interface or control dispatcher thread, one call at a time (the facade's lock).
// - The parser thread pushes units (the one writer of the input rings, and so of the recorder's caches and
//   record rings) and runs and pauses the graph by the audio fill; the control dispatcher thread flushes the
//   input rings. Both hold the context's call guard: Destroy makes later calls return at once and waits for
//   those in progress, and a push waiting for room leaves its wait as soon as the context is being destroyed.
// - A flush begins the stream anew, as a start does: the graph pauses until the audio fill runs it, the
//   renderer of the flushed side lets go of what it holds and takes nothing until its decode thread delivers
//   the first sample of what came after the flush (which ends the renderer's flush, so a paused renderer
//   shows that picture at once), then the ring is emptied. The flush leaves the graph and the renderers
//   alone while a stop or restart holds the graph (the source filter may be being replaced).
// - The audio thread writes the audio clock and audio running, the video thread reads them (plain atomics).
// - No thread polls the rings: the decode threads wait for units (the video thread also for audio to run,
//   once it has shown its first picture) and a push waits for room in a full ring, each on a condition
//   variable that the change it waits for notifies. The receiver's stop flag, which nothing here is told
//   of, is looked at every kStopCheckMs while a push waits for room.
// - The facade starts and stops recordings on the recorder itself (Recorder()); Destroy stops one.
#pragma once

#include "media/AudioFillPacer.h"
#include "media/AvRingBuffer.h"
#include "media/LiveRecorder.h"
#include "media/LiveUnitSink.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Types.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class KQ_AV_AudioDecode;
class KQ_AV_Graph;
class KQ_AV_SourceFilter;
class KQ_AV_VideoDecode;
struct IGraphBuilder;

// The live start's code for pins that could not be connected.
constexpr HRESULT KQ_AV_E_PINS_NOT_CONNECTED = static_cast<HRESULT>(0x80040238u);

struct LivePictureSize {
    DWORD width;
    DWORD height;
    bool largePicture; // size classes 2 and 4
};

class KQ_AV_LiveContext final : public LiveUnitSink {
public:
    static constexpr DWORD kVideoRingSize = 0xF00000;
    static constexpr DWORD kAudioRingSize = 0xA00000;
    // A video ring that stays full this long (a stalled decoder) makes the pushes drop units at once
    // until there is room again.
    static constexpr DWORD kVideoFullDropMs = 500;
    static constexpr DWORD kStopCheckMs = 20;
    static constexpr DWORD kDefaultPitch = 2048;
    static constexpr DWORD kLargestPitch = 10240;

    // graph and holder are the facade's and outlive the context; mainWindow receives the graph events and
    // the video thread's stall message.
    KQ_AV_LiveContext(IGraphBuilder* graph, KQ_AV_Graph* holder, HWND mainWindow);
    ~KQ_AV_LiveContext() override; // Destroy, when not done yet
    KQ_AV_LiveContext(const KQ_AV_LiveContext&) = delete;
    KQ_AV_LiveContext& operator=(const KQ_AV_LiveContext&) = delete;

    // Each ring only when its capacity is non-zero; E_OUTOFMEMORY when one cannot be had.
    HRESULT AllocateInputRings(DWORD videoCapacity, DWORD audioCapacity);
    // Size class 0..4 by standard (1: 60 Hz rows, 0: 50 Hz rows; another standard changes nothing). A size
    // class above 4 gives E_FAIL, after the 50 Hz flag was set.
    HRESULT SetPictureSize(int sizeClass, int standard);
    static bool LookUpPictureSize(int sizeClass, bool rows50Hz, LivePictureSize* size);

    // Builds the live graph ("NetSource Video" to the video and DirectSound renderers), pauses it (so that
    // the first picture is shown as soon as it is decoded) and starts the audio thread, then the video
    // thread. The graph is not run here: the audio fill runs it.
    HRESULT Start(HWND videoWindow);
    // Stops the graph and both threads, empties the graph and starts again on the stored window with the
    // current picture size. The rings and the recorder, a recording included, stay.
    HRESULT Restart();
    // Stops the graph (so that no thread stays inside a renderer), then the video thread, then the audio one.
    HRESULT StopThreads();
    // Ends every call in progress, stops a recording, the graph and the threads, empties the graph and frees
    // the input rings and the source filter. Later calls return at once.
    void Destroy();

    // While held (a stop or restart of the graph is under way) the audio fill neither runs nor pauses the
    // graph. Hold returns once no run or pause of the audio fill is in progress.
    void HoldGraph();
    void ReleaseGraph();

    int PushVideo(const BYTE* unit, DWORD length, const std::atomic<bool>& stop) override;
    int PushAudio(const BYTE* unit, DWORD length, const std::atomic<bool>& stop) override;
    DWORD GetVideoFill() override;
    // Pauses the graph by the audio fill and begins the flush of that side's renderer, then read position
    // := write position; E_FAIL without the ring or once destroyed.
    HRESULT FlushAudio();
    HRESULT FlushVideo();

    // The recording of this live view: the context feeds it every unit pushed (also one the full video ring
    // drops) and the picture size.
    LiveRecorder& Recorder() { return recorder_; }
    const LiveRecorder& Recorder() const { return recorder_; }

    // What the decode threads share.
    DWORD AudioClock() const { return audioClock_; }
    void SetAudioClock(DWORD clock) { audioClock_ = clock; }
    bool AudioRunning() const { return audioRunning_; }
    void SetAudioRunning(bool running); // wakes the video thread when audio starts to run
    // The video thread delivered a picture of a unit read after the video input ring's flushes-th flush: it
    // waits for the sound from now on, until the ring is flushed again.
    void PictureShown(DWORD flushes) { shownAfterFlush_ = flushes; }
    // Whether the stream's pictures are field pairs, as the last picture said (the video thread tells it):
    // a new video thread's decoder starts so.
    bool FieldPairs() const { return fieldPairs_; }
    void SetFieldPairs(bool fieldPairs) { fieldPairs_ = fieldPairs; }
    // Before the start, from what the last live view of the stream left: the video thread's decoder and the
    // recorder (whose files begin in the field-pair state in force) begin in this state.
    void SetStartFieldPairs(bool fieldPairs) {
        fieldPairs_ = fieldPairs;
        recorder_.SetStreamFieldPairs(fieldPairs);
    }

    // The decode threads' waits. WaitForVideoUnit: until the video input ring holds a unit while audio runs
    // or no picture has been shown since the video thread started or the ring was last flushed (true), or
    // run is cleared (false).
    // WaitForAudio: until the audio input ring holds more than `bytes` (true), or run is cleared (false). A
    // stopper clears its thread's run flag and then calls WakeDecodeThreads. A decode thread calls UnitTaken
    // after each read, for a push waiting for room.
    bool WaitForVideoUnit(const std::atomic<bool>& run);
    bool WaitForAudio(DWORD bytes, const std::atomic<bool>& run);
    void WakeDecodeThreads();
    void UnitTaken();
    HWND MainWindow() const { return mainWindow_; }
    KQ_AV_SourceFilter* SourceFilter() const { return source_; }

    DWORD Width() const { return width_; }
    DWORD Height() const { return height_; }
    DWORD Pitch() const { return pitch_; }
    int SizeClass() const { return sizeClass_; }
    bool Rows50Hz() const { return rows50Hz_; }
    bool LargePicture() const { return largePicture_; }
    KQ_AV_RingBuffer* VideoInputRing() const { return videoRing_.get(); }
    KQ_AV_RingBuffer* AudioInputRing() const { return audioRing_.get(); }

    // The surface pitch the live start uses for a probe's answer: 2048 for a failed probe (0 or above
    // 10240), and never less than the 2 x width bytes of a packed row.
    static DWORD AcceptedPitch(DWORD probed, DWORD width);
    // Asks the pitch probe for the pitch of a UYVY surface of that size on the window.
    static DWORD ProbePitch(HWND window, DWORD width, DWORD height);

private:
    class CallScope;

    // Graph building, in Start's order.
    HRESULT addSourceFilter();
    HRESULT addRenderers();
    HRESULT connectPins();
    HRESULT startThreads();
    void deleteSourceFilter();

    bool enterCall();
    void leaveCall();
    // A flush's pause of the graph and the begin of the flush of the video or the audio renderer.
    void beginFlush(bool video);
    // A push's wait for room in a full ring: until a unit is taken, the context closes, the scaled clock
    // reaches deadline or kStopCheckMs passed.
    void waitForRoom(platform::Duration deadline);
    void unitsArrived(std::condition_variable& waiters);
    // One step of the audio-fill hysteresis with the bytes queued before the unit.
    void paceGraph(DWORD used);

    IGraphBuilder* graph_;
    KQ_AV_Graph* holder_;
    HWND mainWindow_;
    HWND videoWindow_ = nullptr;

    int sizeClass_ = 4;
    DWORD width_ = 720;
    DWORD height_ = 480;
    DWORD pitch_ = 1536;
    bool rows50Hz_ = false;
    bool largePicture_ = false;

    KQ_AV_SourceFilter* source_ = nullptr; // with the context's reference
    std::unique_ptr<KQ_AV_AudioDecode> audioDecode_;
    std::unique_ptr<KQ_AV_VideoDecode> videoDecode_;

    std::unique_ptr<KQ_AV_RingBuffer> audioRing_;
    std::unique_ptr<KQ_AV_RingBuffer> videoRing_;

    // Parser thread only: the video-full clock.
    bool videoFull_ = false;
    DWORD videoFullSince_ = 0;

    LiveRecorder recorder_;

    // The audio-fill hysteresis and the hold of the graph.
    std::mutex graphMutex_;
    AudioFillPacer pacer_;
    bool graphHeld_ = false;

    std::atomic<DWORD> audioClock_{0};
    std::atomic<bool> audioRunning_{false};
    // The video ring's flush count of the last picture shown since the video thread started; none: -1.
    std::atomic<LONGLONG> shownAfterFlush_{-1};
    std::atomic<bool> fieldPairs_{false};

    // The waits on the rings. Who changes what a wait's predicate reads (a ring's fill, audio running,
    // a run flag, closing_) passes ringsMutex_ before notifying, so no wake-up is lost.
    std::mutex ringsMutex_;
    std::condition_variable videoUnits_; // a video unit pushed, audio started to run, a stop
    std::condition_variable audioUnits_; // an audio unit pushed, a stop
    std::condition_variable roomMade_;   // a unit taken, a flush, closing
    ULONGLONG unitsTaken_ = 0;           // under ringsMutex_

    std::mutex callMutex_;
    std::condition_variable callsDone_;
    int calls_ = 0;
    std::atomic<bool> closing_{false};
    bool destroyed_ = false;
};
