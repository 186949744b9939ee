/*
 * Turns a recorded fixture into an endless live stream paced like a real box. The LiveRecords
 * constructor cuts the fixture to a window that starts at a picture and measures the picture
 * interval and the loop period. Unless the marks are the fixture's own, it strips the fixture's
 * field-pair SEIs, and it flags the first NAL unit of each IDR run as a mark place. A LiveFeed
 * walks those shared records with a growing timestamp offset and paces them from its first Take.
 * Before a mark place, when wantsMark agrees, it puts out a separate SEI record. NewGeneration and
 * Switch restart the walk so that timestamps carry on after the last one sent.
 */
#include "tests/support/testbox/LiveFeed.h"

#include <algorithm>
#include <stdexcept>

namespace testbox {

namespace {

// A feed that fell further behind than this starts its pace again from now.
constexpr std::chrono::milliseconds kMaxLag{500};

// Unsigned subtraction, so a 32-bit timestamp that wrapped still gives the forward distance:
// rel(5, 0xFFFFFFFB) is 10.
std::uint32_t rel(std::uint32_t later, std::uint32_t earlier) {
    return later - earlier;
}

// The low five bits of an H.264 NAL header are its type; an empty payload gives -1, which no check
// here matches.
int nalType(const std::vector<std::uint8_t>& nal) {
    return nal.empty() ? -1 : nal[0] & 0x1F;
}

bool startsIdrPicture(int type) {
    return type == 7 || type == 8 || type == 5; // parameter sets, IDR slice
}

} // namespace

const std::vector<std::uint8_t>& FieldPairSei() {
    static const std::vector<std::uint8_t> sei{0x06, 0xE0, 0x01, 0x01, 0x80};
    return sei;
}

bool IsFieldPairSei(const std::vector<std::uint8_t>& nal) {
    return nal.size() >= 2 && nalType(nal) == 6 && nal[1] == 0xE0;
}

LiveRecords::LiveRecords(const streamfixture::Fixture& fixture, std::uint32_t fromMs, std::uint32_t untilMs,
                         FieldPairMarks marks)
    : marks_(marks) {
    // Keeps records whose offset from the fixture's first record is in [fromMs, untilMs). Audio
    // before the first kept picture is dropped: with fromMs 1000, audio at 1000 and video at 1020,
    // the window starts at the 1020 picture.
    std::vector<streamfixture::Record> all;
    if (!fixture.records().empty()) {
        const std::uint32_t start = fixture.records().front().timestamp;
        for (const streamfixture::Record& r : fixture.records()) {
            const std::uint32_t at = rel(r.timestamp, start);
            if (at >= untilMs)
                break;
            if (at >= fromMs && (r.video || !all.empty()))
                all.push_back(r);
        }
    }
    // After that filter a non-empty window always starts with video, so this throws only when the
    // window held no picture.
    if (all.empty() || !all.front().video)
        throw std::runtime_error("test box: the live stream must begin with a picture");
    const std::uint32_t first = all.front().timestamp;
    // Several NAL units share a picture's timestamp, so only distinct timestamps count. Pictures
    // at 0, 40, …, 960 give interval 40 and period 1000, so the next loop starts 40 ms after the
    // last picture.
    std::uint32_t lastPicture = first, previousPicture = first;
    for (const streamfixture::Record& r : all)
        if (r.video && r.timestamp != lastPicture) {
            previousPicture = lastPicture;
            lastPicture = r.timestamp;
        }
    interval_ = std::max<std::uint32_t>(1, rel(lastPicture, previousPicture));
    period_ = rel(lastPicture, first) + interval_;
    const bool ownMarks = marks_.kind != FieldPairMarks::AsFixture;
    int previousType = -1; // of the last video record kept
    for (const streamfixture::Record& r : all) {
        // Audio at or past the period would overlap the next loop's first records; video is always
        // below the period.
        if (!r.video && rel(r.timestamp, first) >= period_)
            continue;
        if (r.video && ownMarks && IsFieldPairSei(r.payload))
            continue;
        LiveRecord record{r.video, r.timestamp, r.payload};
        if (r.video) {
            const int type = nalType(r.payload);
            // previousType follows video records only. For the types 7, 8, 5, 5, only the 7 is a
            // mark place, and audio between them does not break the run.
            record.markPlace = startsIdrPicture(type) && !startsIdrPicture(previousType);
            previousType = type;
        }
        records_.push_back(std::move(record));
    }
}

std::shared_ptr<const LiveRecords> LiveRecords::Load(const std::string& folder, std::uint32_t fromMs,
                                                     std::uint32_t untilMs, FieldPairMarks marks) {
    return std::make_shared<const LiveRecords>(streamfixture::Fixture(folder), fromMs, untilMs, marks);
}

LiveFeed::LiveFeed(std::shared_ptr<const LiveRecords> records)
    : records_(std::move(records)), start_(platform::Now()), nextMarkMs_(records_->Marks().firstMs) {}

// Sparse marks count ms from the first timestamp sent (0 before any send). With firstMs 0,
// periodMs 2000 and IDRs every 1000, the IDRs at 0 and 2000 are marked and the one at 1000 is not.
// A late IDR at 5000, when the next mark was due at 4000, moves the next mark to 6000.
bool LiveFeed::wantsMark(std::uint32_t timestamp) {
    const FieldPairMarks& marks = records_->Marks();
    switch (marks.kind) {
    case FieldPairMarks::EveryIdr:
        return true;
    case FieldPairMarks::Sparse: {
        const std::uint32_t at = sent_ ? rel(timestamp, firstSent_) : 0;
        if (at < nextMarkMs_)
            return false;
        do
            nextMarkMs_ += std::max<std::uint32_t>(1, marks.periodMs);
        while (nextMarkMs_ <= at);
        return true;
    }
    default:
        return false;
    }
}

platform::Duration LiveFeed::Due() const {
    const std::uint32_t timestamp = records_->Records()[next_].timestamp + offset_;
    // Before anything is sent the record is due at once; after that, its distance from firstSent_
    // is added to start_.
    return sent_ ? start_ + std::chrono::milliseconds(rel(timestamp, firstSent_)) : start_;
}

std::vector<std::uint8_t> LiveFeed::Take() {
    const LiveRecord& r = records_->Records()[next_];
    const std::uint32_t timestamp = r.timestamp + offset_;
    const platform::Duration now = platform::Now();
    // Decided before sent_ is set, so the first record's mark is judged at 0 ms.
    const bool mark = r.markPlace && !markDecided_ && wantsMark(timestamp);
    if (!sent_) {
        firstSent_ = timestamp;
        start_ = now;
        sent_ = true;
    } else if (now - Due() > kMaxLag) {
        start_ += now - Due();
    }
    lastSent_ = timestamp;
    std::vector<std::uint8_t> out;
    // Generation 1 gives 31 for video and 26 for audio.
    const std::uint8_t type = static_cast<std::uint8_t>((r.video ? 15 : 10) + 16 * generation_);
    // next_ stays put, so the real record follows on the next Take; markDecided_ keeps that Take
    // from asking wantsMark again.
    if (mark) {
        markDecided_ = true; // the record itself comes next
        streamfixture::appendMediaRecord(out, type, timestamp, FieldPairSei(), count_++);
        return out;
    }
    markDecided_ = false;
    streamfixture::appendMediaRecord(out, type, timestamp, r.payload, count_++);
    // Each loop adds Period to the offset. With period 1000, the second pass's record at 0 goes
    // out as 1000.
    if (++next_ == records_->Records().size()) {
        next_ = 0;
        offset_ += records_->Period();
    }
    return out;
}

void LiveFeed::NewGeneration() {
    ++generation_;
    if (!sent_)
        return;
    next_ = 0;
    markDecided_ = false;
    // Last sent 5000, gap 500, interval 40 and first record 0 give a restart at 5540.
    offset_ = lastSent_ + kRestartGapMs + records_->Interval() - records_->Records().front().timestamp;
}

void LiveFeed::Switch(std::shared_ptr<const LiveRecords> records, std::uint32_t gapMs) {
    // The interval comes from the old records, since the gap follows the last picture sent. Last
    // sent 5000, interval 40, gap 200 and a new first timestamp of 100000 make the offset wrap,
    // but offset plus 100000 wraps back to 5240.
    const std::uint32_t interval = records_->Interval();
    records_ = std::move(records);
    next_ = 0;
    markDecided_ = false;
    if (sent_)
        offset_ = lastSent_ + interval + gapMs - records_->Records().front().timestamp;
    else
        offset_ = 0;
}

} // namespace testbox
