// LiveRecorder: the recording of live view to MP4 files. It keeps the caches of the current group of
// pictures from which a recording starts, the record tap (while recording, every received unit is also
// copied into a record ring), and the record thread, which writes the record rings' units into the MP4
// files of a recording (KQ_AV_Mp4Recorder) in step by their timestamps and rolls over to the next file.
//
// Ownership and threads:
// - The live context owns one per live view. It feeds it every unit it received (UnitReceived, on the stream
//   receiver's parser thread, the one writer of the caches and the record rings, inside the context's call
//   guard) and the live picture (SetLivePicture, on the thread that sets the context's picture size; the
//   record thread reads it under the picture lock).
// - DropCachedVideo and DropCachedAudio come from the control dispatcher thread; the parser thread empties
//   the caches itself before its next unit of the kind.
// - The player facade starts and stops recordings, one call at a time: BeginRecord and StopRecord on the
//   thread that holds the facade's lock, OpenFirstRecordFile on the record start's thread of its own, and
//   EndRecordTap from the stopping thread while that open may still wait. StartRecord does both steps on
//   the caller's thread.
// - The thread that opens the first file, then the record thread (which opens the rollover files), own the
//   MP4 recorder, the staging rings and the timeline; StopRecord touches them after both have ended.
// - The record thread tells the main window once per recording when the disk runs low or a write fails
//   (WM_AV_DISK_FULL); the window then stops the recording, the thread never stops itself.
#pragma once

#include "media/AvRingBuffer.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Types.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class KQ_AV_Mp4Recorder;

// What a recording asks of the machine: the tick count (milliseconds, wrapping) that times the first units
// of a file and the rollover, and the bytes of the record folder's file system available to the user
// (false when that cannot be told). A test replaces them to run a rollover or a full disk at once.
struct RecordEnvironment {
    std::function<DWORD()> tickCount;
    std::function<bool(const std::wstring& folder, ULONGLONG* bytes)> freeSpace;
};
RecordEnvironment DefaultRecordEnvironment();

// The live picture a file is recorded with; a change while recording starts a new file.
struct RecordPicture {
    DWORD width = 0;
    DWORD height = 0;
    bool rows50Hz = false;
    bool largePicture = false;
    int sizeClass = 0;
    bool operator==(const RecordPicture&) const = default;
};

class LiveRecorder {
public:
    enum Stream { Video, Audio };

    static constexpr DWORD kVideoGopCacheSize = 0x500000;
    static constexpr DWORD kAudioGopCacheSize = 0x200000;
    static constexpr DWORD kVideoRecordRingSize = 0xA00000;
    static constexpr DWORD kAudioRecordRingSize = 0x500000;
    static constexpr DWORD kStagingRingSize = 0x500000;
    static constexpr DWORD kAudioStagingSize = 0x40000;
    // The audio cache keeps the units that begin up to this long before the cached IDR picture, so that a
    // recording can begin its sound with the unit nearest that picture.
    static constexpr DWORD kAudioGopLeadMs = 100;
    // The first units of a file that do not come within this time make its open fail.
    static constexpr DWORD kFirstUnitsWaitMs = 10000;
    // Below this many free bytes the main window is told once that the disk is full.
    static constexpr ULONGLONG kLowSpaceBytes = 0x3200000;
    static constexpr int kCycleAudioUnits = 32;
    // The largest unit kept to go before the next IDR unit in the video cache.
    static constexpr DWORD kSavedUnitSize = 51200;

    // mainWindow receives WM_AV_DISK_FULL.
    explicit LiveRecorder(HWND mainWindow);
    ~LiveRecorder(); // StopRecord
    LiveRecorder(const LiveRecorder&) = delete;
    LiveRecorder& operator=(const LiveRecorder&) = delete;

    // This unit was received (one MediaUnit, media/LiveUnitSink.h; the caller keeps its buffer). It goes
    // into the group-of-pictures cache of its stream and, while recording, into its record ring.
    void UnitReceived(Stream stream, const BYTE* unit, DWORD length);
    // After a channel or source change: nothing received before it goes into a recording. The cache of the
    // stream is emptied (by the parser thread, before its next unit of the stream), and a recording still
    // waiting for its first units begins after the change.
    void DropCachedVideo();
    void DropCachedAudio();
    // The live picture's size and standard; 0x0 until told.
    void SetLivePicture(const RecordPicture& picture);
    // Whether the box's field-pair SEIs had the stream's pictures shown as field pairs before the first
    // unit this recorder receives (as the last live view of the stream left it): told before any unit.
    void SetStreamFieldPairs(bool fieldPairs);

    // Recording to MP4 files. StartRecord opens the record tap (every received unit is then also copied
    // into the record rings, the first ones being the cached group of pictures: the unit before the last
    // IDR unit, the IDR unit and everything since, with the audio since shortly before it), opens the file
    // at path from the first ten video units (waiting at most kFirstUnitsWaitMs for them; like every file
    // of the recording it begins with the field-pair state in force, WithFieldPairState) and starts the
    // record thread, which writes audio and video in step by their timestamps, rolls over to path_01.mp4,
    // path_02.mp4, ... (after the period, at a new picture size, and when the box's sequence parameter set
    // changes: the file goes on up to the next parameter sets with an IDR picture, which begin the next)
    // and posts WM_AV_DISK_FULL to the main window once per recording when the disk runs low or a write
    // fails. E_FAIL leaves nothing open and the recording off. StopRecord writes what has come before it,
    // both tracks ending together, and closes the file. One call at a time.
    HRESULT StartRecord(const std::wstring& path);
    HRESULT StopRecord();
    // StartRecord in two steps, so that the wait for the first units can run off the user-interface
    // thread: BeginRecord opens the tap (fresh record rings, the recorder; E_FAIL leaves nothing), and
    // OpenFirstRecordFile waits for the first units, opens the file and starts the record thread (E_FAIL
    // leaves nothing open and the recording off). EndRecordTap, from another thread, makes a wait for
    // first units give up at once (StopRecord's first step); StopRecord comes after the open returned.
    HRESULT BeginRecord(const std::wstring& path);
    HRESULT OpenFirstRecordFile();
    void EndRecordTap();
    // The tap alone, StartRecord's first step (fresh, empty record rings) and StopRecord's last; the
    // tap's tests drive it without a file.
    HRESULT OpenRecordRings(const std::wstring& path);
    void CloseRecordRings();
    bool Recording() const { return recording_; }
    const std::wstring& RecordPath() const { return recordPath_; }
    // Test and record-thread access to the record rings; null while not recording.
    KQ_AV_RingBuffer* VideoRecordRing() const { return videoRecord_.get(); }
    KQ_AV_RingBuffer* AudioRecordRing() const { return audioRecord_.get(); }
    // Set before a recording starts.
    void SetRecordEnvironment(RecordEnvironment environment);
    // The cycles the record thread has finished in this recording (a test waits on it).
    DWORD RecordCycles() const { return recordCycles_; }
    // The frame rate and 90 kHz frame duration chosen at the last file open.
    double RecordFrameRateValue() const { return frameRate_; }
    DWORD RecordFrameDuration() const { return frameDuration_; }

private:
    // The tap (RecordTap.cpp): the caches and the record rings.
    void videoReceived(const BYTE* unit, DWORD length);
    void audioReceived(const BYTE* unit, DWORD length);
    void emptyVideoCaches();
    void tapVideo(const BYTE* unit, DWORD length);
    void tapAudio(const BYTE* unit, DWORD length);
    void trimAudioGop(DWORD pictureTime);
    // Copies every record of a cache into a record ring, oldest first; the cache keeps them.
    static void drain(KQ_AV_RingBuffer& cache, KQ_AV_RingBuffer* record, BYTE* buffer, DWORD size);
    RecordPicture livePicture();
    RecordPicture pictureForFile();

    // The files (LiveRecord.cpp: start, open, rollover, stop; RecordThread.cpp: the loop; RecordTimeline.cpp:
    // where each unit goes in the file).
    HRESULT OpenRecordFile(const std::wstring& name);
    // The time of the first unit taken and whether it holds a picture go to firstUnit and firstPicture.
    bool collectFirstUnits(std::vector<BYTE>& payloads, DWORD* firstUnit, bool* firstPicture);
    HRESULT RolloverFile();
    void closeRecordFile();
    HRESULT GetFreeDiskSpace(ULONGLONG* bytes);
    static DWORD RecordThreadProc(LPVOID self);
    void RecordLoop();
    // Waits until ready() holds (true) or the recording stops, or the scaled clock reaches deadline (false).
    bool waitForRecordUnits(const std::function<bool()>& ready,
                            platform::Duration deadline = platform::Duration::max());
    void takeAudio(bool wait);
    void stageVideo(bool wait);
    void stageOrHold(const BYTE* unit, DWORD length);
    bool startsNewFile(const BYTE* parameterSets, DWORD length);
    void stageUnit(const BYTE* unit, DWORD length);
    void writeCycle();
    void alignAudio();
    void writeAudioUnit(const BYTE* unit, DWORD length);
    void writeVideoUnit(const BYTE* unit, DWORD length);
    void followAudio(DWORD timestamp);
    bool audioBelongs(DWORD timestamp) const;
    bool audioMiddleBefore(DWORD timestamp, DWORD time) const;
    LONGLONG fileTicks(DWORD timestamp) const;
    ULONGLONG audioTicks(ULONGLONG units) const;
    void endTracksTogether();
    void finishRecording();
    void checkFile();
    void reportDiskFull();
    void releaseRecording();
    void resetFileTimeline(DWORD videoStart);

    HWND mainWindow_;

    // The caches of the current group of pictures (the video one begins with the unit before its IDR unit).
    KQ_AV_RingBuffer videoGop_;
    KQ_AV_RingBuffer audioGop_;
    std::atomic<bool> idrSeen_{false};
    std::atomic<DWORD> gopStart_{0}; // the time of the cached IDR picture
    // Parser thread only: the unit before the next IDR unit, the drain buffers.
    std::unique_ptr<BYTE[]> savedUnit_;
    DWORD savedLength_ = 0;
    // Parser thread only (after SetStreamFieldPairs): whether the box's field-pair SEIs have the pictures
    // shown as field pairs: as the units received so far left it, before the saved unit, and before the
    // video cache's first unit.
    bool streamFieldPairs_ = false;
    bool savedFieldPairs_ = false;
    bool gopFieldPairs_ = false;
    std::unique_ptr<BYTE[]> videoDrain_;
    std::unique_ptr<BYTE[]> audioDrain_;
    // Set by DropCachedVideo and DropCachedAudio, taken by the parser thread before its next unit of the
    // stream.
    std::atomic<bool> videoCachesStale_{false};
    std::atomic<bool> audioCachesStale_{false};

    // The record tap: the rings and the start flags change under tapMutex_, which the parser thread holds
    // while it copies.
    std::mutex tapMutex_;
    std::atomic<bool> recording_{false};
    std::unique_ptr<KQ_AV_RingBuffer> videoRecord_;
    std::unique_ptr<KQ_AV_RingBuffer> audioRecord_;
    std::wstring recordPath_;
    bool videoRecordStart_ = true; // the next video unit recorded starts with the cached pictures (set by
    bool audioRecordStart_ = true; // the tap's open)
    bool recordStarting_ = false;  // the first file's first units are still being taken
    std::atomic<unsigned> tapGeneration_{0}; // counts the tap's new beginnings after a change
    // The field-pair state in force before the first unit the tap put into the video record ring, stored
    // before the unit is.
    std::atomic<bool> recordFieldPairs_{false};
    // A unit went into a record ring, or the recording stops (with tapMutex_).
    std::condition_variable recordUnits_;

    std::mutex pictureMutex_; // the live picture, told while the record thread reads it
    RecordPicture livePicture_;

    // The recording: the opening thread (the one that opens the first file, the record thread at rollover)
    // and the record thread own these; StopRecord touches them after both have ended.
    RecordEnvironment recordEnvironment_;
    std::unique_ptr<KQ_AV_Mp4Recorder> recorder_;
    std::unique_ptr<KQ_AV_RingBuffer> staging_;      // video units waiting to be written
    std::unique_ptr<KQ_AV_RingBuffer> audioStaging_; // audio units waiting to be written
    std::unique_ptr<BYTE[]> recordUnit_;             // one unit on its way through the record thread
    DWORD newestAudio_ = 0;                          // the timestamp of the newest audio unit staged
    bool audioStaged_ = false;                       // audio units are staged
    DWORD newestPicture_ = 0;    // the timestamp of the newest video unit staged that holds a picture
    bool pictureStaged_ = false; // such a unit is staged
    // A parameter-set unit held back until the unit behind it shows whether the pair begins the next file;
    // then (cut_) that pair, taken from the video record ring, begins it. Everything before the pair's
    // picture (cutTime_, the time of the parameter-set unit) stays in the current file.
    std::vector<std::vector<BYTE>> carried_;
    bool carriedFieldPairs_ = false; // the field-pair state in force before the carried units
    // The field-pair state in force after the last unit read from the video record ring, known once the
    // state before the ring's first unit has been taken from the tap. A file begins in it.
    bool fieldPairs_ = false;
    bool fieldPairsKnown_ = false;
    bool cut_ = false;
    DWORD cutTime_ = 0;
    bool rolloverDue_ = false; // the period has passed: the next pair begins the next file
    int rolloverIndex_ = 1;
    RecordPicture filePicture_;
    bool fileOpen_ = false;
    double frameRate_ = 0;
    DWORD frameDuration_ = 0;
    DWORD fileStart_ = 0;
    bool lowSpaceReported_ = false;
    bool writing_ = true; // false after a failed write: nothing more goes into the file
    // Where each unit goes in the file (90 kHz ticks from the file's start). A unit's timestamp is the time
    // of the record that completed it, the first of the unit after it: so a picture lasts from the unit
    // before it to its own timestamp. Box time t lies at (t - anchorTime_) x 90 + anchorTicks_; the anchor
    // comes from the first audio unit and follows the audio when its timestamps leave its samples by more
    // than half a unit.
    DWORD fileVideoStart_ = 0;      // the time of the file's first picture
    bool audioAligned_ = false;     // the audio before the file's first picture was dropped
    bool audioTrackPending_ = true; // the next audio unit makes the audio track
    bool anchored_ = false;
    DWORD anchorTime_ = 0;     // a box time,
    LONGLONG anchorTicks_ = 0; // and where it lies in the file
    ULONGLONG audioUnitsWritten_ = 0;
    DWORD audioRate_ = 32000;
    DWORD lastAudioTime_ = 0;   // the timestamp of the last audio unit written
    ULONGLONG videoEnd_ = 0;    // where the last picture written ends
    DWORD pictureDuration_ = 0; // its duration, which the recorder writes it with
    DWORD lastVideoTime_ = 0;   // the timestamp of the last video unit written (the next picture's start)
    DWORD lastPictureTime_ = 0; // of the last picture written (its end)
    bool pictureWritten_ = false;
    // At the stop: the box time at which the audio, or the video, ends (to the nearest unit).
    std::optional<DWORD> audioEndsAt_;
    std::optional<DWORD> videoEndsAt_;
    bool videoStopped_ = false;
    std::atomic<DWORD> recordCycles_{0};
    HANDLE recordEnd_ = nullptr;
    HANDLE recordThread_ = nullptr;
};
