// The player facade's file playback: open and run, play, pause, stop, seek, position, fast forward and
// rewind.
#include "media/Player.h"

#include "media/AvGraph.h"
#include "media/FileGraph.h"
#include "media/GraphHelpers.h"
#include "media/PlayerMessages.h"

#include "platform/win32/Messages.h"

#include <algorithm>
#include <cmath>

namespace {

// Posted with WM_AV_PLAYBACK_STARTED for every file, whatever the file holds.
constexpr WPARAM kStartedHeight = 480;
constexpr LPARAM kStartedWidth = 720;
// Offsets that Seek adds in fast forward and subtracts in rewind. showSpeed uses the slow one on
// the first press and the fast one on every later press.
constexpr double kSlowStep = 4.0;
constexpr double kFastStep = 8.0;

} // namespace

// Empties the graph of its filters only when a file graph record exists, then drops the record.
// The graph object itself is left for releaseGraph.
void KQ_AV_Player::tearDownFile() {
    if (fileGraph_ && graph_)
        RemoveAllFilters(graph_->GetGraph());
    fileGraph_.reset();
}

// Runs under lock_. A build failure returns KQ_AV_E_FILE_GRAPH instead of the builder's own
// result. A Run failure returns Run's result after stopping and tearing down. Both failures leave
// mode_ at PLAYER_MODE_NONE.
HRESULT KQ_AV_Player::PlayFile(const std::wstring& path) {
    std::lock_guard lock(lock_);
    HRESULT hr = prepareStart();
    if (FAILED(hr))
        return hr;
    // The record wraps the graph's filter graph and must exist before the build, which fills it.
    fileGraph_ = std::make_unique<FileGraphRecord>(FileGraphRecord{graph_->GetGraph()});
    const HRESULT built = fileGraphBuilder_
                              ? fileGraphBuilder_(fileGraph_.get(), path, videoWindow_, notifyWindow_)
                              : BuildFileGraph(fileGraph_.get(), path, videoWindow_, notifyWindow_);
    if (FAILED(built)) {
        tearDownFile();
        releaseGraph();
        mode_ = PLAYER_MODE_NONE;
        return KQ_AV_E_FILE_GRAPH;
    }
    currentFile_ = path;
    // The sound starts at the volume set: the renderer takes its first samples as soon as the graph runs.
    volume_ = configuredVolume_.load();
    applyVolume();
    hr = graph_->Run();
    if (FAILED(hr)) {
        graph_->Stop();
        tearDownFile();
        releaseGraph();
        mode_ = PLAYER_MODE_NONE;
        state_ = PLAYER_STATE_NONE;
        return hr;
    }
    // File mode is set only once the graph runs, so Play, Seek and GetPosition refuse to act on a
    // graph that failed to start.
    mode_ = PLAYER_MODE_FILE;
    state_ = PLAYER_STATE_PLAYING;
    ConfigureVmrWindowless(graph_->GetGraph(), videoWindow_);
    applyStartSettings();
    PostMessage(mainWindow_, WM_AV_PLAYBACK_STARTED, kStartedHeight, kStartedWidth);
    return S_OK;
}

// From paused or stopped the graph is run again. Fast forward and rewind never stopped the graph,
// so leaving them only clears the counters, the display and the mute.
HRESULT KQ_AV_Player::Play() {
    std::lock_guard lock(lock_);
    if (mode_ != PLAYER_MODE_FILE)
        return E_FAIL;
    switch (state_) {
    case PLAYER_STATE_PAUSED: {
        const HRESULT hr = graph_->Run();
        if (SUCCEEDED(hr))
            state_ = PLAYER_STATE_PLAYING;
        return hr;
    }
    case PLAYER_STATE_NONE:
    case PLAYER_STATE_STOPPED: {
        graph_->SetVolume(AudioLevel(volume_)); // before the first sample plays
        const HRESULT hr = graph_->Run();
        if (SUCCEEDED(hr))
            state_ = PLAYER_STATE_PLAYING;
        return hr;
    }
    case PLAYER_STATE_FAST_FORWARD:
    case PLAYER_STATE_REWIND:
        // Both counters go to zero so that the next press in either direction starts at the slow
        // step.
        fastForwardPresses_ = rewindPresses_ = 0;
        if (osd_) {
            osd_->RemoveAll();
            osd_->HideOverlay();
        }
        // Undoes the mute that showSpeed applied.
        graph_->SetVolume(AudioLevel(volume_));
        state_ = PLAYER_STATE_PLAYING;
        return S_OK;
    default:
        return E_FAIL;
    }
}

// Not limited to file mode: any graph that is neither stopped nor paused is paused.
HRESULT KQ_AV_Player::Pause() {
    std::lock_guard lock(lock_);
    if (state_ == PLAYER_STATE_STOPPED || state_ == PLAYER_STATE_PAUSED || !graph_)
        return E_FAIL;
    if ((state_ == PLAYER_STATE_FAST_FORWARD || state_ == PLAYER_STATE_REWIND) && osd_)
        osd_->HideOverlay();
    const HRESULT hr = graph_->Pause();
    if (SUCCEEDED(hr))
        state_ = PLAYER_STATE_PAUSED;
    return hr;
}

// The OSD thread is ended and the picture repainted even when Stop fails. On success the state
// becomes stopped even if the rewind to 0 fails, and that seek's result is returned.
HRESULT KQ_AV_Player::StopPlayback() {
    std::lock_guard lock(lock_);
    if (mode_ != PLAYER_MODE_FILE || state_ == PLAYER_STATE_STOPPED)
        return E_FAIL;
    const HRESULT hr = graph_->Stop();
    // The display ends, and the picture that stays is shown again without it ("2X" and the like).
    endOsdThread();
    graph_->RepaintVideo(videoWindow_);
    if (FAILED(hr))
        return hr;
    fastForwardPresses_ = rewindPresses_ = 0;
    const HRESULT seek = graph_->SetPosition(0.0);
    state_ = PLAYER_STATE_STOPPED;
    return seek;
}

// The position is in thousandths of the duration; if the duration query fails, the duration is
// taken as 1.0. Example: position 500 of 120 gives 60, which becomes 68 in fast forward at the
// fast step. Rewind from position 10 at the slow step gives 1.2 − 4, below 0, so the end message
// is posted after the seek.
HRESULT KQ_AV_Player::Seek(int position) {
    std::lock_guard lock(lock_);
    if (mode_ != PLAYER_MODE_FILE)
        return E_FAIL;
    double duration = 0;
    if (FAILED(graph_->GetDuration(&duration)))
        duration = 1.0;
    const double target = position * duration / 1000;
    if (state_ == PLAYER_STATE_FAST_FORWARD) {
        const HRESULT hr = graph_->SetPosition(target + step_);
        if (target + step_ > duration)
            PostMessage(mainWindow_, WM_AV_PLAYBACK_END, 0, 0);
        return hr;
    }
    if (state_ == PLAYER_STATE_REWIND) {
        const HRESULT hr = graph_->SetPosition(target - step_);
        if (target - step_ < 0)
            PostMessage(mainWindow_, WM_AV_PLAYBACK_END, 0, 0);
        return hr;
    }
    return graph_->SetPosition(target);
}

// Returns the duration query's result, so a failure is reported even though *position was still
// filled. Example: 30 of 120 gives 250.
HRESULT KQ_AV_Player::GetPosition(int* position) {
    std::lock_guard lock(lock_);
    if (mode_ != PLAYER_MODE_FILE || !position)
        return E_FAIL;
    double current = 0;
    if (FAILED(graph_->GetCurrentPosition(&current)))
        current = 0.0;
    double duration = 0;
    const HRESULT hr = graph_->GetDuration(&duration);
    if (FAILED(hr))
        duration = 1.0;
    // A duration of 0 (an empty file) gives 0; a position past the duration, or one over the stand-in
    // duration, is held to the end instead of leaving the integer range.
    const double thousandths = duration > 0 ? std::trunc(current * 1000 / duration) : 0.0;
    *position = static_cast<int>(std::clamp(thousandths, 0.0, 1000.0));
    position_ = current;
    return hr;
}

// Takes no lock itself; FastForward and Rewind hold lock_. The graph's rate is never changed: only
// step_ and state_ change, and Seek applies the step. From stopped nothing is muted, but the state
// still changes.
HRESULT KQ_AV_Player::showSpeed(int& presses, int& other, const wchar_t* slow, const wchar_t* fast,
                                int state) {
    if (mode_ != PLAYER_MODE_FILE)
        return E_FAIL;
    if (state_ != PLAYER_STATE_STOPPED) {
        ShowOsd(L"Mute", OSD_LOWER_LEFT, 1, kRed, 0);
        graph_->Mute();
    }
    ++presses;
    // Zeroing the other direction's counter makes a change of direction start at the slow step.
    other = 0;
    if (presses == 1) {
        step_ = kSlowStep;
        ShowOsd(slow, OSD_TOP_LEFT, 1, kYellow, 0);
    } else {
        step_ = kFastStep;
        ShowOsd(fast, OSD_TOP_LEFT, 1, kYellow, 0);
        presses = 1; // every later press stays at the fast step
    }
    state_ = state;
    return S_OK;
}

HRESULT KQ_AV_Player::FastForward() {
    std::lock_guard lock(lock_);
    return showSpeed(fastForwardPresses_, rewindPresses_, L"2X", L"4X", PLAYER_STATE_FAST_FORWARD);
}

HRESULT KQ_AV_Player::Rewind() {
    std::lock_guard lock(lock_);
    return showSpeed(rewindPresses_, fastForwardPresses_, L"-2X", L"-4X", PLAYER_STATE_REWIND);
}
