// The recorder's files: the start and stop of a recording, the open of each file from its first video
// units, the rollover to the next file and the free-space query.
#include "media/LiveRecorder.h"

#include "media/AccessUnitKind.h"
#include "media/LiveUnitSink.h"
#include "media/Mp4Recorder.h"
#include "media/RecordPlan.h"

#include "platform/win32/Clock.h"
#include "platform/win32/Paths.h"
#include "platform/win32/Sync.h"

#include <new>

RecordEnvironment DefaultRecordEnvironment() {
    RecordEnvironment environment;
    environment.tickCount = [] { return GetTickCount(); };
    environment.freeSpace = [](const std::wstring& folder, ULONGLONG* bytes) {
        ULARGE_INTEGER available{};
        if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
            return false;
        *bytes = available.QuadPart;
        return true;
    };
    return environment;
}

void LiveRecorder::SetRecordEnvironment(RecordEnvironment environment) {
    recordEnvironment_ = std::move(environment);
}

HRESULT LiveRecorder::StartRecord(const std::wstring& path) {
    const HRESULT hr = BeginRecord(path);
    return FAILED(hr) ? hr : OpenFirstRecordFile();
}

HRESULT LiveRecorder::BeginRecord(const std::wstring& path) {
    if (recording_)
        return E_FAIL;
    staging_ = MakeRingBuffer(kStagingRingSize);
    audioStaging_ = MakeRingBuffer(kAudioStagingSize);
    recordUnit_.reset(new (std::nothrow) BYTE[LiveUnitSink::kLargestVideoUnit]);
    recorder_.reset(new (std::nothrow) KQ_AV_Mp4Recorder);
    rolloverIndex_ = 1;
    lowSpaceReported_ = false;
    writing_ = true;
    audioStaged_ = pictureStaged_ = false;
    audioRate_ = 32000;
    recordCycles_ = 0;
    carried_.clear();
    fieldPairsKnown_ = false;
    if (!staging_ || !audioStaging_ || !recordUnit_ || !recorder_ || FAILED(OpenRecordRings(path))) {
        releaseRecording();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT LiveRecorder::OpenFirstRecordFile() {
    if (FAILED(OpenRecordFile(recordPath_))) {
        releaseRecording();
        return E_FAIL;
    }
    recordEnd_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (recordEnd_)
        recordThread_ = CreateThread(nullptr, 0, &LiveRecorder::RecordThreadProc, this, 0, nullptr);
    if (!recordThread_) {
        closeRecordFile();
        releaseRecording();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT LiveRecorder::StopRecord() {
    EndRecordTap();
    if (recordThread_) {
        WaitForSingleObject(recordEnd_, INFINITE);
        CloseHandle(recordThread_); // joins the thread, which has signalled its end
        recordThread_ = nullptr;
    }
    closeRecordFile();
    releaseRecording();
    return S_OK;
}

void LiveRecorder::releaseRecording() {
    CloseRecordRings();
    if (recordEnd_) {
        CloseHandle(recordEnd_);
        recordEnd_ = nullptr;
    }
    recorder_.reset();
    staging_.reset();
    audioStaging_.reset();
    recordUnit_.reset();
    carried_.clear();
}

// The last picture gets its own duration. A close that fails (most likely a full disk) loses the end of
// the file, which the window is told of as of a failed write (once: not again after one).
void LiveRecorder::closeRecordFile() {
    if (fileOpen_ && recorder_ && !recorder_->Close(pictureDuration_) && writing_) {
        writing_ = false;
        reportDiskFull();
    }
    fileOpen_ = false;
}

// The units the record thread carried over from the last file come first, then the video record ring's.
// A recording's first file begins again from the record rings when a channel or source change emptied
// them meanwhile (the tap's generation changed): nothing from before the change goes into it. The
// field-pair SEIs of every unit read are followed, taken or not, so that the file's first unit carries
// the state in force before it.
bool LiveRecorder::collectFirstUnits(std::vector<BYTE>& payloads, DWORD* firstUnit, bool* firstPicture) {
    RecordStartCollector collector;
    const std::vector<std::vector<BYTE>> carried = std::move(carried_);
    carried_.clear();
    size_t nextCarried = 0;
    if (!carried.empty())
        fieldPairs_ = carriedFieldPairs_; // the carried units are read again
    std::vector<std::vector<BYTE>> taken;
    const DWORD start = recordEnvironment_.tickCount();
    const platform::Duration deadline = platform::DeadlineAfter(kFirstUnitsWaitMs);
    unsigned generation = tapGeneration_;
    for (;;) {
        if (collector.Done()) {
            std::lock_guard lock(tapMutex_);
            if (tapGeneration_ == generation) {
                recordStarting_ = false; // from now on a change goes on in this file
                return true;
            }
        }
        if (tapGeneration_ != generation) {
            generation = tapGeneration_;
            collector = RecordStartCollector();
            payloads.clear();
            staging_->Flush();
            pictureStaged_ = false;
            fieldPairsKnown_ = false; // the tap begins the rings again
        }
        if (!recording_ || recordEnvironment_.tickCount() - start > kFirstUnitsWaitMs ||
            platform::Now() >= deadline)
            return false;
        const BYTE* unit = recordUnit_.get();
        DWORD length = 0;
        if (nextCarried < carried.size()) {
            unit = carried[nextCarried].data();
            length = static_cast<DWORD>(carried[nextCarried++].size());
        } else if (videoRecord_->Read(recordUnit_.get(), LiveUnitSink::kLargestVideoUnit, &length) !=
                   AV_RING_OK) {
            waitForRecordUnits([this] { return videoRecord_->UsedBytes() != 0; }, deadline);
            continue;
        } else if (!fieldPairsKnown_) {
            fieldPairs_ = recordFieldPairs_; // stored by the tap before the ring's first unit
            fieldPairsKnown_ = true;
        }
        const bool fieldPairs = fieldPairs_;
        fieldPairs_ = ScanMediaUnit(unit, length).fieldPairs.value_or(fieldPairs_);
        taken.clear();
        collector.Offer(unit, length, fieldPairs, taken);
        for (std::vector<BYTE>& unit : taken) {
            if (unit.size() <= 4)
                continue;
            if (payloads.empty()) {
                unit = WithFieldPairState(unit.data(), static_cast<DWORD>(unit.size()),
                                          collector.FirstFieldPairs());
                *firstUnit = ReadUnitTimestamp(unit.data());
                *firstPicture = ScanMediaUnit(unit.data(), unit.size()).picture;
            }
            stageUnit(unit.data(), static_cast<DWORD>(unit.size()));
            payloads.insert(payloads.end(), unit.begin() + 4, unit.end());
        }
    }
}

// The picture a file is recorded with: the live picture's, unless the parameter sets that begin the file
// still give the last file's picture and not the new one (a restart for a new size was told while units of
// the old size were still to be written).
RecordPicture LiveRecorder::pictureForFile() {
    const RecordPicture told = livePicture();
    if (carried_.empty()) // the first file, or a file after a failed open
        return told;
    const std::vector<BYTE>& unit = carried_.front();
    const std::vector<BYTE> sps = UnitSequenceParameterSet(unit.data(), static_cast<DWORD>(unit.size()));
    const bool givesTold = SpsGivesPicture(sps, told.width, told.height, told.largePicture);
    const bool givesLast =
        SpsGivesPicture(sps, filePicture_.width, filePicture_.height, filePicture_.largePicture);
    return !givesTold && givesLast ? filePicture_ : told;
}

HRESULT LiveRecorder::OpenRecordFile(const std::wstring& name) {
    filePicture_ = pictureForFile();
    if (!recorder_->Open(name, filePicture_.width, filePicture_.height)) {
        carried_.clear(); // the units after them are not kept for a later try
        return E_FAIL;
    }
    fileOpen_ = true;
    staging_->Flush(); // a failed open before this one may have left units
    pictureStaged_ = false;
    std::vector<BYTE> payloads;
    DWORD firstUnit = 0;
    bool firstPicture = false;
    if (!collectFirstUnits(payloads, &firstUnit, &firstPicture) ||
        recorder_->AddVideoTrack(payloads.data(), payloads.size()) == 0) {
        closeRecordFile();
        staging_->Flush();
        pictureStaged_ = false;
        return E_FAIL;
    }
    const RecordFrameRate rate = LookUpRecordFrameRate(filePicture_.rows50Hz, filePicture_.largePicture);
    frameRate_ = rate.rate;
    frameDuration_ = rate.duration;
    // The file's first picture begins with the unit before it, normally the parameter sets; a file that
    // begins with a picture has it begin a frame before its timestamp.
    resetFileTimeline(firstPicture ? firstUnit - frameDuration_ / 90 : firstUnit);
    fileStart_ = recordEnvironment_.tickCount();
    return S_OK;
}

HRESULT LiveRecorder::RolloverFile() {
    closeRecordFile();
    recorder_.reset(new (std::nothrow) KQ_AV_Mp4Recorder);
    if (!recorder_)
        return E_FAIL;
    const std::wstring name = RolloverFileName(recordPath_, rolloverIndex_++);
    return OpenRecordFile(name);
}

HRESULT LiveRecorder::GetFreeDiskSpace(ULONGLONG* bytes) {
    *bytes = 0;
    return recordEnvironment_.freeSpace(RecordFolder(recordPath_), bytes) ? S_OK : E_FAIL;
}
