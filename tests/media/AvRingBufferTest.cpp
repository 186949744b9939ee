/*
 * Checks KQ_AV_RingBuffer, a ring of variable-length records, through its public calls. As the
 * numbers below show, each record takes a 4-byte length word plus its data rounded up to a
 * multiple of 4. A write is accepted only while its record is strictly smaller than the free
 * space, and the first four data bytes read as a little-endian timestamp. Helpers first steer both
 * positions of an empty ring to a chosen offset, then write and read back one record, so each wrap
 * geometry is pinned down. Further tests cover refused and oversized reads, flush counting, a
 * random queue model, and threads racing reads against writes and flushes.
 */
#include "media/AvRingBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace {

// A multiple of 4; the edge-case table places records relative to its end, so changing it changes
// every offset there.
constexpr DWORD kCapacity = 64;

std::vector<BYTE> pattern(DWORD length, BYTE seed) {
    std::vector<BYTE> bytes(length);
    for (DWORD i = 0; i < length; ++i)
        bytes[i] = static_cast<BYTE>(seed + i * 7);
    return bytes;
}

// Moves both positions of an empty ring to offset by writing and reading filler records.
void moveTo(KQ_AV_RingBuffer& ring, DWORD& position, DWORD offset) {
    std::vector<BYTE> scratch(ring.Capacity());
    while (position != offset) {
        // Distance still to go, counted forward around the ring; e.g. from 56 to 60 with capacity
        // 64 it is (60 + 64 - 56) % 64 = 4.
        const DWORD delta = (offset + ring.Capacity() - position) % ring.Capacity();
        // A step of 4 would need a zero-length record, which the ring refuses, so a distance under
        // 8 is bridged by going capacity - 4 forward, i.e. 4 back: from 56 the position goes to
        // 52, the distance becomes 8, and one 8-byte record finishes. Steps stay below the
        // capacity, so the empty ring accepts them.
        const DWORD step = delta >= 8 ? std::min(delta, ring.Capacity() - 8) : ring.Capacity() - 4;
        DWORD length = 0;
        // With offsets that are multiples of 4, step is one too, so step - 4 data bytes make a
        // record of exactly step bytes.
        ASSERT_EQ(ring.Write(scratch.data(), step - 4), AV_RING_OK);
        // A capacity-sized destination takes the filler back whole, emptying the ring with both
        // positions advanced together.
        ASSERT_EQ(ring.Read(scratch.data(), ring.Capacity(), &length), AV_RING_OK);
        position = (position + step) % ring.Capacity();
    }
}

// Writes and reads records of every small length, checking each; shows that positions are still sound.
void exerciseAfter(KQ_AV_RingBuffer& ring) {
    // Records of up to 44 bytes fit an empty ring of 64, and the growing lengths carry the
    // positions across the end several times from whatever offset the case left.
    for (DWORD length = 1; length <= 40; ++length) {
        const std::vector<BYTE> data = pattern(length, static_cast<BYTE>(length));
        ASSERT_EQ(ring.Write(data.data(), length), AV_RING_OK) << length;
        std::vector<BYTE> out(length);
        DWORD got = 0;
        ASSERT_EQ(ring.Read(out.data(), length, &got), AV_RING_OK) << length;
        ASSERT_EQ(got, length);
        ASSERT_EQ(out, data) << length;
    }
    EXPECT_EQ(ring.UsedBytes(), 0u);
}

struct WriteCase {
    const char* name;
    DWORD at;     // both positions before the write
    DWORD length; // data bytes written
    // The code Write must return for this case.
    DWORD result;
    DWORD recordSize; // bytes the record takes
};

// Lets gtest print a case by its name rather than by its raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class RingEdges : public testing::TestWithParam<WriteCase> {};

TEST_P(RingEdges, WritesAndReadsBack) {
    const WriteCase& c = GetParam();
    KQ_AV_RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(kCapacity));
    DWORD position = 0;
    moveTo(ring, position, c.at);

    const std::vector<BYTE> data = pattern(c.length, 0x40);
    DWORD size = 0;
    // The third argument receives the record's size, length word and padding included.
    ASSERT_EQ(ring.Write(data.data(), c.length, &size), c.result);
    // A refused write must leave nothing behind: no bytes used, and a read reports empty even with
    // no destination.
    if (c.result != AV_RING_OK) {
        EXPECT_EQ(ring.UsedBytes(), 0u);
        DWORD length = 0;
        EXPECT_EQ(ring.Read(nullptr, 0, &length), AV_RING_EMPTY);
        exerciseAfter(ring);
        return;
    }
    EXPECT_EQ(size, c.recordSize);
    EXPECT_EQ(ring.UsedBytes(), c.recordSize);
    // Only records with at least 4 data bytes carry a timestamp.
    if (c.length >= 4) {
        DWORD timestamp = 0;
        ASSERT_TRUE(ring.PeekTimestamp(&timestamp));
        EXPECT_EQ(timestamp,
                  DWORD{data[0]} | DWORD{data[1]} << 8 | DWORD{data[2]} << 16 | DWORD{data[3]} << 24);
    }
    // Exactly L bytes come out: the guard bytes behind them stay as they were.
    std::vector<BYTE> out(c.length + 4, 0xEE);
    DWORD length = 0;
    // The destination is exactly the data length, with no room for the record's padding.
    ASSERT_EQ(ring.Read(out.data(), c.length, &length), AV_RING_OK);
    EXPECT_EQ(length, c.length);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    EXPECT_EQ(std::vector<BYTE>(out.begin() + c.length, out.end()), std::vector<BYTE>(4, 0xEE));
    EXPECT_EQ(ring.UsedBytes(), 0u);
    exerciseAfter(ring);
}

// With capacity 64: 60 data bytes make a 64-byte record, not strictly less than the 64 free, so it
// is refused, while 56 make 60. At 60 the length word fills 60..63 and 8 data bytes start at 0. At
// 48, 10 bytes end at 61 and padding fills 62..63. At 56, 13 bytes run 60..63 then 0..8. At 52, 9
// bytes take 56..63 and 0, with padding at 1..3.
INSTANTIATE_TEST_SUITE_P(AvRing, RingEdges,
                         testing::Values(WriteCase{"ZeroLength", 0, 0, AV_RING_ZERO_LENGTH, 0},
                                         WriteCase{"SizeEqualToFreeRefused", 0, 60, AV_RING_FULL, 0},
                                         WriteCase{"FourBytesSmallerAccepted", 0, 56, AV_RING_OK, 60},
                                         WriteCase{"LargerThanCapacityRefused", 0, 200, AV_RING_FULL, 0},
                                         WriteCase{"EndsExactlyAtTheEnd", 32, 28, AV_RING_OK, 32},
                                         WriteCase{"LengthWordJustBeforeTheEnd", 60, 8, AV_RING_OK, 12},
                                         WriteCase{"PaddingReachesTheEnd", 48, 10, AV_RING_OK, 16},
                                         WriteCase{"DataWraps", 56, 13, AV_RING_OK, 20},
                                         WriteCase{"PaddingAfterWrappedData", 52, 9, AV_RING_OK, 16},
                                         WriteCase{"LengthFiveTakesTwelve", 8, 5, AV_RING_OK, 12}),
                         [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(AvRing, RecordLargerThanDestinationIsSkippedWithItsOwnResult) {
    KQ_AV_RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(kCapacity));
    const std::vector<BYTE> big = pattern(10, 1), small = pattern(3, 2);
    ASSERT_EQ(ring.Write(big.data(), 10), AV_RING_OK);
    ASSERT_EQ(ring.Write(small.data(), 3), AV_RING_OK);
    std::vector<BYTE> out(9, 0xEE);
    DWORD length = 0;
    // A 9-byte destination cannot hold the 10-byte record: the read reports its length, copies
    // nothing and drops it, so the next read yields the 3-byte record.
    EXPECT_EQ(ring.Read(out.data(), 9, &length), AV_RING_TOO_LARGE);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(out, std::vector<BYTE>(9, 0xEE));
    ASSERT_EQ(ring.Read(out.data(), 9, &length), AV_RING_OK);
    EXPECT_EQ(length, 3u);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), out.begin()));
}

TEST(AvRing, FreshFlushedAndUnallocatedRings) {
    KQ_AV_RingBuffer none;
    BYTE byte = 7;
    DWORD length = 0, timestamp = 0;
    // An unallocated ring refuses writes as full and reports itself entirely free.
    EXPECT_EQ(none.Write(&byte, 1), AV_RING_FULL);
    EXPECT_EQ(none.Read(&byte, 1, &length), AV_RING_EMPTY);
    EXPECT_FALSE(none.PeekTimestamp(&timestamp));
    EXPECT_EQ(none.FreePercent(), 100u);
    EXPECT_EQ(none.UsedBytes(), 0u);

    KQ_AV_RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(kCapacity + 3)); // rounded down to a multiple of 4
    EXPECT_EQ(ring.Capacity(), kCapacity);
    EXPECT_EQ(ring.Read(&byte, 1, &length), AV_RING_EMPTY);
    EXPECT_EQ(ring.FreePercent(), 100u);
    const std::vector<BYTE> unit = pattern(12, 3);
    ASSERT_EQ(ring.Write(unit.data(), 12), AV_RING_OK);
    // Left unread so that Flush has a record to discard.
    ASSERT_EQ(ring.Write(unit.data(), 2), AV_RING_OK);
    std::vector<BYTE> out(12);
    // Starts at 7 so the check shows Read overwrote it.
    DWORD flushes = 7;
    // The optional fourth argument returns a flush count tied to the record; compare 0 here with 1
    // for the record written after Flush below.
    ASSERT_EQ(ring.Read(out.data(), 12, &length, &flushes), AV_RING_OK);
    EXPECT_EQ(flushes, 0u) << "read before any flush";
    ring.Flush();
    EXPECT_EQ(ring.Flushes(), 1u);
    EXPECT_EQ(ring.UsedBytes(), 0u);
    EXPECT_FALSE(ring.PeekTimestamp(&timestamp));
    EXPECT_EQ(ring.Read(&byte, 1, &length), AV_RING_EMPTY);
    ASSERT_EQ(ring.Write(unit.data(), 1), AV_RING_OK);
    ASSERT_EQ(ring.Read(&byte, 1, &length, &flushes), AV_RING_OK);
    EXPECT_EQ(byte, unit[0]);
    EXPECT_EQ(flushes, 1u) << "written after the flush";
}

TEST(AvRing, FreeShareAndTimestampAcrossTheWrap) {
    KQ_AV_RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(400));
    const std::vector<BYTE> half = pattern(196, 9);
    ASSERT_EQ(ring.Write(half.data(), 196), AV_RING_OK);
    // The 196 data bytes make a 200-byte record, exactly half of 400.
    EXPECT_EQ(ring.FreePercent(), 50u);
    DWORD length = 0;
    std::vector<BYTE> out(400);
    // Reading it back leaves both positions at 200.
    ASSERT_EQ(ring.Read(out.data(), 400, &length), AV_RING_OK);
    // Positions at 200: a record of 196 bytes reaches 4 bytes short of the end, the next one's length word
    // sits there and its data (a timestamp) starts at offset 0.
    ASSERT_EQ(ring.Write(half.data(), 192), AV_RING_OK);
    ASSERT_EQ(ring.Read(out.data(), 400, &length), AV_RING_OK);
    const BYTE unit[6] = {0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
    // Positions stand at 396: the 12-byte record puts its length word at 396..399, data at 0..5
    // and padding at 6..7, so the timestamp is read from the ring's start.
    ASSERT_EQ(ring.Write(unit, sizeof unit), AV_RING_OK);
    DWORD timestamp = 0;
    ASSERT_TRUE(ring.PeekTimestamp(&timestamp));
    EXPECT_EQ(timestamp, 0x12345678u);
    EXPECT_EQ(ring.UsedBytes(), 12u);
    EXPECT_EQ(ring.FreePercent(), 97u); // 388 * 100 / 400, rounded down
    const BYTE tiny[3] = {1, 2, 3};
    ASSERT_EQ(ring.Read(out.data(), 400, &length), AV_RING_OK);
    ASSERT_EQ(ring.Write(tiny, 3), AV_RING_OK);
    EXPECT_FALSE(ring.PeekTimestamp(&timestamp)); // shorter than a timestamp
}

// Random lengths against a queue model: every geometry of wrap and refusal comes up.
TEST(AvRing, MatchesAQueueModel) {
    // Fixed seed: a failure replays at the same step.
    std::mt19937 random(5);
    KQ_AV_RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(256));
    std::deque<std::vector<BYTE>> model;
    DWORD modelUsed = 0;
    std::vector<BYTE> out(256);
    for (int step = 0; step < 20000; ++step) {
        if (random() % 2) {
            const DWORD length = 1 + random() % 80;
            const std::vector<BYTE> data = pattern(length, static_cast<BYTE>(step));
            // The model's record size, e.g. length 13 gives 4 + 16 = 20.
            const DWORD size = 4 + ((length + 3) & ~3u);
            const DWORD result = ring.Write(data.data(), length);
            // Acceptance needs the record strictly smaller than the free space, so the model's
            // used count stays below 256.
            ASSERT_EQ(result, size < 256 - modelUsed ? AV_RING_OK : AV_RING_FULL) << step;
            if (result == AV_RING_OK) {
                model.push_back(data);
                modelUsed += size;
            }
        } else {
            DWORD length = 0;
            // No record exceeds 80 data bytes, so the 256-byte destination rules out a too-large
            // result.
            const DWORD result = ring.Read(out.data(), out.size(), &length);
            if (model.empty()) {
                ASSERT_EQ(result, AV_RING_EMPTY) << step;
                continue;
            }
            ASSERT_EQ(result, AV_RING_OK) << step;
            ASSERT_EQ(std::vector<BYTE>(out.begin(), out.begin() + length), model.front()) << step;
            // The record's size is rebuilt from the length the read returned.
            modelUsed -= 4 + ((length + 3) & ~3u);
            model.pop_front();
        }
        ASSERT_EQ(ring.UsedBytes(), modelUsed) << step;
    }
}
// A reader waiting for timestamps: a record too short to hold one is removed; a unit is never taken for
// one, even when it arrives while the reader looks (the writer races the reader here).
TEST(AvRing, PeekUnitTimestampDropsOnlyShortRecords) {
    KQ_AV_RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(64));
    DWORD timestamp = 0;
    EXPECT_FALSE(ring.PeekUnitTimestamp(&timestamp)) << "empty";
    const BYTE shortRecord[2] = {1, 2};
    const BYTE unit[8] = {0x10, 0x20, 0, 0, 9, 9, 9, 9};
    ASSERT_EQ(ring.Write(shortRecord, 2), AV_RING_OK);
    ASSERT_EQ(ring.Write(unit, 8), AV_RING_OK);
    // The 2-byte front record cannot hold a timestamp: the peek removes it and reports false,
    // leaving the unit at the front.
    EXPECT_FALSE(ring.PeekUnitTimestamp(&timestamp)) << "the short record goes";
    ASSERT_TRUE(ring.PeekUnitTimestamp(&timestamp));
    // Bytes 10 20 00 00 read little-endian give 0x2010.
    EXPECT_EQ(timestamp, 0x2010u);
    EXPECT_TRUE(ring.PeekUnitTimestamp(&timestamp)) << "a peek takes nothing";

    KQ_AV_RingBuffer racing;
    ASSERT_TRUE(racing.Allocate(4096));
    constexpr DWORD kUnits = 20000;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (DWORD i = 0; i < kUnits;) {
            BYTE data[12] = {};
            std::memcpy(data, &i, 4);
            // Each record holds 4 to 12 bytes and starts with its index, so every unit carries a
            // timestamp; a refused write retries the same index.
            if (racing.Write(data, 4 + i % 9) == AV_RING_OK)
                ++i;
        }
        written = true;
    });
    DWORD expected = 0;
    bool inOrder = true;
    BYTE data[12];
    DWORD length = 0;
    while (inOrder && expected < kUnits) {
        // No record here is short, so a false peek means the ring is momentarily empty and the
        // reader spins.
        if (!racing.PeekUnitTimestamp(&timestamp))
            continue;
        // A mismatch or a failed read ends the loop; expected then points one past the failing
        // unit.
        inOrder = timestamp == expected && racing.Read(data, sizeof data, &length) == AV_RING_OK;
        ++expected;
    }
    while (!written) // a writer left behind a failure still ends
        racing.Read(data, sizeof data, &length);
    writer.join();
    EXPECT_TRUE(inOrder) << "unit " << expected - 1;
}

// One writer, one reader and a third thread that flushes: whatever the reader gets is a whole record in
// order, never bytes the writer was already reusing.
TEST(AvRing, FlushFromAThirdThreadNeverYieldsATornRecord) {
    KQ_AV_RingBuffer ring;
    ASSERT_TRUE(ring.Allocate(4096));
    constexpr DWORD kRecords = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<BYTE> data(300);
        for (DWORD sequence = 1; sequence <= kRecords;) {
            // Lengths run 4 to 293, within the 300-byte buffers, and vary so records wrap at many
            // positions.
            const DWORD length = 4 + sequence % 290;
            std::memcpy(data.data(), &sequence, 4);
            std::memset(data.data() + 4, static_cast<BYTE>(sequence), length - 4);
            // On a full ring the writer yields and retries; flushes from the other thread also
            // make room.
            if (ring.Write(data.data(), length) == AV_RING_OK)
                ++sequence;
            else
                std::this_thread::yield();
        }
        done = true;
    });
    std::thread flusher([&] {
        while (!done) {
            ring.Flush();
            std::this_thread::yield();
        }
    });
    DWORD last = 0, reads = 0;
    std::vector<BYTE> out(300);
    bool torn = false;
    // Reads until the writer has finished and the ring is drained; records lost to a flush simply
    // never arrive.
    while (!done || ring.UsedBytes() > 0) {
        DWORD length = 0;
        if (ring.Read(out.data(), out.size(), &length) != AV_RING_OK)
            continue;
        DWORD sequence = 0;
        std::memcpy(&sequence, out.data(), 4);
        // Flushes may drop records, so sequences may skip but must rise; the length and fill byte
        // must match the sequence, otherwise bytes of two records mixed.
        bool whole = sequence > last && length == 4 + sequence % 290;
        for (DWORD i = 4; whole && i < length; ++i)
            whole = out[i] == static_cast<BYTE>(sequence);
        torn |= !whole;
        last = sequence;
        ++reads;
    }
    writer.join();
    flusher.join();
    EXPECT_FALSE(torn);
    // Guards against a run where every record was flushed away, which would make the torn check
    // vacuous.
    EXPECT_GT(reads, 0u);
}

} // namespace
