/*
 * Implements KQ_AV_Graph over the DirectShow filter graph manager that graph_ holds with one
 * reference. Each operation fetches the interface it needs from graph_ through ask or
 * onWindowless, and the smart pointer releases it on return, so a missing graph or interface
 * becomes an error code before anything is touched. Run, Stop, Pause and Cue also record the new
 * state in state_. HandleEvents stores stream errors in streamError_, and Run clears it. Times
 * cross the seeking interface in 100-nanosecond units and are converted to seconds here.
 */
#include "media/AvGraph.h"

#include "media/GraphHelpers.h"
#include "platform/com/Com.h"
#include "platform/dshow/Uuids.h"
#include "platform/dshow/Vmr.h"
#include "platform/gdi/WindowDc.h"

using platform::ComPtr;
using platform::Query;

namespace {

// IMediaSeeking reference time counts 100-nanosecond units, 10^7 per second, so a position of
// 25,000,000 reads as 2.5 seconds.
constexpr double kUnitsPerSecond = 10000000.0;

// With no graph the result is empty and no query is made; every caller tests the pointer for
// emptiness before using it.
template <class I> ComPtr<I> ask(IGraphBuilder* graph, REFIID iid) {
    return graph ? Query<I>(graph, iid) : ComPtr<I>();
}

// Picture ratios in single precision, as the layout computes in it.
float ratioOf(int aspectMode) {
    // Mode 0 gives about 1.333 and mode 1 about 1.778; any other mode gives exactly 1.0f, which
    // UpdateVideoPosition reads as filling the whole client area rather than as a square picture.
    switch (aspectMode) {
    case 0:
        return 4.0f / 3.0f;
    case 1:
        return 16.0f / 9.0f;
    default:
        return 1.0f;
    }
}

// The windowless control of the VMR-9, else of the VMR-7, drives the callback; KQ_AV_E_NO_GRAPH without.
template <class F> HRESULT onWindowless(IGraphBuilder* graph, F use) {
    if (!graph)
        return KQ_AV_E_NO_GRAPH;
    ComPtr<IVMRWindowlessControl9> nine;
    // The VMR-9 control is tried first, so a graph offering both is driven through it; if neither
    // lookup succeeds the result is KQ_AV_E_NO_GRAPH.
    if (SUCCEEDED(FindGraphInterface(graph, IID_IVMRWindowlessControl9, nine.ReleaseAndGetVoidAddressOf())))
        return use(nine.Get());
    ComPtr<IVMRWindowlessControl> seven;
    if (SUCCEEDED(FindGraphInterface(graph, IID_IVMRWindowlessControl, seven.ReleaseAndGetVoidAddressOf())))
        return use(seven.Get());
    return KQ_AV_E_NO_GRAPH;
}

} // namespace

// Releasing here keeps the reference that CreateGraph took from outliving the holder.
KQ_AV_Graph::~KQ_AV_Graph() {
    ReleaseGraph();
}

HRESULT KQ_AV_Graph::CreateGraph() {
    // Any graph already held is released first, so a second CreateGraph does not keep the first
    // manager alive; when CoCreateInstance fails it leaves graph_ null.
    ReleaseGraph();
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(&graph_));
}

void KQ_AV_Graph::ReleaseGraph() {
    if (graph_)
        graph_->Release();
    // Nulling after the release lets ReleaseGraph run again, as the destructor does after an
    // explicit release, without a second Release.
    graph_ = nullptr;
}

HRESULT KQ_AV_Graph::Run() {
    auto control = ask<IMediaControl>(graph_, IID_IMediaControl);
    if (!control)
        return KQ_AV_E_NO_GRAPH;
    // Clearing the old error before running means StreamError reports only aborts from this run
    // onward.
    streamError_ = S_OK;
    const HRESULT hr = control->Run();
    // state_ becomes kRunning even when Run fails. A failure maps to KQ_AV_E_RUN, while success
    // codes such as S_FALSE, meaning the transition is not yet complete, pass through unchanged.
    state_ = kRunning;
    return FAILED(hr) ? KQ_AV_E_RUN : hr;
}

HRESULT KQ_AV_Graph::Stop() {
    auto control = ask<IMediaControl>(graph_, IID_IMediaControl);
    if (!control)
        return KQ_AV_E_NO_GRAPH;
    const HRESULT hr = control->Stop();
    state_ = kStopped;
    return FAILED(hr) ? KQ_AV_E_STOP : hr;
}

HRESULT KQ_AV_Graph::Pause() {
    auto control = ask<IMediaControl>(graph_, IID_IMediaControl);
    if (!control)
        return KQ_AV_E_NO_GRAPH;
    OAFilterState state = State_Stopped;
    // GetState waits up to 30 ms. A failed query or a graph that is not running is refused with
    // E_FAIL, and state_ keeps its old value.
    if (FAILED(control->GetState(30, &state)) || state != State_Running)
        return E_FAIL;
    const HRESULT hr = control->Pause();
    state_ = kPaused;
    return FAILED(hr) ? KQ_AV_E_PAUSE : hr;
}

HRESULT KQ_AV_Graph::Cue() {
    auto control = ask<IMediaControl>(graph_, IID_IMediaControl);
    if (!control)
        return KQ_AV_E_NO_GRAPH;
    OAFilterState state = State_Running;
    if (FAILED(control->GetState(30, &state)) || state != State_Stopped)
        return E_FAIL;
    // Pausing a stopped graph is how the graph is cued; only the state check differs from Pause.
    const HRESULT hr = control->Pause();
    state_ = kPaused;
    return FAILED(hr) ? KQ_AV_E_PAUSE : hr;
}

HRESULT KQ_AV_Graph::GetCurrentPosition(double* seconds) {
    if (!seconds)
        return E_POINTER;
    *seconds = -1;
    // From here on, every failure leaves the -1 stored above in *seconds.
    auto seeking = ask<IMediaSeeking>(graph_, IID_IMediaSeeking);
    if (!seeking)
        return KQ_AV_E_NO_GRAPH;
    LONGLONG position = 0;
    if (FAILED(seeking->GetCurrentPosition(&position)))
        return E_FAIL;
    *seconds = static_cast<double>(position) / kUnitsPerSecond;
    return S_OK;
}

HRESULT KQ_AV_Graph::GetDuration(double* seconds) {
    if (!seconds)
        return E_POINTER;
    *seconds = -1;
    auto seeking = ask<IMediaSeeking>(graph_, IID_IMediaSeeking);
    if (!seeking)
        return KQ_AV_E_NO_GRAPH;
    LONGLONG duration = 0;
    if (FAILED(seeking->GetDuration(&duration)))
        return E_FAIL;
    *seconds = static_cast<double>(duration) / kUnitsPerSecond;
    return S_OK;
}

HRESULT KQ_AV_Graph::SetPosition(double seconds) {
    auto seeking = ask<IMediaSeeking>(graph_, IID_IMediaSeeking);
    if (!seeking)
        return KQ_AV_E_NO_GRAPH;
    // The cast truncates toward zero: 1.23456789 s gives 12345678.9 units, stored as 12345678.
    LONGLONG position = static_cast<LONGLONG>(seconds * kUnitsPerSecond);
    // Only the current position is set and the stop position is left alone. The key-frame flag
    // lets the graph land on a nearby key frame instead of the exact time.
    const HRESULT hr =
        seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, nullptr,
                              AM_SEEKING_NoPositioning);
    return FAILED(hr) ? E_FAIL : hr;
}

HRESULT KQ_AV_Graph::Mute() {
    auto audio = ask<IBasicAudio>(graph_, IID_IBasicAudio);
    if (!audio)
        return KQ_AV_E_NO_GRAPH;
    // -10000 hundredths of a decibel is -100 dB, the bottom of the IBasicAudio range, which is
    // treated as silence.
    return FAILED(audio->put_Volume(-10000)) ? KQ_AV_E_MUTE : S_OK;
}

HRESULT KQ_AV_Graph::SetVolume(int volume) {
    auto audio = ask<IBasicAudio>(graph_, IID_IBasicAudio);
    if (!audio)
        return KQ_AV_E_NO_GRAPH;
    // volume is passed through unchecked, and any failure, including a value out of range, is
    // reported as E_FAIL.
    return FAILED(audio->put_Volume(volume)) ? E_FAIL : S_OK;
}

HRESULT KQ_AV_Graph::UpdateVideoPosition(int aspectMode, HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // If GetClientRect fails, client stays zeroed and the layout collapses to an empty rectangle
    // at 0,0.
    const int w = client.right - client.left, h = client.bottom - client.top;
    const float r = ratioOf(aspectMode);
    // t is the height that the full width would need at ratio r. For an 800x600 client in mode 1,
    // t = 800/1.778 = 450, which is not above 600, so the video is 800x450 with y = 75.
    const int t = static_cast<int>(static_cast<float>(w) / r);
    int videoWidth, videoHeight;
    // When t is too tall, height limits the picture: a 1000x500 client in mode 0 gives t = 750 >
    // 500, so the video is 666x500 with x = 167.
    if (t > h) {
        videoHeight = h;
        videoWidth = static_cast<int>(static_cast<float>(h) * r);
    } else {
        videoWidth = w;
        videoHeight = t;
    }
    // Ratio 1 means fill the whole area, so the box computed above is discarded.
    if (r == 1.0f) {
        videoWidth = w;
        videoHeight = h;
    }
    const int x = static_cast<int>((w - videoWidth) * 0.5);
    const int y = static_cast<int>((h - videoHeight) * 0.5);
    const RECT destination{x, y, x + videoWidth, y + videoHeight};
    // Both windowless control interfaces have the same method names, so one generic lambda serves
    // each. The whole native frame is the source, scaled into destination.
    return onWindowless(graph_, [&](auto* control) -> HRESULT {
        LONG nativeWidth = 0, nativeHeight = 0;
        if (FAILED(control->GetNativeVideoSize(&nativeWidth, &nativeHeight, nullptr, nullptr)))
            return E_FAIL;
        const RECT source{0, 0, nativeWidth, nativeHeight};
        // Border colour 0 is black, which paints the bars left around destination.
        if (FAILED(control->SetBorderColor(0)) || FAILED(control->SetVideoPosition(&source, &destination)))
            return E_FAIL;
        return S_OK;
    });
}

HRESULT KQ_AV_Graph::RepaintVideo(HWND window) {
    return onWindowless(graph_, [&](auto* control) -> HRESULT {
        // The window's DC is released after the repaint, but only when one was obtained.
        HDC dc = GetDC(window);
        const HRESULT hr = control->RepaintVideo(window, dc);
        if (dc)
            ReleaseDC(window, dc);
        return FAILED(hr) ? E_FAIL : S_OK;
    });
}

HRESULT KQ_AV_Graph::HandleEvents() {
    // With no graph this returns E_FAIL, unlike the other operations, which return
    // KQ_AV_E_NO_GRAPH.
    if (!graph_)
        return E_FAIL;
    ComPtr<IMediaEventEx> events;
    // This queries graph_ directly rather than through ask, so a missing IMediaEventEx returns the
    // query's own failure code.
    const HRESULT hr = graph_->QueryInterface(IID_IMediaEventEx, events.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr))
        return hr;
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // A timeout of 0 drains only the events already queued, and the loop ends when GetEvent fails
    // on the empty queue. Params are freed at once because only the code and param1's value are
    // used afterwards.
    while (SUCCEEDED(events->GetEvent(&code, &param1, &param2, 0))) {
        events->FreeEventParams(code, param1, param2);
        // Stopped before it is put back: a running graph that seeks shows its first picture again.
        if (code == EC_COMPLETE) {
            Stop();
            SetPosition(0.0);
        } else if (code == EC_ERRORABORT) {
            // For EC_ERRORABORT, param1 carries the failing HRESULT. A non-failure value there is
            // replaced by E_FAIL, so StreamError always shows a failure after an abort.
            streamError_ = FAILED(static_cast<HRESULT>(param1)) ? static_cast<HRESULT>(param1) : E_FAIL;
            Stop();
        }
    }
    return S_OK;
}
