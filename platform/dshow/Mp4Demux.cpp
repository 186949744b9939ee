/*
 * Demultiplexes an MP4 file pulled through an upstream IAsyncReader into at most one H.264 and one
 * AAC DirectShow output pin, with libavformat reading through custom I/O callbacks. Connecting the
 * input pin runs openTracks, which opens the file once to build each pin's track, media type and
 * buffer needs. When a pin is activated, it opens its own Mp4File on the same reader and runs a
 * thread that reads only its track, converts video to Annex B and delivers timed samples. The
 * filter's atomics start_, duration_ and endTarget_ link seeking to streaming: SetPositions
 * flushes, joins every thread, stores the new start and restarts the threads, and each thread
 * seeks to start_ and times its samples from it.
 */
#include "platform/dshow/Mp4Demux.h"

#include "platform/dshow/Uuids.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace platform::dshow {
namespace {

constexpr int kIoBufferSize = 32768;
// 2 << 20 is 2 MiB per video buffer. DecideBufferSize refuses an allocator that gives less.
constexpr LONG kVideoBufferSize = 2 << 20; // larger access units are dropped
constexpr LONG kAudioBufferSize = 64 << 10;
// REFERENCE_TIME counts 100 ns units, so there are 10,000,000 per second. Every rescale here uses
// 1/kUnitsPerSecond as its time base.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

// An MP4 file read through an IAsyncReader, each user with its own position.
class Mp4File {
public:
    // The reader pointer is stored as it is and used by every read, so it must stay valid for this
    // object's life.
    explicit Mp4File(IAsyncReader* reader) : reader_(reader) {}
    ~Mp4File() {
        // The destructor frees the AVIOContext and its buffer itself, through io_. This also runs
        // when context_ is null after a failed open.
        avformat_close_input(&context_);
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }
    Mp4File(const Mp4File&) = delete;
    Mp4File& operator=(const Mp4File&) = delete;

    bool open() {
        LONGLONG available = 0;
        // Length gives the total size that read() and the AVSEEK_SIZE query rely on; the available
        // count is not used.
        if (!reader_ || FAILED(reader_->Length(&size_, &available)))
            return false;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
        if (!buffer)
            return false;
        // The context is read-only (write flag 0), with this object as opaque. read() and seek()
        // share position_, so one Mp4File must not be used from two threads.
        io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, &Mp4File::read, nullptr, &Mp4File::seek);
        if (!io_) {
            av_free(buffer);
            return false;
        }
        context_ = avformat_alloc_context();
        if (!context_)
            return false;
        context_->pb = io_;
        // AVFMT_FLAG_CUSTOM_IO marks pb as the caller's own, which the destructor frees.
        context_->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Only the mov/mp4 demuxer is tried and the content is not probed, so a stream in another
        // format fails the open.
        const AVInputFormat* mp4 = av_find_input_format("mov");
        if (avformat_open_input(&context_, nullptr, mp4, nullptr) < 0) {
            context_ = nullptr; // freed by the failed open
            return false;
        }
        return true;
    }
    AVFormatContext* context() const { return context_; }

private:
    // Reads from position_ and never past the end. For example, with size_ 1000 and position_ 990,
    // a 32768-byte request reads 10 bytes. Only S_OK counts as success, so a short read that
    // returns S_FALSE gives EIO.
    static int read(void* opaque, uint8_t* buffer, int size) {
        auto* self = static_cast<Mp4File*>(opaque);
        if (self->position_ >= self->size_)
            return AVERROR_EOF;
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(size, self->size_ - self->position_));
        if (self->reader_->SyncRead(self->position_, n, buffer) != S_OK)
            return AVERROR(EIO);
        self->position_ += n;
        return n;
    }
    // Moves position_ only; nothing is read until the next read(). AVSEEK_FORCE is ignored.
    // Targets past the end are accepted, and the next read() then returns EOF.
    static int64_t seek(void* opaque, int64_t offset, int whence) {
        auto* self = static_cast<Mp4File*>(opaque);
        if (whence & AVSEEK_SIZE)
            return self->size_;
        int64_t target;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = self->position_ + offset;
            break;
        case SEEK_END:
            target = self->size_ + offset;
            break;
        default:
            return -1;
        }
        if (target < 0)
            return -1;
        self->position_ = target;
        return target;
    }

    IAsyncReader* reader_;
    LONGLONG size_ = 0;
    LONGLONG position_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
};

// Rescales to 100 ns units, rounding to nearest; for example, 90000 at a 1/90000 base gives
// 10,000,000.
REFERENCE_TIME toUnits(int64_t value, AVRational base) {
    return av_rescale_q(value, base, AVRational{1, static_cast<int>(kUnitsPerSecond)});
}

// The file's length; a fragmented file gives only its tracks' lengths (the reader counts its fragments).
REFERENCE_TIME fileDuration(const AVFormatContext& context) {
    // context.duration is in AV_TIME_BASE units. Without it, the longest positive track duration
    // is used, or 0 when no track has one.
    if (context.duration != AV_NOPTS_VALUE)
        return toUnits(context.duration, AVRational{1, AV_TIME_BASE});
    REFERENCE_TIME longest = 0;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream* st = context.streams[i];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            longest = std::max(longest, toUnits(st->duration, st->time_base));
    }
    return longest;
}

// Where a seek to the end of a track lands: just before its last sample's time (as the samples are timed;
// the file's samples are in the index from the open on), inside the picture before it, which a renderer
// shows; then the last. The last sample may be a field whose pair never comes, and so no picture of its
// own. The largest time for a track without samples.
REFERENCE_TIME lastSeekTarget(const AVStream& st) {
    // Takes the last index entry by position; it does not search for the greatest timestamp. A
    // last entry at 9.96 s (99,600,000) gives 99,599,999.
    const int entries = avformat_index_get_entries_count(&st);
    const AVIndexEntry* last =
        entries > 0 ? avformat_index_get_entry(const_cast<AVStream*>(&st), entries - 1) : nullptr;
    if (!last || last->timestamp == AV_NOPTS_VALUE)
        return std::numeric_limits<REFERENCE_TIME>::max();
    return std::max<REFERENCE_TIME>(0, toUnits(last->timestamp, st.time_base) - 1);
}

CMediaType videoType(const AVCodecParameters& par, const AVStream& st) {
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_H264);
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetVariableSize();
    type.SetTemporalCompression(TRUE);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (vih) {
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = par.width;
        vih->bmiHeader.biHeight = par.height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 24;
        vih->bmiHeader.biCompression = MakeFourCC('H', '2', '6', '4');
        vih->rcSource = vih->rcTarget = RECT{0, 0, par.width, par.height};
        // Frame time comes from the average rate, rounded to nearest. For example, 30000/1001 fps
        // gives 10,000,000 × 1001 / 30000 = 333,667. It stays 0 when the rate is unknown.
        if (st.avg_frame_rate.num > 0 && st.avg_frame_rate.den > 0)
            vih->AvgTimePerFrame = av_rescale(kUnitsPerSecond, st.avg_frame_rate.den, st.avg_frame_rate.num);
    }
    return type;
}

CMediaType audioType(const AVCodecParameters& par) {
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&MEDIASUBTYPE_RAW_AAC1);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    type.SetVariableSize();
    // Extradata is clamped to 0..1024 bytes, and cbSize records the count. A 2-byte config gives a
    // 20-byte format block (18 + 2).
    const int extra = std::clamp(par.extradata_size, 0, 1024);
    auto* format =
        type.AllocFormatBuffer(static_cast<ULONG>(sizeof(WAVEFORMATEX) + static_cast<size_t>(extra)));
    if (format) {
        WAVEFORMATEX wave{};
        wave.wFormatTag = WAVE_FORMAT_RAW_AAC1;
        wave.nChannels = static_cast<WORD>(par.ch_layout.nb_channels);
        wave.nSamplesPerSec = static_cast<DWORD>(par.sample_rate);
        wave.nBlockAlign = 1;
        wave.wBitsPerSample = 16;
        wave.cbSize = static_cast<WORD>(extra);
        std::memcpy(format, &wave, sizeof wave);
        if (extra)
            std::memcpy(format + sizeof wave, par.extradata, static_cast<size_t>(extra));
    }
    return type;
}

} // namespace

DemuxInputPin::DemuxInputPin(Mp4Demux* filter, CCritSec* lock)
    : CBasePin(L"DemuxInputPin", filter, lock, nullptr, L"Input", PINDIR_INPUT), demux_(filter) {}

// Only the major type is checked. Whether the stream is really an MP4 file is first tested by
// openTracks at CompleteConnect.
HRESULT DemuxInputPin::CheckMediaType(const CMediaType* type) {
    return *type->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

HRESULT DemuxInputPin::CheckConnect(IPin* pin) {
    const HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    // The upstream pin must expose IAsyncReader. It is held until BreakConnect and shared by every
    // Mp4File opened for this filter.
    reader_ = platform::Query<IAsyncReader>(pin, IID_IAsyncReader);
    return reader_ ? S_OK : E_NOINTERFACE;
}

HRESULT DemuxInputPin::CompleteConnect(IPin*) {
    return demux_->openTracks(reader_.Get());
}

HRESULT DemuxInputPin::BreakConnect() {
    demux_->dropTracks();
    reader_.Reset();
    return S_OK;
}

DemuxOutputPin::DemuxOutputPin(Mp4Demux* filter, CCritSec* lock, LPCWSTR name, DemuxTrack track)
    : CBaseOutputPin(L"DemuxOutputPin", filter, lock, nullptr, name), demux_(filter),
      track_(std::move(track)) {}

// Joins a thread that is still running; destroying a joinable std::thread would terminate the
// process.
DemuxOutputPin::~DemuxOutputPin() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Major type and subtype must match the track's; the format block is not compared.
HRESULT DemuxOutputPin::CheckMediaType(const CMediaType* type) {
    return *type->Type() == *track_.type.Type() && *type->Subtype() == *track_.type.Subtype() ? S_OK
                                                                                              : S_FALSE;
}

HRESULT DemuxOutputPin::GetMediaType(int position, CMediaType* type) {
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    *type = track_.type;
    return S_OK;
}

// Raises the request to the track's needs, for example two 2 MiB buffers for video. It fails if
// the allocator grants smaller buffers.
HRESULT DemuxOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    request->cBuffers = std::max(request->cBuffers, track_.buffers);
    request->cbBuffer = std::max(request->cbBuffer, track_.bufferSize);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < track_.bufferSize ? E_FAIL : S_OK;
}

// The thread starts only after the base class has succeeded, so GetDeliveryBuffer has a committed
// allocator to draw from.
HRESULT DemuxOutputPin::Active() {
    const HRESULT hr = CBaseOutputPin::Active();
    if (SUCCEEDED(hr))
        startStreaming();
    return hr;
}

HRESULT DemuxOutputPin::Inactive() {
    const HRESULT hr = CBaseOutputPin::Inactive(); // wakes the thread if it waits for a buffer
    stopStreaming();
    return hr;
}

// Joins any earlier thread first, because assigning to a joinable std::thread terminates the
// process. stop_ is cleared only after that join.
void DemuxOutputPin::startStreaming() {
    stopStreaming();
    stop_ = false;
    thread_ = std::thread([this] { stream(); });
}

void DemuxOutputPin::stopStreaming() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Runs on the pin's thread with a private view of the file, so its read position never collides
// with the other pins'. It delivers one sample per packet until end of file, stop_, or a failed
// delivery.
void DemuxOutputPin::stream() {
    Mp4File file(demux_->reader());
    if (!file.open() || track_.stream >= static_cast<int>(file.context()->nb_streams)) {
        DeliverEndOfStream();
        return;
    }
    AVFormatContext* context = file.context();
    // Other streams are discarded, so av_read_frame skips their packets; the index check below
    // covers any that still arrive.
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard =
            static_cast<int>(i) == track_.stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVStream* st = context->streams[track_.stream];
    const REFERENCE_TIME start = demux_->start();
    // A backward seek lands on the key frame at or before start; a start of 0 reads from the
    // beginning without seeking.
    if (start > 0)
        av_seek_frame(context, track_.stream,
                      av_rescale_q(start, AVRational{1, static_cast<int>(kUnitsPerSecond)}, st->time_base),
                      AVSEEK_FLAG_BACKWARD);
    // Sample times are relative to start. With start at 5 s and the key frame at 4 s, that frame
    // gets begin -10,000,000, so frames before start arrive with negative times.
    DeliverNewSegment(start, demux_->duration(), 1.0);

    AVPacket* packet = av_packet_alloc();
    std::vector<std::uint8_t> payload;
    bool first = true;
    while (!stop_ && packet) {
        if (av_read_frame(context, packet) < 0) {
            if (!stop_)
                DeliverEndOfStream();
            break;
        }
        if (packet->stream_index != track_.stream) {
            av_packet_unref(packet);
            continue;
        }
        payload.clear();
        const std::span<const std::uint8_t> data(packet->data, static_cast<size_t>(packet->size));
        if (track_.video) {
            // The first video sample begins with the parameter sets, and AppendAnnexB adds the
            // access unit after them. A failed conversion replaces the whole payload.
            if (first)
                payload = track_.avc.parameterSets;
            if (!AppendAnnexB(data, track_.avc.lengthSize, &payload))
                payload.assign(data.begin(), data.end()); // not length-prefixed: taken as it is
        } else {
            payload.assign(data.begin(), data.end());
        }
        // pts falls back to dts; with neither, the sample is timed at 0.
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        REFERENCE_TIME begin = pts != AV_NOPTS_VALUE ? toUnits(pts, st->time_base) - start : 0;
        // end is at least begin + 1, so a zero or missing duration still gives a non-empty
        // interval.
        REFERENCE_TIME end = begin + std::max<REFERENCE_TIME>(1, toUnits(packet->duration, st->time_base));
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        // All the values needed are read before the packet is released, and payload holds its own
        // copy of the data.
        av_packet_unref(packet);

        IMediaSample* sample = nullptr;
        // Blocks until a buffer is free and fails once Inactive decommits the allocator.
        if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)))
            break; // decommitted: the filter stops
        BYTE* buffer = nullptr;
        // A failed GetPointer is handled like an oversized payload: the buffer goes back and the
        // next packet is read. first stays true, so the next video sample still gets the parameter
        // sets.
        if (payload.size() > static_cast<size_t>(sample->GetSize()) || FAILED(sample->GetPointer(&buffer))) {
            sample->Release(); // too large for any buffer: dropped
            continue;
        }
        std::memcpy(buffer, payload.data(), payload.size());
        sample->SetActualDataLength(static_cast<LONG>(payload.size()));
        sample->SetTime(&begin, &end);
        sample->SetSyncPoint(key);
        // Each (re)start marks its first delivered sample as a discontinuity.
        sample->SetDiscontinuity(first);
        first = false;
        const HRESULT hr = Deliver(sample);
        sample->Release();
        if (hr != S_OK)
            break; // downstream stopped or flushes: a restart follows if it is a seek
    }
    av_packet_free(&packet);
}

// The outer unknown is ignored and the filter is built without one, so it is never aggregated.
CUnknown* Mp4Demux::CreateInstance(IUnknown*, HRESULT* hr) {
    *hr = S_OK;
    return new Mp4Demux;
}

// input_ is constructed after lock_, which it points to, because lock_ is declared first in the
// class.
Mp4Demux::Mp4Demux() : CBaseFilter(L"Mp4Demux", nullptr, &lock_, CLSID_KqMp4Demux), input_(this, &lock_) {}

// Joins every pin thread, retired pins included, before the pins and lock_ are destroyed.
Mp4Demux::~Mp4Demux() {
    for (auto& pin : outputs_)
        pin->stopStreaming();
    for (auto& pin : retired_)
        pin->stopStreaming();
}

HRESULT Mp4Demux::NonDelegatingQueryInterface(REFIID iid, void** out) {
    if (iid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

int Mp4Demux::GetPinCount() {
    CAutoLock lock(&lock_);
    return 1 + static_cast<int>(outputs_.size());
}

// Index 0 is the input pin and 1..n are the outputs in creation order; any other index gives null.
CBasePin* Mp4Demux::GetPin(int index) {
    CAutoLock lock(&lock_);
    if (index == 0)
        return &input_;
    if (index > 0 && index <= static_cast<int>(outputs_.size()))
        return outputs_[static_cast<size_t>(index - 1)].get();
    return nullptr;
}

// Opens the file once, on the connecting thread, to build the pins. This Mp4File closes on return,
// and each pin later opens its own.
HRESULT Mp4Demux::openTracks(IAsyncReader* reader) {
    Mp4File file(reader);
    if (!file.open())
        return VFW_E_TYPE_NOT_ACCEPTED;
    AVFormatContext* context = file.context();
    // Old pins are dropped only after the new file opens, so a failed open keeps the current
    // tracks.
    dropTracks();
    bool haveVideo = false, haveAudio = false;
    REFERENCE_TIME endTarget = std::numeric_limits<REFERENCE_TIME>::max();
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* st = context->streams[i];
        const AVCodecParameters* par = st->codecpar;
        // The pin number is libavformat's stream id when positive, otherwise the 1-based index;
        // for example, id 0 at index 1 gives "Audio 2".
        const int number = st->id > 0 ? st->id : static_cast<int>(i) + 1;
        DemuxTrack track;
        track.stream = static_cast<int>(i);
        std::wstring name;
        // Only the first H.264 and the first AAC streams become pins; later ones and other codecs
        // are skipped.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && par->codec_id == AV_CODEC_ID_H264 && !haveVideo) {
            haveVideo = true;
            track.video = true;
            // The end target comes from the video track only. With no video it stays at the
            // maximum, and endTarget_ becomes the duration.
            endTarget = lastSeekTarget(*st);
            track.type = videoType(*par, *st);
            if (par->extradata && par->extradata_size > 0)
                ParseAvcConfig(std::span(par->extradata, static_cast<size_t>(par->extradata_size)),
                               &track.avc);
            track.bufferSize = kVideoBufferSize;
            track.buffers = 2;
            name = L"Video " + std::to_wstring(number);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->codec_id == AV_CODEC_ID_AAC && !haveAudio) {
            haveAudio = true;
            track.type = audioType(*par);
            track.bufferSize = kAudioBufferSize;
            track.buffers = 4;
            name = L"Audio " + std::to_wstring(number);
        } else {
            continue;
        }
        outputs_.push_back(std::make_unique<DemuxOutputPin>(this, &lock_, name.c_str(), std::move(track)));
    }
    duration_ = fileDuration(*context);
    // For example, a duration of 100,000,000 and a last-picture target of 99,599,999 give
    // 99,599,999.
    endTarget_ = std::min(duration_.load(), endTarget);
    start_ = 0;
    return outputs_.empty() ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
}

// Disconnects both ends of each output pin, then keeps the pin in retired_ so pointers handed out
// by GetPin stay valid.
void Mp4Demux::dropTracks() {
    for (auto& pin : outputs_) {
        if (IPin* peer = pin->GetConnected()) {
            peer->Disconnect();
            pin->Disconnect();
        }
        retired_.push_back(std::move(pin));
    }
    outputs_.clear();
    duration_ = 0;
}

// Stop positioning is not claimed; SetPositions ignores the stop arguments.
HRESULT Mp4Demux::GetCapabilities(DWORD* capabilities) {
    if (!capabilities)
        return E_POINTER;
    *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                    AM_SEEKING_CanGetDuration;
    return S_OK;
}

HRESULT Mp4Demux::IsFormatSupported(const GUID* format) {
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT Mp4Demux::GetTimeFormat(GUID* format) {
    if (!format)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT Mp4Demux::SetTimeFormat(const GUID* format) {
    if (!format)
        return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

// The stop position is always the file duration. Without output pins the filter reports that it is
// not connected.
HRESULT Mp4Demux::GetDuration(LONGLONG* duration) {
    if (!duration)
        return E_POINTER;
    CAutoLock lock(&lock_);
    if (outputs_.empty())
        return VFW_E_NOT_CONNECTED;
    *duration = duration_;
    return S_OK;
}

HRESULT Mp4Demux::GetStopPosition(LONGLONG* stop) {
    return GetDuration(stop);
}

// Reports the last position set (start_), not playback progress.
HRESULT Mp4Demux::GetCurrentPosition(LONGLONG* current) {
    if (!current)
        return E_POINTER;
    *current = start_;
    return S_OK;
}

HRESULT Mp4Demux::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current)
        *current = start_;
    return stop ? GetDuration(stop) : S_OK;
}

HRESULT Mp4Demux::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) {
    const DWORD positioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    if (positioning == AM_SEEKING_NoPositioning)
        return S_OK;
    if (!current)
        return E_POINTER;
    CAutoLock lock(&lock_);
    // Relative positions are added to the last start. For example, start 3 s plus 2 s gives 5 s.
    REFERENCE_TIME target = positioning == AM_SEEKING_RelativePositioning ? start_ + *current : *current;
    // Clamped to [0, endTarget_], so a seek past the end lands just before the last picture; a
    // negative end target clamps to 0.
    target = std::clamp<REFERENCE_TIME>(target, 0, std::max<REFERENCE_TIME>(endTarget_.load(), 0));
    // No thread runs while stopped, so only the position is stored; the next Active starts from
    // it.
    if (IsStopped()) {
        start_ = target;
        return S_OK;
    }
    // Streaming: flush downstream (which lets a blocked thread go), stop, move, start again.
    for (auto& pin : outputs_)
        if (pin->IsConnected())
            pin->DeliverBeginFlush();
    // The join comes after BeginFlush; a thread blocked delivering downstream would otherwise keep
    // it waiting.
    for (auto& pin : outputs_)
        pin->stopStreaming();
    for (auto& pin : outputs_)
        if (pin->IsConnected())
            pin->DeliverEndFlush();
    // start_ changes only after every thread has exited, so each restarted thread reads the new
    // value.
    start_ = target;
    for (auto& pin : outputs_)
        if (pin->IsConnected())
            pin->startStreaming();
    return S_OK;
}

HRESULT Mp4Demux::SetRate(double rate) {
    return rate == 1.0 ? S_OK : E_NOTIMPL;
}

HRESULT Mp4Demux::GetRate(double* rate) {
    if (!rate)
        return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

} // namespace platform::dshow
