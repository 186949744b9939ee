// The recorder's tap: every received unit goes into the cache of the current group of pictures and, while
// recording, into its record ring; a recording begins with the cached group. Also the caches' emptying after
// a channel or source change, the record rings' open and close, and the live picture.
#include "media/LiveRecorder.h"

#include "media/AccessUnitKind.h"
#include "media/LiveUnitSink.h"
#include "media/Mp4Recorder.h"
#include "media/RecordPlan.h"

#include <algorithm>
#include <cstring>
#include <new>

LiveRecorder::LiveRecorder(HWND mainWindow)
    : mainWindow_(mainWindow), savedUnit_(new (std::nothrow) BYTE[kSavedUnitSize]),
      videoDrain_(new (std::nothrow) BYTE[LiveUnitSink::kLargestVideoUnit]),
      audioDrain_(new (std::nothrow) BYTE[LiveUnitSink::kLargestAudioUnit]),
      recordEnvironment_(DefaultRecordEnvironment()) {
    videoGop_.Allocate(kVideoGopCacheSize);
    audioGop_.Allocate(kAudioGopCacheSize);
}

LiveRecorder::~LiveRecorder() {
    StopRecord();
}

void LiveRecorder::SetLivePicture(const RecordPicture& picture) {
    std::lock_guard lock(pictureMutex_);
    livePicture_ = picture;
}

RecordPicture LiveRecorder::livePicture() {
    std::lock_guard lock(pictureMutex_);
    return livePicture_;
}

void LiveRecorder::SetStreamFieldPairs(bool fieldPairs) {
    streamFieldPairs_ = savedFieldPairs_ = gopFieldPairs_ = fieldPairs;
}

void LiveRecorder::UnitReceived(Stream stream, const BYTE* unit, DWORD length) {
    if (stream == Video)
        videoReceived(unit, length);
    else
        audioReceived(unit, length);
}

void LiveRecorder::videoReceived(const BYTE* unit, DWORD length) {
    if (videoCachesStale_.exchange(false))
        emptyVideoCaches();
    const AccessUnitKind kind = ScanMediaUnit(unit, length);
    const bool fieldPairs = streamFieldPairs_; // in force before this unit
    streamFieldPairs_ = kind.fieldPairs.value_or(streamFieldPairs_);
    if (kind.idr) {
        videoGop_.Flush();
        if (savedLength_ != 0)
            videoGop_.Write(savedUnit_.get(), savedLength_);
        gopFieldPairs_ = savedLength_ != 0 ? savedFieldPairs_ : fieldPairs;
        // The IDR picture begins with the unit before it (a unit carries the time of the one after it).
        const DWORD unitTime = ReadUnitTimestamp(unit);
        gopStart_ = savedLength_ >= 4 ? ReadUnitTimestamp(savedUnit_.get()) : unitTime;
        idrSeen_ = true;
    } else if (savedUnit_ && length <= kSavedUnitSize) {
        std::memcpy(savedUnit_.get(), unit, length);
        savedLength_ = length;
        savedFieldPairs_ = fieldPairs;
    } else {
        savedLength_ = 0; // too large to keep: no stale unit goes before the next IDR unit
    }
    videoGop_.Write(unit, length);
    tapVideo(unit, length);
}

void LiveRecorder::audioReceived(const BYTE* unit, DWORD length) {
    if (audioCachesStale_.exchange(false))
        audioGop_.Flush();
    if (idrSeen_.exchange(false))
        trimAudioGop(gopStart_);
    audioGop_.Write(unit, length);
    tapAudio(unit, length);
}

// The caches are the parser thread's: it empties them itself before its next unit of the stream.
void LiveRecorder::DropCachedVideo() {
    videoCachesStale_ = true;
}

void LiveRecorder::DropCachedAudio() {
    audioCachesStale_ = true;
}

void LiveRecorder::emptyVideoCaches() {
    videoGop_.Flush();
    savedLength_ = 0;
    idrSeen_ = false;
    gopFieldPairs_ = streamFieldPairs_; // the box's SEIs still hold after a change
    std::lock_guard lock(tapMutex_);
    if (!recording_ || !recordStarting_ || !videoRecord_ || !audioRecord_)
        return;
    // A recording whose first file has not begun yet begins after the change, as if it started now.
    videoRecord_->Flush();
    audioRecord_->Flush();
    videoRecordStart_ = true;
    audioRecordStart_ = true;
    ++tapGeneration_;
}

void LiveRecorder::drain(KQ_AV_RingBuffer& cache, KQ_AV_RingBuffer* record, BYTE* buffer, DWORD size) {
    if (!buffer)
        return;
    // Each record goes back behind the others, so that the cache still holds the group of pictures for a
    // recording started again before the next IDR unit. The parser thread is the cache's one reader and
    // writer, and a record read frees the room its copy takes.
    DWORD remaining = cache.UsedBytes();
    while (remaining > 0) {
        const DWORD before = cache.UsedBytes();
        DWORD length = 0;
        const DWORD result = cache.Read(buffer, size, &length);
        if (result != AV_RING_OK && result != AV_RING_TOO_LARGE)
            return;
        const DWORD freed = before - cache.UsedBytes();
        remaining -= std::min(freed, remaining);
        if (result == AV_RING_TOO_LARGE)
            continue; // a record no unit of the box reaches; it is dropped
        cache.Write(buffer, length);
        record->Write(buffer, length);
    }
}

// Drops the cached audio units that begin more than the lead before the IDR picture's time; those that
// arrived after the picture began but before its unit was complete stay with it.
void LiveRecorder::trimAudioGop(DWORD pictureTime) {
    if (!audioDrain_) {
        audioGop_.Flush();
        return;
    }
    DWORD timestamp = 0;
    while (audioGop_.PeekTimestamp(&timestamp) &&
           static_cast<LONG>(timestamp - pictureTime) < -static_cast<LONG>(kAudioGopLeadMs)) {
        DWORD length = 0;
        audioGop_.Read(audioDrain_.get(), LiveUnitSink::kLargestAudioUnit, &length);
    }
}

void LiveRecorder::tapVideo(const BYTE* unit, DWORD length) {
    if (!recording_)
        return;
    std::lock_guard lock(tapMutex_);
    if (!videoRecord_)
        return;
    if (videoRecordStart_) {
        // The cache already ends with this unit, so it goes into the recording once.
        recordFieldPairs_ = gopFieldPairs_;
        drain(videoGop_, videoRecord_.get(), videoDrain_.get(), LiveUnitSink::kLargestVideoUnit);
        videoRecordStart_ = false;
    } else {
        videoRecord_->Write(unit, length);
    }
    recordUnits_.notify_all();
}

void LiveRecorder::tapAudio(const BYTE* unit, DWORD length) {
    if (!recording_)
        return;
    std::lock_guard lock(tapMutex_);
    if (!audioRecord_)
        return;
    if (audioRecordStart_) {
        drain(audioGop_, audioRecord_.get(), audioDrain_.get(), LiveUnitSink::kLargestAudioUnit);
        audioRecordStart_ = false;
    } else {
        audioRecord_->Write(unit, length);
    }
    recordUnits_.notify_all();
}

HRESULT LiveRecorder::OpenRecordRings(const std::wstring& path) {
    if (recording_)
        return E_FAIL;
    auto video = MakeRingBuffer(kVideoRecordRingSize);
    auto audio = MakeRingBuffer(kAudioRecordRingSize);
    if (!video || !audio)
        return E_FAIL;
    {
        std::lock_guard lock(tapMutex_);
        videoRecord_ = std::move(video);
        audioRecord_ = std::move(audio);
        recordPath_ = path;
        videoRecordStart_ = true; // every recording starts from the cached group of pictures
        audioRecordStart_ = true;
        recordStarting_ = true;
        recording_ = true;
    }
    return S_OK;
}

void LiveRecorder::CloseRecordRings() {
    {
        std::lock_guard lock(tapMutex_); // a unit being copied into the rings is copied first
        recording_ = false;
        recordStarting_ = false;
        videoRecord_.reset();
        audioRecord_.reset();
    }
    recordUnits_.notify_all();
}

void LiveRecorder::EndRecordTap() {
    {
        std::lock_guard lock(tapMutex_);
        recording_ = false;
    }
    recordUnits_.notify_all();
}
