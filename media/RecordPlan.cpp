/*
 * Pure helpers for recording: frame rates, rollover periods and file names, unit timestamps, audio
 * durations and SPS checks, plus a collector that picks the first video units of a file. Nothing
 * here keeps state between calls except RecordStartCollector. That collector holds back one
 * non-IDR unit until an IDR unit follows it, emits the pair, and after that passes every unit
 * through until it has taken kUnits.
 */
#include "media/RecordPlan.h"

#include "media/AccessUnitKind.h"
#include "media/Adts.h"
#include "media/EsH264.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr DWORD kFullSizePeriodMs = 5400000;
constexpr DWORD kPeriodMs = 7200000;
constexpr int kFullSizeClass = 4;
constexpr ULONGLONG kAacFrameSamples = 1024;

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

} // namespace

// Example: 50 Hz rows with a large picture gives 50 frames of 1800 ticks each, that is one second
// of 90 kHz ticks.
RecordFrameRate LookUpRecordFrameRate(bool rows50Hz, bool largePicture) {
    if (rows50Hz)
        return largePicture ? RecordFrameRate{50, 1800} : RecordFrameRate{25, 3600};
    return largePicture ? RecordFrameRate{60, 1500} : RecordFrameRate{30, 3000};
}

DWORD RolloverPeriodMs(int sizeClass) {
    return sizeClass == kFullSizeClass ? kFullSizePeriodMs : kPeriodMs;
}

// Example: "C:\rec.v\show.ts" with index 3 gives "C:\rec.v\show_03.mp4". "C:\rec.v\show" gives the
// same, because the dot lies before nameStart.
std::wstring RolloverFileName(const std::wstring& recordPath, int index) {
    size_t nameStart = recordPath.size();
    while (nameStart > 0 && !isSeparator(recordPath[nameStart - 1]))
        --nameStart;
    const size_t dot = recordPath.rfind(L'.');
    const size_t stem = dot != std::wstring::npos && dot >= nameStart ? dot : recordPath.size();
    wchar_t suffix[16];
    std::swprintf(suffix, std::size(suffix), L"_%.2d.mp4", index);
    return recordPath.substr(0, stem) + suffix;
}

// Example: "C:\rec\a.mp4" gives "C:\rec". "\a.mp4" keeps its single leading separator, and "a.mp4"
// gives ".".
std::wstring RecordFolder(const std::wstring& recordPath) {
    size_t end = recordPath.size();
    while (end > 0 && !isSeparator(recordPath[end - 1]))
        --end;
    if (end == 0)
        return L".";
    return end == 1 ? recordPath.substr(0, 1) : recordPath.substr(0, end - 1);
}

DWORD ReadUnitTimestamp(const BYTE* unit) {
    return static_cast<DWORD>(unit[0]) | static_cast<DWORD>(unit[1]) << 8 |
           static_cast<DWORD>(unit[2]) << 16 | static_cast<DWORD>(unit[3]) << 24;
}

// Example: 10 units at 48000 Hz give 10·1024·90000/48000 = 19200 ticks. A rate of 0 gives 0
// instead of dividing.
ULONGLONG AudioUnitsTicks(ULONGLONG units, DWORD samplingRate) {
    return samplingRate == 0 ? 0 : units * kAacFrameSamples * 90000 / samplingRate;
}

DWORD AdtsUnitRate(const BYTE* frame, DWORD length) {
    uint8_t header[kAdtsMaxHeaderSize];
    if (!AdtsFindHeader(frame, length, header))
        return 0;
    return AacSamplingRate(AdtsParseFields(header).samplingIndex);
}

// The first 4 bytes are the timestamp, so NAL units are searched only after them.
std::vector<BYTE> UnitSequenceParameterSet(const BYTE* unit, DWORD length) {
    if (length <= 4)
        return {};
    EsNalReader reader;
    reader.Reset(unit + 4, length - 4);
    while (reader.Next()) {
        if (reader.Type() == EsNalSps)
            return {reader.Unit().begin() + reader.StartCodeLength(), reader.Unit().end()};
    }
    return {};
}

bool SpsGivesPicture(const std::vector<BYTE>& sps, DWORD width, DWORD height, bool largePicture) {
    // The parser reads NAL units with a start code, so one is put back in front.
    std::vector<BYTE> nal = {0, 0, 0, 1};
    nal.insert(nal.end(), sps.begin(), sps.end());
    EsParserState state;
    if (sps.empty() || EsReadSequenceInfo(nal.data(), nal.size(), state) < 0)
        return false;
    const DWORD spsHeight = state.sps.pic_height;
    // Example: 1920×1080 large with SPS height 540 matches, because 2·540 = 1080.
    return state.sps.pic_width == width && (spsHeight == height || (largePicture && 2 * spsHeight == height));
}

std::vector<BYTE> WithFieldPairState(const BYTE* unit, DWORD length, bool fieldPairs) {
    std::vector<BYTE> out(unit, unit + length);
    // Any field-pair SEI of the unit's own, with either value, leaves it unchanged.
    if (!fieldPairs || length < 4 || ScanMediaUnit(unit, length).fieldPairs)
        return out;
    // Inserted after the 4-byte timestamp, in front of the first NAL unit.
    out.insert(out.begin() + 4, std::begin(kFieldPairSei), std::end(kFieldPairSei));
    return out;
}

void RecordStartCollector::Offer(const BYTE* unit, DWORD length, bool fieldPairs,
                                 std::vector<std::vector<BYTE>>& out) {
    if (Done())
        return;
    if (idrTaken_) {
        out.emplace_back(unit, unit + length);
        ++taken_;
        return;
    }
    // A later non-IDR unit replaces the held one, so only the unit directly before the IDR unit is
    // kept.
    if (!ScanMediaUnit(unit, length).idr) {
        held_.assign(unit, unit + length);
        heldFieldPairs_ = fieldPairs;
        holding_ = true;
        return;
    }
    if (!holding_)
        return; // an IDR unit without the unit before it: wait for the next pair
    // held_ is moved out; holding_ is cleared below, so the moved-from buffer is never used again.
    out.push_back(std::move(held_));
    out.emplace_back(unit, unit + length);
    firstFieldPairs_ = heldFieldPairs_;
    holding_ = false;
    idrTaken_ = true;
    // Counts both units of the pair, so 8 further units reach kUnits.
    taken_ += 2;
}
