/*
 * Tests the program's DirectShow filter graph and its memory allocator, using the test filters
 * from TestFilters plus two local ones, EndingSource and EagerRenderer. The GraphTest fixture
 * builds a graph and gets its control and event interfaces. add() places filters in the graph and
 * keeps each creator's reference in owned_, so filters stay alive after removal. The tests cover
 * the order in which media types are tried when connecting, pacing by a single buffer, Stop waking
 * blocked threads, Render completing chains, naming and enumeration, gathering EC_COMPLETE from
 * every renderer, stream time across a pause, and seeks and stops resetting positions.
 */
#include "tests/support/TestFilters.h"

#include "platform/com/Com.h"
#include "platform/dshow/Allocator.h"
#include "platform/dshow/Uuids.h"
#include "platform/win32/Clock.h"
#include "platform/win32/ClockHooks.h"
#include "platform/win32/Messages.h"
#include "tests/support/FilterGraphSetup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace testfilters;
using platform::ComPtr;

// FOURCC subtypes with readable names for the tables.
constexpr GUID kA = FourCCGuid(MakeFourCC('A', 'A', 'A', 'A'));
constexpr GUID kB = FourCCGuid(MakeFourCC('B', 'B', 'B', 'B'));
constexpr GUID kC = FourCCGuid(MakeFourCC('C', 'C', 'C', 'C'));
constexpr GUID kR1 = FourCCGuid(MakeFourCC('R', '1', '_', '_'));
constexpr GUID kR2 = FourCCGuid(MakeFourCC('R', '2', '_', '_'));

// Each test gets a fresh graph; TearDown stops it before the fixture releases its interfaces.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        graph_ = MakeFilterGraph();
        ASSERT_TRUE(graph_);
        control_ = platform::Query<IMediaControl>(graph_.Get(), IID_IMediaControl);
        events_ = platform::Query<IMediaEventEx>(graph_.Get(), IID_IMediaEventEx);
    }
    // Stops only when the control interface was obtained.
    void TearDown() override {
        if (control_)
            control_->Stop();
    }
    // Adds a filter made with one reference; the graph keeps its own.
    template <class F> F* add(F* filter, const wchar_t* name) {
        EXPECT_TRUE(SUCCEEDED(graph_->AddFilter(filter, name)));
        owned_.push_back(ComPtr<IBaseFilter>::Adopt(filter));
        return filter;
    }
    ComPtr<IGraphBuilder> graph_;
    ComPtr<IMediaControl> control_;
    ComPtr<IMediaEventEx> events_;
    // Released when the fixture is destroyed, after TearDown has stopped the graph.
    std::vector<ComPtr<IBaseFilter>> owned_;
};

TEST_F(GraphTest, ConnectionTriesTheReceivingPinsTypesFirstThenItsOwn) {
    struct Case {
        const char* name;
        std::vector<GUID> sourceOffers;
        std::vector<GUID> rendererOffers;
        std::set<std::string> rendererAccepts;
        std::vector<std::string> checked; // what the renderer was asked, in order
        std::string connectedAs;          // empty: the connection fails
    };
    // Example, second case: the renderer offers R1, which the source does not take, so R1 is never
    // asked. Then the source's own A is asked and refused, and B is asked and accepted; C is never
    // tried.
    const Case cases[] = {
        {"receiver's type first", {kA, kB}, {kR1, kR2}, {"R2__", "AAAA"}, {"R2__"}, "R2__"},
        {"then the source's positions", {kA, kB, kC}, {kR1}, {"BBBB"}, {"AAAA", "BBBB"}, "BBBB"},
        {"a receiver offering nothing", {kA, kB}, {}, {"AAAA", "BBBB"}, {"AAAA"}, "AAAA"},
        {"nothing acceptable", {kA}, {kR1}, {"CCCC"}, {"AAAA"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<CMediaType> offers, theirs;
        for (const GUID& g : c.sourceOffers)
            offers.push_back(videoType(g));
        for (const GUID& g : c.rendererOffers)
            theirs.push_back(videoType(g));
        TestSource* source = add(TestSource::make({offers}), L"source");
        source->pin(0)->alsoAccepted = {"R2__"}; // of the renderer's types the source itself takes only R2
        TestRenderer* renderer = add(TestRenderer::make(c.rendererAccepts, theirs), L"renderer");
        // A null type makes the graph negotiate, trying the types in the order the table checks.
        const HRESULT hr = graph_->ConnectDirect(source->pin(0), renderer->pin(), nullptr);
        EXPECT_EQ(SUCCEEDED(hr), !c.connectedAs.empty()) << c.name;
        // The renderer is asked only the types the source itself takes.
        EXPECT_EQ(renderer->checked, c.checked) << c.name;
        if (!c.connectedAs.empty()) {
            AM_MEDIA_TYPE mt{};
            ASSERT_EQ(source->pin(0)->ConnectionMediaType(&mt), S_OK);
            EXPECT_EQ(subtypeName(mt.subtype), c.connectedAs) << c.name;
            FreeMediaType(mt);
        }
        // Both filters leave the graph so the next case starts empty; owned_ still holds them.
        graph_->RemoveFilter(source);
        graph_->RemoveFilter(renderer);
    }
}

// A single 100-byte buffer aligned to 16: GetBuffer paces on it, and Decommit wakes a blocked
// waiter.
TEST(AllocatorTest, OneBufferPacesAndDecommitWakesWaiters) {
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               allocator.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // One buffer, 100 bytes, alignment 16, no prefix.
    ALLOCATOR_PROPERTIES request{1, 100, 16, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    // 100 rounded up to the next multiple of 16 is 112.
    EXPECT_EQ(actual.cbBuffer, 112); // rounded up to the alignment
    IMediaSample* sample = nullptr;
    // No buffer is handed out before Commit.
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);

    IMediaSample* second = nullptr;
    // The only buffer is out, so AM_GBF_NOWAIT answers VFW_E_TIMEOUT instead of blocking.
    EXPECT_EQ(allocator->GetBuffer(&second, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    // Properties cannot change while committed.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
    sample->Release(); // back to the allocator
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);

    HRESULT waited = S_OK;
    // Flags 0 means wait; with the only buffer held, this blocks until Decommit.
    std::thread waiter([&] { waited = allocator->GetBuffer(&second, nullptr, nullptr, 0); });
    // Gives the waiter time to block before the decommit.
    Sleep(50);
    allocator->Decommit();
    waiter.join();
    EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
    // Decommitted, but one sample is still out, so the properties are still fixed.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
    sample->Release();
    // Once the last sample is back, the properties can be set again.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
}

TEST_F(GraphTest, NoWaitDeliveryWhileTheRendererHoldsTheOnlySampleAndWhileStopped) {
    TestSource* source = add(TestSource::make({{videoType(kA)}}), L"source");
    TestRenderer* renderer = add(TestRenderer::make({"AAAA"}), L"renderer");
    ASSERT_EQ(graph_->ConnectDirect(source->pin(0), renderer->pin(), nullptr), S_OK);
    IMediaSample* sample = nullptr;
    // While stopped the allocator is not committed, so no buffer is handed out.
    EXPECT_EQ(source->pin(0)->GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT),
              VFW_E_NOT_COMMITTED);

    // Pause from stopped activates the pins: the allocator is committed.
    ASSERT_EQ(control_->Pause(), S_OK);
    // The renderer keeps each sample inside Receive until wake().
    renderer->holdSamples = true;
    HRESULT delivered = E_FAIL;
    // Delivered on its own thread because Receive blocks while samples are held.
    std::thread feeder([&] { delivered = source->pin(0)->deliver(0, 400000); });
    ASSERT_TRUE(renderer->waitForReceived(1));
    // The renderer holds the one buffer, so the source cannot get another.
    EXPECT_EQ(source->pin(0)->GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    renderer->wake();
    feeder.join();
    EXPECT_EQ(delivered, S_OK);
    // After wake() the sample is released, and the buffer can be had again.
    ASSERT_EQ(source->pin(0)->GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    sample->Release();
}

// The same pending Receive must be ended whether Stop runs on the test thread or on a new one.
TEST_F(GraphTest, StopWakesABlockedReceiveFromAnyThread) {
    TestSource* source = add(TestSource::make({{videoType(kA)}}), L"source");
    TestRenderer* renderer = add(TestRenderer::make({"AAAA"}), L"renderer");
    ASSERT_EQ(graph_->ConnectDirect(source->pin(0), renderer->pin(), nullptr), S_OK);
    renderer->holdSamples = true;
    for (const char* how : {"stopped by another thread", "stopped by this thread"}) {
        ASSERT_EQ(control_->Run(), S_OK);
        HRESULT delivered = S_OK;
        int seen;
        {
            // Counted under the lock, since the first round's sample already counts.
            std::lock_guard lock(renderer->mutex);
            seen = renderer->received;
        }
        std::thread feeder([&] { delivered = source->pin(0)->deliver(0, 1); });
        ASSERT_TRUE(renderer->waitForReceived(seen + 1)) << how;
        if (std::string(how) == "stopped by another thread") {
            std::thread stopper([&] { EXPECT_EQ(control_->Stop(), S_OK); });
            stopper.join();
        } else {
            EXPECT_EQ(control_->Stop(), S_OK);
        }
        feeder.join();
        // The blocked delivery is woken with VFW_E_WRONG_STATE rather than left waiting.
        EXPECT_EQ(delivered, VFW_E_WRONG_STATE) << how;
        OAFilterState state;
        control_->GetState(0, &state);
        EXPECT_EQ(state, State_Stopped);
        // After the stop the allocator is decommitted, so a new delivery fails at once.
        EXPECT_EQ(source->pin(0)->deliver(0, 1), VFW_E_NOT_COMMITTED) << how;
    }
}

TEST_F(GraphTest, StopWakesATransformWaitingForItsOutputBuffer) {
    TestSource* source = add(TestSource::make({{videoType(kA)}}, 2), L"source");
    TestTransform* transform = add(TestTransform::make(kA, kB), L"transform");
    TestRenderer* renderer = add(TestRenderer::make({"BBBB"}), L"renderer");
    // Render inserts the transform between source and renderer.
    ASSERT_EQ(graph_->Render(source->pin(0)), S_OK);
    renderer->holdSamples = true;
    ASSERT_EQ(control_->Run(), S_OK);
    // The renderer holds the transform's only output buffer; the second input waits for it.
    HRESULT first = S_OK, second = S_OK;
    std::thread one([&] { first = source->pin(0)->deliver(0, 1); });
    ASSERT_TRUE(renderer->waitForReceived(1));
    std::thread two([&] { second = source->pin(0)->deliver(1, 2); });
    // Gives the second delivery time to block on the transform's output buffer.
    Sleep(50);
    EXPECT_EQ(control_->Stop(), S_OK);
    one.join();
    two.join();
    // Only the first sample reached the renderer.
    EXPECT_EQ(renderer->received, 1);
    EXPECT_TRUE(FAILED(first));
    EXPECT_TRUE(FAILED(second)); // woken by the decommit, or refused once stopped
    // Stop leaves the connections in place.
    EXPECT_TRUE(transform->GetPin(1)->IsConnected());
}

TEST_F(GraphTest, RenderCompletesTheChainFromFiltersAlreadyInTheGraph) {
    TestSource* source = add(TestSource::make({{videoType(kA)}}), L"source");
    TestRenderer* renderer = add(TestRenderer::make({"BBBB"}), L"renderer");
    // Added before the right one, so it is tried first (see the comment below).
    TestTransform* wrong = add(TestTransform::make(kA, kC), L"to C");
    TestTransform* right = add(TestTransform::make(kA, kB), L"to B");
    ASSERT_EQ(graph_->Render(source->pin(0)), S_OK);
    // The first transform takes the input but leads nowhere, so the try is taken apart again.
    EXPECT_FALSE(wrong->GetPin(0)->IsConnected());
    EXPECT_TRUE(right->GetPin(0)->IsConnected());
    EXPECT_TRUE(right->GetPin(1)->IsConnected());
    EXPECT_TRUE(renderer->pin()->IsConnected());
    // A second Render of a connected pin is refused.
    EXPECT_EQ(graph_->Render(source->pin(0)), VFW_E_ALREADY_CONNECTED);

    ASSERT_EQ(control_->Run(), S_OK);
    EXPECT_EQ(source->pin(0)->deliver(100, 200), S_OK);
    ASSERT_TRUE(renderer->waitForReceived(1));
    EXPECT_EQ(renderer->starts.at(0), 100); // times pass through the transform
    control_->Stop();

    TestSource* lonely = add(TestSource::make({{videoType(kC)}}), L"lonely");
    // No filter in the graph takes C, and the renderer takes only B.
    EXPECT_EQ(graph_->Render(lonely->pin(0)), VFW_E_CANNOT_RENDER);
    // A failed Render leaves no partial chain connected.
    EXPECT_FALSE(lonely->pin(0)->IsConnected());
}

TEST_F(GraphTest, NamesEnumerationAndRemoval) {
    TestRenderer* first = add(TestRenderer::make({"AAAA"}), L"Renderer");
    TestRenderer* second = TestRenderer::make({"AAAA"});
    owned_.push_back(ComPtr<IBaseFilter>::Adopt(second));
    // A taken name still adds the filter, under a numbered name, with a success code.
    EXPECT_EQ(graph_->AddFilter(second, L"Renderer"), VFW_S_DUPLICATE_NAME);
    FILTER_INFO info{};
    ASSERT_EQ(second->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Renderer 0001");
    ASSERT_NE(info.pGraph, nullptr);
    // QueryFilterInfo returns the graph with a reference, which the caller releases.
    info.pGraph->Release();
    // A filter already in the graph cannot be added again.
    EXPECT_EQ(graph_->AddFilter(first, L"again"), E_INVALIDARG);

    ComPtr<IBaseFilter> found;
    ASSERT_EQ(graph_->FindFilterByName(L"Renderer 0001", found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(second));
    // Name lookup is case-sensitive.
    EXPECT_EQ(graph_->FindFilterByName(L"renderer", found.ReleaseAndGetAddressOf()), VFW_E_NOT_FOUND);

    TestSource* source = add(TestSource::make({{videoType(kA)}}), L"source");
    ASSERT_EQ(graph_->ConnectDirect(source->pin(0), first->pin(), nullptr), S_OK);
    // An output pin must come first; reversed pins are refused.
    EXPECT_EQ(graph_->ConnectDirect(first->pin(), source->pin(0), nullptr), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(control_->Run(), S_OK);
    EXPECT_EQ(graph_->RemoveFilter(first), S_OK); // also from a running graph: it stops, then disconnects
    EXPECT_FALSE(source->pin(0)->IsConnected());

    ComPtr<IEnumFilters> e;
    ASSERT_EQ(graph_->EnumFilters(e.ReleaseAndGetAddressOf()), S_OK);
    std::vector<IBaseFilter*> order;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
        order.push_back(f);
        f->Release();
    }
    // Filters enumerate in the order they were added, without the removed one.
    EXPECT_EQ(order, (std::vector<IBaseFilter*>{second, source}));
    // The second removal finds nothing.
    EXPECT_EQ(graph_->RemoveFilter(first), VFW_E_NOT_FOUND);
}

// EC_COMPLETE comes once every connected renderer has reported its end, and a notify window gets
// one message for it.
TEST_F(GraphTest, CompletionComesOnceEveryRendererHasFinished) {
    std::vector<LPARAM> posted;
    HWND window = platform::CreateMessageWindow([&](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message == 0x822)
            posted.push_back(lParam);
        return 0;
    });
    ASSERT_EQ(events_->SetNotifyWindow(reinterpret_cast<OAHWND>(window), 0x822, 7), S_OK);
    TestSource* source = add(TestSource::make({{videoType(kA)}, {videoType(kB)}}), L"source");
    TestRenderer* video = add(TestRenderer::make({"AAAA"}), L"video");
    TestRenderer* audio = add(TestRenderer::make({"BBBB"}), L"audio");
    ASSERT_EQ(graph_->ConnectDirect(source->pin(0), video->pin(), nullptr), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(source->pin(1), audio->pin(), nullptr), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);

    LONG code;
    LONG_PTR p1, p2;
    EXPECT_EQ(source->pin(0)->DeliverEndOfStream(), S_OK);
    // A timeout of 0 answers E_ABORT when no event is queued.
    EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), E_ABORT); // one renderer is still playing
    EXPECT_EQ(source->pin(0)->DeliverEndOfStream(), S_OK);     // the same renderer twice counts once
    EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(source->pin(1)->DeliverEndOfStream(), S_OK);
    ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // Only one EC_COMPLETE was queued.
    EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // Dispatches the posted message to the window procedure.
    platform::PumpPending();
    EXPECT_EQ(posted, std::vector<LPARAM>{7});

    // After a stop and a new run, completion is gathered afresh; with notifications off nothing is posted.
    ASSERT_EQ(events_->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY), S_OK);
    control_->Stop();
    ASSERT_EQ(control_->Run(), S_OK);
    // The ends arrive in the other order this time; completion still comes once both have
    // reported.
    source->pin(1)->DeliverEndOfStream();
    source->pin(0)->DeliverEndOfStream();
    EXPECT_EQ(events_->GetEvent(&code, &p1, &p2, 0), S_OK);
    platform::PumpPending();
    // Still only the message from the first run.
    EXPECT_EQ(posted.size(), 1u);
    DestroyWindow(window);
}

TEST_F(GraphTest, StreamTimeContinuesAcrossPauseAndRun) {
    platform::SetTimeScale(20.0);
    TestSource* source = add(TestSource::make({{videoType(kA)}}), L"source");
    TestRenderer* renderer = add(TestRenderer::make({"AAAA"}), L"renderer");
    ASSERT_EQ(graph_->ConnectDirect(source->pin(0), renderer->pin(), nullptr), S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    Sleep(300);
    REFERENCE_TIME atPause = 0;
    renderer->StreamTime(atPause); // just before the pause
    ASSERT_EQ(control_->Pause(), S_OK);
    Sleep(2000); // paused: stream time stands still
    ASSERT_EQ(control_->Run(), S_OK);
    REFERENCE_TIME afterRun = 0;
    renderer->StreamTime(afterRun);
    platform::SetTimeScale(1.0);
    // 300 ms is 3,000,000 units of 100 ns.
    EXPECT_GE(atPause, 300 * 10000);
    EXPECT_GE(afterRun, atPause);
    // Less than 1 s was added, though the pause slept 2000 ms.
    EXPECT_LT(afterRun, atPause + 1000 * 10000); // far less than the 2 s of the pause
}

// A source that can seek and whose stream is over at once: each seek while it streams ends its stream again
// before SetPositions returns. It keeps the position last asked of it.
class EndingSource;
// Offers only type A and asks for one buffer of 512 bytes.
class EndingSourcePin final : public CBaseOutputPin {
public:
    EndingSourcePin(CBaseFilter* filter, CCritSec* lock)
        : CBaseOutputPin(L"EndingSourcePin", filter, lock, nullptr, L"Out") {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        return *type->Subtype() == kA ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position != 0)
            return VFW_S_NO_MORE_ITEMS;
        *type = videoType(kA);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 1;
        request->cbBuffer = 512;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(request, &actual);
    }
};

// A source with seeking and one output pin. DECLARE_IUNKNOWN routes IUnknown to the base filter's
// reference count.
class EndingSource final : public CBaseFilter, public IMediaSeeking {
public:
    DECLARE_IUNKNOWN
    static EndingSource* make() {
        auto* f = new EndingSource;
        f->AddRef();
        return f;
    }
    // Exposes IMediaSeeking so that the graph's own seeking reaches this filter.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IMediaSeeking)
            return GetInterface(static_cast<IMediaSeeking*>(this), out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
    EndingSourcePin* pin() { return &pin_; }

    HRESULT GetCapabilities(DWORD* c) override {
        *c = AM_SEEKING_CanSeekAbsolute;
        return S_OK;
    }
    HRESULT IsFormatSupported(const GUID* f) override {
        return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    HRESULT GetTimeFormat(GUID* f) override {
        *f = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT SetTimeFormat(const GUID*) override { return S_OK; }
    // 10 s is 100,000,000 units of 100 ns.
    HRESULT GetDuration(LONGLONG* d) override {
        *d = 10 * 10000000LL;
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* s) override { return GetDuration(s); }
    HRESULT GetCurrentPosition(LONGLONG* c) override {
        *c = position;
        return S_OK;
    }
    // With AM_SEEKING_NoPositioning nothing changes. Otherwise the position is stored, and a
    // streaming filter flushes and ends its stream inside this call, so EC_COMPLETE can arrive
    // before SetPositions returns.
    HRESULT SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) override {
        if ((flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning)
            return S_OK;
        position = *current;
        if (!IsStopped()) { // the stream starts again from there, and is over at once
            pin_.DeliverBeginFlush();
            pin_.DeliverEndFlush();
            pin_.DeliverEndOfStream();
        }
        return S_OK;
    }
    HRESULT GetPositions(LONGLONG* c, LONGLONG* s) override {
        *c = position;
        return GetDuration(s);
    }
    HRESULT SetRate(double) override { return S_OK; }
    HRESULT GetRate(double* r) override {
        *r = 1.0;
        return S_OK;
    }

    // Atomic because SetPositions writes it from the graph's call while the test reads it.
    std::atomic<LONGLONG> position{0};

private:
    EndingSource() : CBaseFilter(L"EndingSource", nullptr, &lock_, GUID_NULL), pin_(this, &lock_) {}
    CCritSec lock_;
    EndingSourcePin pin_;
};

// A renderer that reports the end of its stream the moment it arrives, in any state.
class EagerRenderer;
// Accepts any type and reports EC_COMPLETE the moment an end of stream arrives, whatever the
// filter's state.
class EagerRendererPin final : public CBaseInputPin {
public:
    EagerRendererPin(CBaseFilter* filter, CCritSec* lock)
        : CBaseInputPin(L"EagerRendererPin", filter, lock, nullptr, L"In") {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT EndOfStream() override {
        return m_pFilter->NotifyEvent(EC_COMPLETE, S_OK,
                                      reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pFilter)));
    }
};

class EagerRenderer final : public RendererFilter {
public:
    static EagerRenderer* make() {
        auto* f = new EagerRenderer;
        f->AddRef();
        return f;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? &pin_ : nullptr; }
    EagerRendererPin* pin() { return &pin_; }

private:
    EagerRenderer() : RendererFilter(L"EagerRenderer", nullptr, &lock_, GUID_NULL), pin_(this, &lock_) {}
    CCritSec lock_;
    EagerRendererPin pin_;
};

// A seek after the end restarts the sources' streams; one that is over again before the seek returns
// completes again, while running and while paused.
TEST_F(GraphTest, ASeekWhoseStreamEndsAtOnceStillCompletes) {
    EndingSource* source = add(EndingSource::make(), L"source");
    EagerRenderer* renderer = add(EagerRenderer::make(), L"renderer");
    ASSERT_EQ(graph_->ConnectDirect(source->pin(), renderer->pin(), nullptr), S_OK);
    auto seeking = platform::Query<IMediaSeeking>(graph_.Get(), IID_IMediaSeeking);
    LONG code;
    LONG_PTR p1, p2;
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "running");
        ASSERT_EQ(paused ? control_->Pause() : control_->Run(), S_OK);
        // First the plain end of stream, so completion has already been reported once before the
        // seek.
        ASSERT_EQ(source->pin()->DeliverEndOfStream(), S_OK);
        ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 0), S_OK);
        ASSERT_EQ(code, EC_COMPLETE);
        LONGLONG position = 40000000;
        // A seek to 4 s after completion.
        ASSERT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning),
                  S_OK);
        // A second EC_COMPLETE comes from the stream the seek ended, so the seek must have reset
        // the completion count.
        ASSERT_EQ(events_->GetEvent(&code, &p1, &p2, 0), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        // Stopped so the next round starts from a stopped graph.
        control_->Stop();
    }
}

// A stopped graph stands at the start, wherever its stream was: the next run of this stream, or of the next
// one built in the graph, begins at 0.
TEST_F(GraphTest, AStopPutsTheStreamBackToItsStart) {
    platform::SetTimeScale(20.0);
    EndingSource* source = add(EndingSource::make(), L"source");
    TestRenderer* renderer = add(TestRenderer::make({"AAAA"}), L"renderer");
    ASSERT_EQ(graph_->ConnectDirect(source->pin(), renderer->pin(), nullptr), S_OK);
    auto seeking = platform::Query<IMediaSeeking>(graph_.Get(), IID_IMediaSeeking);
    ASSERT_EQ(control_->Run(), S_OK);
    // A seek to 6 s while running.
    LONGLONG position = 60000000;
    ASSERT_EQ(
        seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
        S_OK);
    Sleep(1000); // 1 s more of stream time at the scale
    ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    // Stream time moved the position past 6 s.
    EXPECT_GT(position, 60000000);
    ASSERT_EQ(control_->Stop(), S_OK);
    platform::SetTimeScale(1.0);
    ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    // The graph reports the start after the stop.
    EXPECT_EQ(position, 0);
    // The stop also passed position 0 down to the source.
    EXPECT_EQ(source->position, 0) << "the source starts its next stream at the start";
}

} // namespace
