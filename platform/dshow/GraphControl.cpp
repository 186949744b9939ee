// The filter graph manager: state, clock, seeking, events and volume.
#include "platform/dshow/FilterGraph.h"

#include "platform/dshow/SystemClock.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Messages.h"

#include <algorithm>

using platform::ComPtr;
using platform::Query;

namespace {

// Only a filter that exposes IAMFilterMiscFlags with the renderer bit set counts; a filter without
// the interface is not a renderer.
bool isRenderer(IBaseFilter* filter) {
    auto flags = Query<IAMFilterMiscFlags>(filter, IID_IAMFilterMiscFlags);
    return flags && (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER);
}

// True as soon as one input pin has a peer. An unconnected renderer never sends EC_COMPLETE, so
// completion must not wait for it.
bool hasConnectedInput(IBaseFilter* filter) {
    ComPtr<IEnumPins> e;
    if (FAILED(filter->EnumPins(e.ReleaseAndGetAddressOf())) || !e)
        return false;
    IPin* pin = nullptr;
    bool found = false;
    while (!found && e->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_INPUT && SUCCEEDED(pin->ConnectedTo(&peer)) &&
            peer) {
            found = true;
            peer->Release();
        }
        // Each pin from Next comes with a reference, which is released whether or not it matched.
        pin->Release();
    }
    return found;
}

} // namespace

// Gathers, in the order the filters were added, every filter that answers the interface. The
// caller holds mutex_ because entries_ is read.
template <class I> std::vector<ComPtr<I>> FilterGraph::facesLocked(REFIID iid) const {
    std::vector<ComPtr<I>> faces;
    for (const Entry& e : entries_)
        if (auto face = Query<I>(e.filter.Get(), iid))
            faces.push_back(face);
    return faces;
}

// Falls back to the system clock when no clock has been chosen yet or the chosen one fails, so
// stream time still advances.
REFERENCE_TIME FilterGraph::clockNow() const {
    REFERENCE_TIME now = 0;
    if (!clock_ || FAILED(clock_->GetTime(&now)))
        now = SystemClock::Now();
    return now;
}

// The first filter that offers a clock (the audio renderer) gives the graph its clock, else the scaled
// system clock does; every filter gets it.
void FilterGraph::chooseClockLocked() {
    // Reset first, so the choice is made from the current filters alone.
    clock_.Reset();
    for (const Entry& e : entries_)
        if (auto clock = Query<IReferenceClock>(e.filter.Get(), IID_IReferenceClock)) {
            clock_ = clock;
            break;
        }
    if (!clock_)
        platform::QueryNew(new SystemClock, IID_IReferenceClock, clock_.ReleaseAndGetVoidAddressOf());
    // Every filter, including the one that supplies the clock, is given the same source.
    for (const Entry& e : entries_)
        e.filter->SetSyncSource(clock_.Get());
}

HRESULT FilterGraph::SetDefaultSyncSource() {
    std::lock_guard lock(mutex_);
    chooseClockLocked();
    return S_OK;
}

// Called with mutex_ held, and takes eventMutex_ inside it; this mutex_-then-eventMutex_ order
// holds wherever both are taken. Completion is armed only when at least one connected renderer
// exists; with none, no EC_COMPLETE is ever queued.
void FilterGraph::armCompletionLocked() {
    std::lock_guard events(eventMutex_);
    pendingRenderers_.clear();
    for (const Entry& e : entries_)
        if (isRenderer(e.filter.Get()) && hasConnectedInput(e.filter.Get()))
            pendingRenderers_.insert(e.filter.Get());
    completionArmed_ = !pendingRenderers_.empty();
}

// For example, start_ 1,000,000 with the clock at 1,500,000 while running gives 500,000. The clamp
// keeps a clock reading earlier than start_ from going negative.
REFERENCE_TIME FilterGraph::streamTimeLocked() const {
    switch (state_) {
    case State_Running:
        return std::max<REFERENCE_TIME>(0, clockNow() - start_);
    case State_Paused:
        return pausedAt_;
    default:
        return 0;
    }
}

HRESULT FilterGraph::pauseLocked() {
    // Leaving Stopped chooses a clock and arms completion for the new stream, with stream time
    // starting at 0.
    if (state_ == State_Stopped) {
        chooseClockLocked();
        armCompletionLocked();
        pausedAt_ = 0;
    } else if (state_ == State_Running) {
        // Going from running to paused freezes the elapsed stream time, which runLocked later
        // resumes from.
        pausedAt_ = std::max<REFERENCE_TIME>(0, clockNow() - start_);
    }
    for (const ComPtr<IBaseFilter>& f : downstreamFirstLocked()) {
        const HRESULT hr = f->Pause();
        // If one filter fails to pause, all filters are stopped, the graph's state becomes Stopped
        // and that error is returned.
        if (FAILED(hr)) {
            for (const ComPtr<IBaseFilter>& g : downstreamFirstLocked())
                g->Stop();
            state_ = State_Stopped;
            return hr;
        }
    }
    state_ = State_Paused;
    return S_OK;
}

// Example: pausedAt_ 2,000,000 with the clock at 10,000,000 gives start_ 8,000,000, so stream time
// reads 2,000,000 at once and carries on from there.
HRESULT FilterGraph::runLocked() {
    // Stream time goes on from where the pause left it.
    start_ = clockNow() - pausedAt_;
    HRESULT result = S_OK;
    // No filter's failure is undone here: every filter is still told to run, the first error is
    // returned, and the state becomes Running.
    for (const ComPtr<IBaseFilter>& f : downstreamFirstLocked()) {
        const HRESULT hr = f->Run(start_);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    state_ = State_Running;
    return result;
}

HRESULT FilterGraph::Run() {
    std::lock_guard lock(mutex_);
    if (state_ == State_Running)
        return S_OK;
    // Running from Stopped passes through Paused, so the clock and completion are set up first.
    if (state_ == State_Stopped) {
        const HRESULT hr = pauseLocked();
        if (FAILED(hr))
            return hr;
    }
    return runLocked();
}

HRESULT FilterGraph::Pause() {
    std::lock_guard lock(mutex_);
    if (state_ == State_Paused)
        return S_OK;
    return pauseLocked();
}

HRESULT FilterGraph::Stop() {
    std::lock_guard lock(mutex_);
    if (state_ == State_Stopped)
        return S_OK;
    // Every filter is stopped even when some fail; the first failure is returned.
    HRESULT result = S_OK;
    for (const ComPtr<IBaseFilter>& f : downstreamFirstLocked()) {
        const HRESULT hr = f->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    state_ = State_Stopped;
    pausedAt_ = 0;
    // A stopped graph stands at the start: the next run, of this stream or of the next one built in the
    // graph, begins at 0.
    LONGLONG start = 0;
    // Each seekable filter is sent back to 0; their results are ignored.
    for (const auto& seeker : facesLocked<IMediaSeeking>(IID_IMediaSeeking))
        seeker->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    segmentStart_ = 0;
    return result;
}

// The time-out is unused because state_ changes only at the end of the calls that make the change,
// under this same lock.
HRESULT FilterGraph::GetState(LONG, OAFilterState* state) {
    if (!state)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *state = state_;
    return S_OK;
}

HRESULT FilterGraph::GetCapabilities(DWORD* capabilities) {
    if (!capabilities)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    const auto seekers = facesLocked<IMediaSeeking>(IID_IMediaSeeking);
    // The capabilities of all seekers are OR'ed together, so a bit shows as soon as any one seeker
    // reports it.
    if (seekers.empty())
        return E_NOTIMPL;
    *capabilities = 0;
    for (const auto& s : seekers) {
        DWORD c = 0;
        if (SUCCEEDED(s->GetCapabilities(&c)))
            *capabilities |= c;
    }
    return S_OK;
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format) {
    if (!format)
        return E_POINTER;
    // Media time in 100 ns units is the only format.
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) {
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::SetTimeFormat(const GUID* format) {
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
    if (!duration)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    // The longest duration among the seekers wins. The result is S_OK once any seeker answers;
    // otherwise it is the last failure, or E_NOTIMPL when there are no seekers.
    HRESULT result = E_NOTIMPL;
    *duration = 0;
    for (const auto& s : facesLocked<IMediaSeeking>(IID_IMediaSeeking)) {
        LONGLONG d = 0;
        const HRESULT hr = s->GetDuration(&d);
        if (SUCCEEDED(hr)) {
            *duration = std::max(*duration, d);
            result = S_OK;
        } else if (result != S_OK) {
            result = hr;
        }
    }
    return result;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) {
    // The stop position is reported as the duration.
    return GetDuration(stop);
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
    if (!current)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    if (facesLocked<IMediaSeeking>(IID_IMediaSeeking).empty())
        return E_NOTIMPL;
    // The position is computed rather than asked of the filters: the media position of stream time
    // 0 plus the stream time, capped at the duration. Example: segmentStart_ 30,000,000, stream
    // time 5,000,000 and duration 32,000,000 give 32,000,000.
    LONGLONG position = segmentStart_ + streamTimeLocked();
    LONGLONG duration = 0;
    // GetDuration locks mutex_ again, which the recursive mutex allows.
    if (SUCCEEDED(GetDuration(&duration)))
        position = std::min(position, duration);
    *current = std::max<LONGLONG>(0, position);
    return S_OK;
}

HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
    // Either pointer may be null; a failed current position skips the stop.
    HRESULT hr = S_OK;
    if (current)
        hr = GetCurrentPosition(current);
    if (SUCCEEDED(hr) && stop)
        hr = GetStopPosition(stop);
    return hr;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    std::lock_guard lock(mutex_);
    const auto seekers = facesLocked<IMediaSeeking>(IID_IMediaSeeking);
    if (seekers.empty())
        return E_NOTIMPL;
    // Only the two low bits choose the positioning. Other flags, such as SeekToKeyFrame, pass
    // through to the filters as given.
    const DWORD positioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    if (positioning != AM_SEEKING_NoPositioning && !current)
        return E_POINTER;
    // Relative example: at 10,000,000 with *current -2,000,000, the target is 8,000,000. A target
    // below 0 is clamped to 0.
    LONGLONG target = segmentStart_ + streamTimeLocked();
    if (positioning == AM_SEEKING_AbsolutePositioning)
        target = *current;
    else if (positioning == AM_SEEKING_RelativePositioning)
        target += *current;
    target = std::max<LONGLONG>(0, target);

    // A running graph is paused for the seek and run again: its stream time starts again at 0.
    const FILTER_STATE was = state_;
    // The filters are paused directly while state_ stays Running until the seek is done.
    if (was == State_Running)
        for (const ComPtr<IBaseFilter>& f : downstreamFirstLocked())
            f->Pause();
    // The sources restart their streams inside their SetPositions and a short one may end at once: the
    // renderers of the new stream are awaited before that. A failed seek leaves the old stream, and what
    // it was awaited for.
    const bool reposition = positioning != AM_SEEKING_NoPositioning && was != State_Stopped;
    std::set<IBaseFilter*> awaited;
    bool armed = false;
    if (reposition) {
        // The old set is copied under eventMutex_ because Notify changes it from renderer threads.
        std::lock_guard events(eventMutex_);
        awaited = pendingRenderers_;
        armed = completionArmed_;
    }
    if (reposition)
        armCompletionLocked();
    HRESULT result = S_OK;
    for (const auto& s : seekers) {
        LONGLONG position = target;
        // Each seeker gets its own copy of the target, so a seeker that writes back its position
        // cannot change what the next one is sent.
        const HRESULT hr = s->SetPositions(positioning ? &position : nullptr, currentFlags, stop, stopFlags);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    // On success, the target becomes the media position of stream time 0 and any frozen pause time
    // is dropped, so a paused graph then reads exactly the target.
    if (positioning != AM_SEEKING_NoPositioning && SUCCEEDED(result)) {
        segmentStart_ = target;
        pausedAt_ = 0;
    } else if (reposition) {
        std::lock_guard events(eventMutex_);
        pendingRenderers_ = std::move(awaited);
        completionArmed_ = armed;
    }
    // A graph that was running is marked paused and run again. After a successful seek pausedAt_
    // is 0, so start_ becomes now.
    if (was == State_Running) {
        state_ = State_Paused;
        const HRESULT hr = runLocked();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT FilterGraph::SetRate(double rate) {
    // Only the normal rate is accepted.
    return rate == 1.0 ? S_OK : E_NOTIMPL;
}

HRESULT FilterGraph::GetRate(double* rate) {
    if (!rate)
        return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

// The window details are copied under eventMutex_, and the message is posted after the lock is
// released, so PostMessage never runs under it.
void FilterGraph::queueEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    HWND window = nullptr;
    LONG message = 0;
    LONG_PTR data = 0;
    {
        std::lock_guard lock(eventMutex_);
        events_.push_back({code, param1, param2});
        // Wakes every GetEvent waiter; each one checks the queue again before taking an event.
        eventQueued_.notify_all();
        if (notifyWindow_ && !(notifyFlags_ & AM_MEDIAEVENT_NONOTIFY)) {
            window = reinterpret_cast<HWND>(notifyWindow_);
            message = notifyMessage_;
            data = notifyData_;
        }
    }
    if (window)
        PostMessage(window, static_cast<UINT>(message), 0, data);
}

// Other events are queued as they come, while EC_COMPLETE is held back until the last awaited
// renderer reports.
HRESULT FilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
    if (code != EC_COMPLETE) {
        queueEvent(code, param1, param2);
        return S_OK;
    }
    {
        std::lock_guard lock(eventMutex_);
        auto* renderer = reinterpret_cast<IBaseFilter*>(param2);
        // Dropped when completion is not armed, when the sender is not awaited (a repeat, or an
        // unconnected renderer), or while others are still awaited. Example: with two renderers
        // awaited, the first report leaves one, and the second empties the set and lets a single
        // EC_COMPLETE through.
        if (!completionArmed_ || pendingRenderers_.erase(renderer) == 0 || !pendingRenderers_.empty())
            return S_OK;
        // Disarming keeps a stream to at most one EC_COMPLETE until completion is armed again.
        completionArmed_ = false;
    }
    // The renderer that finished last is not passed on; param2 is 0.
    queueEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) {
    if (!code || !param1 || !param2)
        return E_POINTER;
    std::unique_lock lock(eventMutex_);
    // A negative time-out waits without limit; 0 only checks the queue.
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (!platform::WaitUntilScaled(eventQueued_, lock, platform::DeadlineAfter(wait),
                                   [this] { return !events_.empty(); }))
        return E_ABORT;
    // Events come out in the order they were queued.
    const auto event = events_.front();
    events_.pop_front();
    *code = static_cast<LONG>(event[0]);
    *param1 = event[1];
    *param2 = event[2];
    return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
    return S_OK; // no event carries allocated parameters
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) {
    std::lock_guard lock(eventMutex_);
    notifyWindow_ = window;
    notifyMessage_ = message;
    notifyData_ = instanceData;
    return S_OK;
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags) {
    // Only 0 and AM_MEDIAEVENT_NONOTIFY are accepted.
    if (flags != 0 && flags != AM_MEDIAEVENT_NONOTIFY)
        return E_INVALIDARG;
    std::lock_guard lock(eventMutex_);
    notifyFlags_ = flags;
    return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags) {
    if (!flags)
        return E_POINTER;
    std::lock_guard lock(eventMutex_);
    *flags = notifyFlags_;
    return S_OK;
}

HRESULT FilterGraph::put_Volume(LONG volume) {
    std::lock_guard lock(mutex_);
    const auto faces = facesLocked<IBasicAudio>(IID_IBasicAudio);
    if (faces.empty())
        return E_NOTIMPL;
    HRESULT result = S_OK;
    // Every audio filter is set, even after a failure; the last failure is returned.
    for (const auto& a : faces) {
        const HRESULT hr = a->put_Volume(volume);
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

HRESULT FilterGraph::get_Volume(LONG* volume) {
    if (!volume)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    const auto faces = facesLocked<IBasicAudio>(IID_IBasicAudio);
    // Reads only the first audio filter in the order added.
    return faces.empty() ? E_NOTIMPL : faces.front()->get_Volume(volume);
}
