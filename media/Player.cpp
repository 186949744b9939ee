// The player facade: stop, live view (start, restart, recording, flushes, the live sink), volume, layout and
// snapshot.
#include "media/Player.h"

#include "media/AvGraph.h"
#include "media/FileGraph.h"
#include "media/GraphHelpers.h"
#include "media/LiveContext.h"
#include "media/PlayerMessages.h"
#include "media/SourceFilter.h"

#include "platform/win32/Messages.h"

#include <new>

namespace {

// Passed to ShowOsd as both the duration and the blink of the red Record label.
constexpr int kRecordBlinkMs = 500;

} // namespace

// The value is stored before the screen saver is held or released; the range test relies on
// PLAYING, FAST_FORWARD, REWIND and RECORDING being 3 to 6 in a row.
PlayerStateField& PlayerStateField::operator=(int state) {
    state_ = state;
    if (state >= PLAYER_STATE_PLAYING && state <= PLAYER_STATE_RECORDING)
        screenSaver_->Hold();
    else
        screenSaver_->Release();
    return *this;
}

KQ_AV_Player::KQ_AV_Player() : state_(platform::MakeScreenSaverInhibitor("Veloq", "Playing video")) {}

KQ_AV_Player::~KQ_AV_Player() {
    // stopLocked ends the OSD thread only when a mode is set, so it is ended here again for a
    // player that has no mode.
    std::lock_guard lock(lock_);
    stopLocked(true);
    endOsdThread();
    joinOsdThread(INFINITE); // a thread held up in a draw still reads the player
}

std::shared_ptr<KQ_AV_LiveContext> KQ_AV_Player::live() const {
    // The pointer is copied under its own short lock, so a caller keeps the context alive even if
    // setLive replaces it at once.
    std::lock_guard lock(liveMutex_);
    return live_;
}

void KQ_AV_Player::setLive(std::shared_ptr<KQ_AV_LiveContext> live) {
    std::lock_guard lock(liveMutex_);
    live_ = std::move(live);
}

std::shared_ptr<LiveUnitSink> KQ_AV_Player::LiveSink() {
    // Read without the player lock: outside live view the receiver's parser thread gets no sink.
    if (mode_ != PLAYER_MODE_LIVE)
        return nullptr;
    return live();
}

// The box changed what it sends (another channel or source, new picture settings): what came before
// is neither shown nor recorded.
void KQ_AV_Player::FlushAudio() {
    // Both the context and the mode are checked: a context is only flushed while live view runs.
    if (const auto context = live(); context && mode_ == PLAYER_MODE_LIVE) {
        context->FlushAudio();
        context->Recorder().DropCachedAudio();
    }
}

void KQ_AV_Player::FlushVideo() {
    if (const auto context = live(); context && mode_ == PLAYER_MODE_LIVE) {
        context->FlushVideo();
        context->Recorder().DropCachedVideo();
    }
}

HRESULT KQ_AV_Player::prepareStart() {
    if (mode_ != PLAYER_MODE_NONE) {
        const HRESULT hr = stopLocked(false);
        if (FAILED(hr))
            return hr;
    }
    // After a stop that kept the graph (mode 1), the same holder and manager are reused; on
    // failure graph_ stays null.
    if (graph_)
        return S_OK;
    auto graph = std::make_unique<KQ_AV_Graph>();
    if (FAILED(graph->CreateGraph()))
        return KQ_AV_E_NO_GRAPH_MANAGER;
    graph_ = std::move(graph);
    return S_OK;
}

void KQ_AV_Player::releaseGraph() {
    if (osd_)
        osd_->SetGraph(nullptr); // the display forgets the graph before it goes
    graph_.reset();
}

HRESULT KQ_AV_Player::Stop(int releaseGraph) {
    std::lock_guard lock(lock_);
    // Field pairs are cleared only after stopLocked, which would otherwise set them again from the
    // live context.
    const HRESULT hr = stopLocked(releaseGraph != 0);
    if (releaseGraph)
        fieldPairs_ = false;
    return hr;
}

void KQ_AV_Player::SetSizeClass(int sizeClass) {
    // exchange returns the previous value, so setting the same size class again keeps the
    // field-pair state.
    if (sizeClass_.exchange(sizeClass) != sizeClass)
        fieldPairs_ = false;
}

void KQ_AV_Player::SetVideoStandard(int standard) {
    if (standard_.exchange(standard) != standard)
        fieldPairs_ = false;
}

HRESULT KQ_AV_Player::stopLocked(bool release) {
    if (mode_ == PLAYER_MODE_NONE)
        return S_OK;
    // Taken before setLive(nullptr), so the context stays alive through its Destroy below.
    const std::shared_ptr<KQ_AV_LiveContext> context = live();
    // A recording that cannot be stopped returns E_FAIL before anything is torn down, leaving mode
    // and state as they were.
    if (context && recordOn_ && FAILED(stopRecording(context->Recorder())))
        return E_FAIL;
    endOsdThread();
    if (mode_ == PLAYER_MODE_FILE) {
        mode_ = PLAYER_MODE_NONE;
        if (state_ >= PLAYER_STATE_PAUSED && state_ <= PLAYER_STATE_REWIND)
            graph_->Stop();
        tearDownFile();
    } else if (mode_ == PLAYER_MODE_LIVE) {
        // Mode is cleared first, so LiveSink and the flushes, which do not take the player lock,
        // stop using the context.
        mode_ = PLAYER_MODE_NONE;
        setLive(nullptr); // the receiver pushes no more; a push in progress ends before Destroy returns
        if (context) {
            // Kept for the next start on a stream of the same form.
            fieldPairs_ = context->FieldPairs() && context->SizeClass() == sizeClass_ &&
                          context->Rows50Hz() == (standard_ == 0);
            // The audio fill must not run the graph again between its stop and the threads' stop.
            context->HoldGraph();
            // The graph stops before the context's threads are destroyed.
            graph_->Stop();
            context->Destroy();
        }
    }
    // Mode 0 drops the graph; mode 1 keeps it for prepareStart to reuse.
    if (release) {
        releaseGraph();
        mode_ = PLAYER_MODE_NONE;
    } else {
        mode_ = PLAYER_MODE_STOPPED;
    }
    // NONE lets PlayerStateField release the screen saver.
    state_ = PLAYER_STATE_NONE;
    return S_OK;
}

HRESULT KQ_AV_Player::StartLive() {
    std::lock_guard lock(lock_);
    return startLiveLocked();
}

HRESULT KQ_AV_Player::startLiveLocked() {
    HRESULT hr = prepareStart();
    if (FAILED(hr))
        return hr;
    std::shared_ptr<KQ_AV_LiveContext> context;
    try {
        context = std::make_shared<KQ_AV_LiveContext>(graph_->GetGraph(), graph_.get(), mainWindow_.load());
    } catch (const std::bad_alloc&) {
        // The graph is released, so the next start builds a new one.
        releaseGraph();
        return KQ_AV_E_OUT_OF_MEMORY;
    }
    hr = context->AllocateInputRings(KQ_AV_LiveContext::kVideoRingSize, KQ_AV_LiveContext::kAudioRingSize);
    if (FAILED(hr))
        hr = KQ_AV_E_OUT_OF_MEMORY;
    if (SUCCEEDED(hr)) {
        context->SetPictureSize(sizeClass_, standard_); // a refused size class keeps the previous size
        context->SetStartFieldPairs(fieldPairs_);
        hr = context->Start(videoWindow_);
    }
    // Any failure after the context was made, from ring allocation or from Start, destroys it and
    // drops the graph, leaving mode 0.
    if (FAILED(hr)) {
        context->Destroy();
        releaseGraph();
        mode_ = PLAYER_MODE_NONE;
        state_ = PLAYER_STATE_NONE;
        return hr;
    }
    // Published only after a successful Start, so the receiver never gets a context that is half
    // started.
    setLive(context);
    mode_ = PLAYER_MODE_LIVE;
    state_ = PLAYER_STATE_PLAYING;
    // This must follow the mode and state: setAspectLocked and setVolumeLocked return E_FAIL with
    // mode 0. Its result is not checked.
    applyStartSettings();
    PostMessage(mainWindow_, WM_AV_GRAPH_EVENT, 0, 0);
    return S_OK;
}

HRESULT KQ_AV_Player::applyStartSettings() {
    // A setting of 2 gives mode 1 (16:9); 0 or 1 give 0 (4:3).
    setAspectLocked(aspectSetting_ > 1 ? 1 : 0);
    // Every start takes the configured volume, replacing whatever SetVolume set in the last
    // session.
    volume_ = configuredVolume_.load();
    return setVolumeLocked(0, volume_);
}

HRESULT KQ_AV_Player::RestartLive() {
    std::lock_guard lock(lock_);
    const std::shared_ptr<KQ_AV_LiveContext> context = live();
    if (!context)
        return E_FAIL;
    if (state_ == PLAYER_STATE_RECORDING) {
        // RemoveAll clears the Record label, which is shown again once the restart succeeds.
        if (osd_)
            osd_->RemoveAll();
        if (!graph_)
            return E_FAIL;
        // HoldGraph keeps the audio fill from running the graph again while it is stopped;
        // ReleaseGraph undoes the hold on every path that does not end the context.
        context->HoldGraph();
        HRESULT hr = graph_->Stop();
        if (FAILED(hr)) {
            context->ReleaseGraph();
            return hr;
        }
        context->SetPictureSize(sizeClass_, standard_);
        hr = context->Restart();
        if (FAILED(hr)) {
            // No threads are left to run the graph: the recording ends with what it has (its file plays
            // to its last picture), live view stops so that it can start again, and the window is told.
            stopLocked(true);
            PostMessage(mainWindow_, WM_AV_RECORD_FAILED, static_cast<WPARAM>(hr), 0);
            return hr;
        }
        // The hold is released only after the graph runs again with its level and layout restored.
        graph_->Run();
        graph_->SetVolume(AudioLevel(volume_));
        setAspectLocked(aspectSetting_ > 1 ? 1 : 0);
        context->ReleaseGraph();
        return ShowOsd(L"Record", OSD_TOP_LEFT, kRecordBlinkMs, kRed, kRecordBlinkMs);
    }
    if (state_ == PLAYER_STATE_PLAYING) {
        // stopLocked does not clear fieldPairs_, so the new start keeps the field-pair state that
        // this stop records.
        HRESULT hr = stopLocked(true);
        if (SUCCEEDED(hr))
            hr = startLiveLocked();
        if (FAILED(hr)) // the picture would stand without a word
            PostMessage(mainWindow_, WM_AV_LIVE_FAILED, static_cast<WPARAM>(hr), 0);
        return hr;
    }
    // Paused, stopped or no state: nothing is restarted.
    return E_FAIL;
}

HRESULT KQ_AV_Player::SetRecord(int on, const std::wstring& path) {
    std::lock_guard lock(lock_);
    const std::shared_ptr<KQ_AV_LiveContext> context = live();
    if (on == 1) {
        if (mode_ != PLAYER_MODE_LIVE || !context || recordOn_)
            return E_FAIL;
        const HRESULT hr = context->Recorder().BeginRecord(path);
        if (FAILED(hr))
            return hr;
        // recordOn_ is set before the starter thread exists, so any stop after this point joins
        // that thread.
        recordOn_ = true;
        startFirstRecordFile(context);
        state_ = PLAYER_STATE_RECORDING;
        return ShowOsd(L"Record", OSD_TOP_LEFT, kRecordBlinkMs, kRed, kRecordBlinkMs);
    }
    // Any value of on other than 0 or 1, or an off while not recording, gives E_FAIL.
    if (on == 0 && context && recordOn_)
        return stopRecording(context->Recorder());
    return E_FAIL;
}

// The wait for the first units (up to LiveRecorder::kFirstUnitsWaitMs) runs on a thread of its own;
// a file that cannot be opened is reported to the main window, unless the recording was stopped meanwhile.
void KQ_AV_Player::startFirstRecordFile(const std::shared_ptr<KQ_AV_LiveContext>& context) {
    // The flag is reset before each start. The thread and stopRecording both exchange it to true
    // and only the first acts: the thread posts its failure only if no stop came first, and a stop
    // ends the tap only if the thread has not already failed.
    recordStartEnded_ = false;
    // The thread holds its own reference to the context; the flag is a member, and the thread is
    // joined by stopRecording.
    recordStarter_ = std::thread([context, window = mainWindow_.load(), ended = &recordStartEnded_] {
        SetThreadDescription(GetCurrentThread(), L"record start");
        if (FAILED(context->Recorder().OpenFirstRecordFile()) && !ended->exchange(true))
            PostMessage(window, WM_AV_RECORD_FAILED, static_cast<WPARAM>(KQ_AV_E_RECORD_START), 0);
    });
}

HRESULT KQ_AV_Player::stopRecording(LiveRecorder& recorder) {
    if (recordStarter_.joinable()) {
        if (!recordStartEnded_.exchange(true))
            recorder.EndRecordTap(); // a start still waiting for its first units gives up at once
        recordStarter_.join();
    }
    // If the file cannot be finished, recordOn_ stays true and the state is unchanged.
    if (FAILED(recorder.StopRecord()))
        return E_FAIL;
    recordOn_ = false;
    if (osd_)
        osd_->HideOverlay();
    if (state_ == PLAYER_STATE_RECORDING)
        state_ = PLAYER_STATE_PLAYING; // a paused picture stays paused
    return S_OK;
}

HRESULT KQ_AV_Player::SetVolume(int mute, int volume) {
    std::lock_guard lock(lock_);
    return setVolumeLocked(mute, volume);
}

HRESULT KQ_AV_Player::setVolumeLocked(int mute, int volume) {
    // Refused with no mode, with a volume outside 0..1000, while stopped, or with no graph.
    if (mode_ == PLAYER_MODE_NONE || volume < 0 || volume > kMaxVolume || state_ == PLAYER_STATE_STOPPED ||
        !graph_)
        return E_FAIL;
    // The volume is stored even when muting, so a later unmute or restart uses it.
    volume_ = volume;
    if (mute) {
        ShowOsd(L"Mute", OSD_LOWER_LEFT, 1, kRed, 0);
        return graph_->Mute();
    }
    if (state_ == PLAYER_STATE_PAUSED || state_ == PLAYER_STATE_FAST_FORWARD || state_ == PLAYER_STATE_REWIND)
        return ShowVolumeBar(volume / 50);
    const HRESULT hr = applyVolume();
    // The bar has volume/50 segments (500 gives 10, 1000 gives 20) and is shown whatever
    // applyVolume returned.
    ShowVolumeBar(volume / 50);
    return hr;
}

HRESULT KQ_AV_Player::applyVolume() {
    // 3 x volume < 5 holds only for 0 and 1; 2 already gives the level 6 - 3000 = -2994.
    return 3 * volume_ < 5 ? graph_->Mute() : graph_->SetVolume(AudioLevel(volume_));
}

HRESULT KQ_AV_Player::SetAspect(int aspectMode) {
    std::lock_guard lock(lock_);
    return setAspectLocked(aspectMode);
}

HRESULT KQ_AV_Player::setAspectLocked(int aspectMode) {
    // The atomic window is read once, so the test and the calls below use the same handle.
    const HWND window = videoWindow_;
    if (!window || mode_ == PLAYER_MODE_NONE || state_ == PLAYER_STATE_PAUSED || !graph_)
        return E_FAIL;
    graph_->UpdateVideoPosition(aspectMode, window);
    // Stored only after the position update, so RefreshVideo lays the picture out again in this
    // mode.
    aspectMode_ = aspectMode;
    return graph_->RepaintVideo(window);
}

HRESULT KQ_AV_Player::RefreshVideo() {
    std::lock_guard lock(lock_);
    if (mode_ == PLAYER_MODE_NONE || state_ == PLAYER_STATE_PAUSED)
        return E_FAIL;
    // In live view the source filter's running times are reset before the layout is applied again.
    if (const auto context = live(); context && mode_ == PLAYER_MODE_LIVE && context->SourceFilter())
        context->SourceFilter()->ResetRunningTimes();
    return setAspectLocked(aspectMode_);
}

HRESULT KQ_AV_Player::HandleGraphEvents(bool& stopped) {
    std::lock_guard lock(lock_);
    stopped = false;
    if (mode_ == PLAYER_MODE_NONE || !graph_)
        return E_FAIL;
    graph_->HandleEvents();
    stopped = graph_->GetState() == KQ_AV_Graph::kStopped;
    return S_OK;
}

HRESULT KQ_AV_Player::StreamError() {
    std::lock_guard lock(lock_);
    // Outside file playback, or with no graph, this is S_OK.
    return mode_ == PLAYER_MODE_FILE && graph_ ? graph_->StreamError() : S_OK;
}

HRESULT KQ_AV_Player::Snapshot(const std::wstring& path) {
    std::lock_guard lock(lock_);
    // A holder alone is not enough: it also needs its graph manager.
    if (!graph_ || !graph_->GetGraph())
        return KQ_AV_E_NO_GRAPH;
    return graph_->SaveSnapshot(path.c_str());
}
