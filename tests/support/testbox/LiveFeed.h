// The fixture's records as the box sends them live. LiveRecords is the stream of one loop, read once and
// shared (immutable); LiveFeed is one connection's run through it: it loops without a seam (each loop's
// timestamps follow the last one's, and a loop starts with the IDR and its parameter sets), paces the
// records by their timestamps on the scaled clock, and after a change of stream on the box goes on with
// record types 16 higher from the start of the loop, after the pause the box's encoder takes to restart.
// Where the box marks its pictures as field pairs is chosen per stream (FieldPairMarks).
#pragma once

#include "tests/support/fakes/StreamFixture.h"

#include "platform/win32/Clock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testbox {

// The pause of the stream when the box restarts its encoder; the timestamps jump by as much.
constexpr std::uint32_t kRestartGapMs = 500;

// Where the box sends the private field-pair SEI (payload type 224, E0 01 01: the pictures are the fields of
// field pairs), each in a NAL unit of its own ahead of an IDR picture's parameter sets.
struct FieldPairMarks {
    enum Kind {
        // Where the fixture has them: before the loop's first IDR, so every connection starts marked.
        AsFixture,
        EveryIdr,
        // Before the first IDR at or after firstMs of the connection's stream, then before the first at or
        // after each periodMs more: before one IDR of several.
        Sparse,
        Never,
    };
    Kind kind = AsFixture;
    std::uint32_t periodMs = 0; // Sparse
    std::uint32_t firstMs = 0;  // Sparse

    static FieldPairMarks Every(std::uint32_t periodMs, std::uint32_t firstMs) {
        return {Sparse, periodMs, firstMs};
    }
};

// The field-pair SEI as the box sends it: one NAL unit.
const std::vector<std::uint8_t>& FieldPairSei();
// Whether a NAL unit is the field-pair SEI.
bool IsFieldPairSei(const std::vector<std::uint8_t>& nal);

struct LiveRecord {
    bool video = false;
    std::uint32_t timestamp = 0;       // ms
    std::vector<std::uint8_t> payload; // one NAL unit without start code, or one ADTS frame
    bool markPlace = false;            // the first NAL unit of an IDR picture with its parameter sets
};

class LiveRecords {
public:
    // The records of one loop: every video record, and the audio records that start before the loop ends.
    // The loop lasts from the first record to one picture interval after the last picture. A part of the
    // fixture may be taken: its records from fromMs (the first video record there on) until untilMs, in
    // ms after the fixture's first record. Unless the marks are the fixture's own, the records hold no
    // field-pair SEI: the feed puts it in as the marks say.
    explicit LiveRecords(const streamfixture::Fixture& fixture, std::uint32_t fromMs = 0,
                         std::uint32_t untilMs = UINT32_MAX, FieldPairMarks marks = {});
    static std::shared_ptr<const LiveRecords> Load(const std::string& folder, std::uint32_t fromMs = 0,
                                                   std::uint32_t untilMs = UINT32_MAX,
                                                   FieldPairMarks marks = {}); // throws
    static std::shared_ptr<const LiveRecords> Load(const std::string& folder, FieldPairMarks marks) {
        return Load(folder, 0, UINT32_MAX, marks);
    }

    const std::vector<LiveRecord>& Records() const { return records_; }
    const FieldPairMarks& Marks() const { return marks_; }
    std::uint32_t Period() const { return period_; }     // ms
    std::uint32_t Interval() const { return interval_; } // ms between pictures

private:
    std::vector<LiveRecord> records_;
    FieldPairMarks marks_;
    std::uint32_t period_ = 0;
    std::uint32_t interval_ = 0;
};

class LiveFeed {
public:
    // Starts now with the first record, record types 15 (video) and 10 (audio). A field-pair SEI the marks
    // ask for is a record of its own with the timestamp of the record it precedes.
    explicit LiveFeed(std::shared_ptr<const LiveRecords> records);

    platform::Duration Due() const; // when the next record is due, on the scaled clock
    // The next record on the wire, with the box's running count in bytes 3..6. A feed that fell behind (its
    // connection did not take the bytes) goes on from now rather than catching up in a burst.
    std::vector<std::uint8_t> Take();
    void NewGeneration();
    // Goes on with other records from their first, one picture interval and gapMs after the last record
    // sent, with the same record types (the box's encoder does not restart). Sparse marks keep their times.
    void Switch(std::shared_ptr<const LiveRecords> records, std::uint32_t gapMs = 0);

private:
    // Whether the mark place at next_, with that timestamp, gets the field-pair SEI.
    bool wantsMark(std::uint32_t timestamp);

    std::shared_ptr<const LiveRecords> records_;
    platform::Duration start_;
    std::size_t next_ = 0;
    std::uint32_t offset_ = 0;    // added to the fixture's timestamps
    std::uint32_t firstSent_ = 0; // the first timestamp sent: the pace's zero
    std::uint32_t lastSent_ = 0;
    bool sent_ = false;
    bool markDecided_ = false;     // for the mark place at next_
    std::uint32_t nextMarkMs_ = 0; // Sparse: after the first timestamp sent
    std::uint32_t count_ = 0;
    std::uint8_t generation_ = 0;
};

} // namespace testbox
