/*
 * Runs the live audio thread. Each pass reads at most one MediaUnit from the ring, opens the AAC
 * decoder once, decodes, converts or replaces the sound with silence, and hands it to the filter's
 * audio pin while publishing the timestamp as the audio clock. Run chooses between sleeping,
 * waiting on the live context and leaving after each pass. Stop clears run_ and waits for
 * exitEvent_, which Run signals last.
 */
#include "media/AudioDecode.h"

#include "media/AvRingBuffer.h"
#include "media/LiveContext.h"
#include "media/SourceFilter.h"

#include "platform/win32/Clock.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The pause after a delivered unit, and between polls for a free audio sample.
constexpr DWORD kPassMs = 10;
// Used when the timestamp difference is 0 or longer than kLongestDurationMs.
constexpr DWORD kDefaultDurationMs = 32;
constexpr DWORD kLongestDurationMs = 2000;
constexpr DWORD kId3HeaderSize = 10;

// Little-endian: bytes 10 27 00 00 give 10000.
DWORD readLe32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// The bytes an ID3v2 tag at the front takes (header and its synchsafe size), 0 without one.
DWORD id3TagLength(const BYTE* data, DWORD length) {
    if (length < kId3HeaderSize || std::memcmp(data, "ID3", 3) != 0)
        return 0;
    // Synchsafe: 7 bits per byte. For example, 00 00 02 01 gives 257, so the tag takes 267 bytes.
    const DWORD size =
        (data[6] & 0x7Fu) << 21 | (data[7] & 0x7Fu) << 14 | (data[8] & 0x7Fu) << 7 | (data[9] & 0x7Fu);
    return kId3HeaderSize + size;
}

} // namespace

KQ_AV_AudioDecode::KQ_AV_AudioDecode(KQ_AV_LiveContext* live, KQ_AV_SourceFilter* filter,
                                     KQ_AV_RingBuffer* ring)
    : live_(live), filter_(filter), ring_(ring), unit_(new (std::nothrow) BYTE[kReadBufferSize]) {}

KQ_AV_AudioDecode::~KQ_AV_AudioDecode() {
    // The thread stops first, so the decoder is not closed while it is in use.
    Stop();
    closeDecoder();
}

bool KQ_AV_AudioDecode::Start() {
    if (thread_ || !unit_)
        return false;
    exitEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!exitEvent_)
        return false;
    run_ = true;
    done_ = false;
    // Taking the current count as both seen and rendered means an earlier flush sends no
    // DeliverEndFlush.
    if (ring_)
        flushes_ = renderedFlushes_ = ring_->Flushes();
    thread_ = CreateThread(nullptr, 0, &KQ_AV_AudioDecode::ThreadProc, this, 0, nullptr);
    if (!thread_) {
        done_ = true;
        CloseHandle(exitEvent_);
        exitEvent_ = nullptr;
        return false;
    }
    return true;
}

void KQ_AV_AudioDecode::Stop() {
    if (!thread_)
        return;
    // Cleared before the wake, so the woken thread sees it and ends.
    run_ = false;
    live_->WakeDecodeThreads();
    WaitForSingleObject(exitEvent_, INFINITE);
    CloseHandle(exitEvent_);
    CloseHandle(thread_); // joins the thread, which has signalled its end
    exitEvent_ = nullptr;
    thread_ = nullptr;
}

DWORD KQ_AV_AudioDecode::ThreadProc(LPVOID self) {
    static_cast<KQ_AV_AudioDecode*>(self)->Run();
    return 0;
}

void KQ_AV_AudioDecode::Run() {
    SetThreadDescription(GetCurrentThread(), L"audio decode");
    // Starting at the hysteresis makes the first decoding wait until more than 8192 bytes are
    // queued.
    DWORD threshold = kHysteresisBytes;
    while (!done_) {
        const Pass pass = runPass(threshold);
        if (pass == Pass::Leave)
            break;
        if (pass == Pass::Sleep)
            Sleep(kPassMs);
        else if (pass == Pass::Wait)
            live_->WaitForAudio(threshold, run_);
        if (!run_)
            break;
    }
    // Set before the event, so done_ is already true when Stop returns.
    done_ = true;
    SetEvent(exitEvent_);
}

KQ_AV_AudioDecode::Pass KQ_AV_AudioDecode::runPass(DWORD& threshold) {
    if (!ring_)
        return Pass::Wait; // for the stop
    // For example, with threshold 8192, 5000 bytes wait; at 9000 bytes the threshold drops to 0
    // and units drain until the ring is empty, then it is 8192 again.
    if (ring_->UsedBytes() <= threshold) {
        threshold = kHysteresisBytes;
        live_->SetAudioRunning(false);
        return Pass::Wait;
    }
    threshold = 0;
    DWORD oldest = 0;
    if (ring_->PeekTimestamp(&oldest))
        live_->SetAudioClock(oldest);
    live_->SetAudioRunning(true);
    DWORD length = 0;
    const DWORD read = ring_->Read(unit_.get(), kReadBufferSize, &length, &flushes_);
    // A TOO_LARGE unit is counted as taken as well, but it is skipped like a short one.
    if (read == AV_RING_OK || read == AV_RING_TOO_LARGE)
        live_->UnitTaken();
    if (read != AV_RING_OK || length < 4)
        return Pass::Sleep;
    // One attempt only, and never on a unit over 499 bytes; decoderOpened_ is set even after a
    // failure.
    if (!decoderOpened_ && length <= kLargestOpeningUnit) {
        if (OpenDecoder(unit_.get() + 4, length - 4) != 0)
            std::fprintf(stderr,
                         "live audio: the AAC decoder could not be opened; this live view has no sound\n");
        decoderOpened_ = true;
    }
    if (!input_)
        return Pass::Sleep;
    const DWORD timestamp = readLe32(unit_.get());
    // Unsigned: an earlier timestamp wraps to a huge difference, which falls back to 32. For
    // example, 1000 then 1064 gives 64.
    DWORD duration = timestamp - previousTimestamp_;
    if (duration == 0 || duration > kLongestDurationMs)
        duration = kDefaultDurationMs;
    previousTimestamp_ = timestamp;
    live_->SetAudioClock(timestamp);
    // A timestamp-only unit moves the clock without delivery.
    if (length == 4)
        return Pass::Continue;
    // decodeUnit is false only when stopped while waiting for a sample.
    return decodeUnit(unit_.get() + 4, length - 4, static_cast<int>(duration)) ? Pass::Sleep : Pass::Leave;
}

bool KQ_AV_AudioDecode::decodeUnit(const BYTE* aac, DWORD length, int duration) {
    if (length > kInputBufferSize)
        return true; // more than any AAC frame: dropped
    std::memcpy(input_.get(), aac, length);
    platform::aac::DecodedFrame frame;
    if (!decoder_.decode(input_.get(), length, &frame))
        return true;
    // The audio pin plays 32000 Hz stereo: other sound is converted to it. Sound that cannot be converted
    // goes as silence of the unit's length, which paces the picture as the sound would.
    const std::int16_t* pcm = frame.pcm;
    unsigned long bytes = frame.samples * sizeof(std::int16_t);
    if (frame.rate != kSampleRate || frame.channels != kChannels) {
        if (converter_.Convert(frame.pcm, frame.samples, frame.rate, frame.channels)) {
            pcm = converter_.Output();
            bytes = converter_.OutputBytes();
        } else {
            if (!formatReported_)
                std::fprintf(stderr, "live audio: %lu Hz with %d channels cannot be played; no sound\n",
                             frame.rate, static_cast<int>(frame.channels));
            formatReported_ = true;
            pcm = nullptr;
            // For example, 32 ms gives 32 × 32000 / 1000 × 2 × 2 = 4096 bytes.
            bytes =
                static_cast<unsigned long>(duration) * kSampleRate / 1000 * kChannels * sizeof(std::int16_t);
        }
    }
    if (bytes == 0)
        return true;
    BYTE* sample = nullptr;
    LONG size = 0;
    if (!waitForSample(&sample, &size))
        return false;
    // Runs after the wait, so the flush ends just before this unit's sound is written.
    followFlush();
    // A sample smaller than the sound truncates it.
    const LONG taken = static_cast<LONG>(std::min<unsigned long>(bytes, static_cast<unsigned long>(size)));
    if (pcm)
        std::memcpy(sample, pcm, static_cast<size_t>(taken));
    else
        std::memset(sample, 0, static_cast<size_t>(taken));
    filter_->DeliverAudio(duration, taken);
    return true;
}

void KQ_AV_AudioDecode::followFlush() {
    if (renderedFlushes_ == flushes_)
        return;
    filter_->AudioPin()->DeliverEndFlush();
    renderedFlushes_ = flushes_;
}

bool KQ_AV_AudioDecode::waitForSample(BYTE** data, LONG* size) {
    while (!filter_->GetAudioBuffer(data, size)) {
        if (!run_)
            return false;
        Sleep(kPassMs);
    }
    return true;
}

int KQ_AV_AudioDecode::OpenDecoder(const BYTE* data, DWORD length) {
    if (length > kInputBufferSize)
        return 1;
    // Zero-filled, because initFromAdts is given the whole buffer past the tag, not just length.
    input_.reset(new (std::nothrow) BYTE[kInputBufferSize]());
    if (!input_)
        return 1;
    std::memcpy(input_.get(), data, length);
    const DWORD tag = id3TagLength(input_.get(), length);
    // A tag covering the whole buffer leaves nothing to open on.
    if (tag >= kInputBufferSize) {
        input_.reset();
        return 1;
    }
    if (!decoder_.open()) {
        input_.reset();
        return 1;
    }
    // On failure input_ is released, so runPass returns Sleep for every later unit.
    if (!decoder_.initFromAdts(input_.get() + tag, kInputBufferSize - tag, nullptr, nullptr)) {
        closeDecoder();
        return 1;
    }
    return 0;
}

void KQ_AV_AudioDecode::closeDecoder() {
    decoder_.close();
    input_.reset();
}
