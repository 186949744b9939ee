// The test box's live records with each way of marking field pairs: where the field-pair SEI goes, and that
// the stream around it is the fixture's, looped.
#include "tests/support/testbox/LiveFeed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using testbox::FieldPairMarks;

struct Sent {
    std::uint8_t type;
    std::uint32_t count;
    std::uint32_t timestamp; // ms after the first record
    std::vector<std::uint8_t> payload;
};

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The records a feed sends in the first untilMs of its stream.
std::vector<Sent> feed(const FieldPairMarks& marks, std::uint32_t untilMs) {
    const auto records = testbox::LiveRecords::Load(std::string(VELOQ_FIXTURES_DIR) + "/stream", marks);
    testbox::LiveFeed feed(records);
    std::vector<Sent> sent;
    std::uint32_t first = 0;
    for (;;) {
        const std::vector<std::uint8_t> record = feed.Take();
        const std::size_t length = record[1] | record[2] << 8;
        EXPECT_EQ(record.size(), 3 + length);
        Sent s{record[0], le32(record, 3), le32(record, 7), {record.begin() + 11, record.end()}};
        if (sent.empty())
            first = s.timestamp;
        s.timestamp -= first;
        if (s.timestamp >= untilMs)
            return sent;
        sent.push_back(std::move(s));
    }
}

std::vector<std::uint8_t> nal(std::initializer_list<std::uint8_t> bytes) {
    return bytes;
}

struct Case {
    const char* name;
    FieldPairMarks marks;
    std::vector<std::uint32_t> markedMs; // in the first 5 s
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FieldPairMarksTest : public testing::TestWithParam<Case> {};

// The fixture loops every 1.6 s with an IDR picture every 0.64 s: at 0, 0.64, 1.28, 1.6, 2.24, 2.88, 3.2,
// 3.84, 4.48 and 4.8 s.
TEST_P(FieldPairMarksTest, TheSeiStandsBeforeTheIdrPicturesTheMarksName) {
    const std::vector<Sent> sent = feed(GetParam().marks, 5000);
    std::vector<std::uint32_t> marked;
    std::vector<Sent> rest;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].count, i);
        if (!testbox::IsFieldPairSei(sent[i].payload)) {
            rest.push_back(sent[i]);
            continue;
        }
        EXPECT_EQ(sent[i].payload, testbox::FieldPairSei());
        EXPECT_EQ(sent[i].type, 15);
        // Then the IDR picture's parameter sets, in the same unit's time.
        ASSERT_LT(i + 1, sent.size());
        EXPECT_EQ(sent[i + 1].payload.at(0) & 0x1F, 7) << "at " << sent[i].timestamp << " ms";
        EXPECT_EQ(sent[i + 1].timestamp, sent[i].timestamp);
        marked.push_back(sent[i].timestamp);
    }
    EXPECT_EQ(marked, GetParam().markedMs);

    // Without the marks the stream is the fixture's, looped.
    const auto plain = testbox::LiveRecords::Load(std::string(VELOQ_FIXTURES_DIR) + "/stream",
                                                  FieldPairMarks{FieldPairMarks::Never});
    const std::vector<testbox::LiveRecord>& loop = plain->Records();
    ASSERT_GT(rest.size(), 2 * loop.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const testbox::LiveRecord& r = loop[i % loop.size()];
        ASSERT_EQ(rest[i].payload, r.payload) << "record " << i;
        ASSERT_EQ(rest[i].type, r.video ? 15 : 10);
        ASSERT_EQ(rest[i].timestamp, r.timestamp - loop.front().timestamp +
                                         plain->Period() * static_cast<std::uint32_t>(i / loop.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Marks, FieldPairMarksTest,
    testing::Values(
        Case{"AsFixture", {}, {0, 1600, 3200, 4800}},
        Case{
            "EveryIdr", {FieldPairMarks::EveryIdr}, {0, 640, 1280, 1600, 2240, 2880, 3200, 3840, 4480, 4800}},
        Case{"Never", {FieldPairMarks::Never}, {}},
        Case{"EverySecondFromAThird", FieldPairMarks::Every(1000, 300), {640, 1600, 2880, 3840, 4480}},
        Case{"EveryTwoSecondsFromTheStart", FieldPairMarks::Every(2000, 0), {0, 2240, 4480}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The SEI is recognised by its payload type alone; other SEI units and NAL units are not it.
TEST(FieldPairSei, IsKnownByItsPayloadType) {
    EXPECT_TRUE(testbox::IsFieldPairSei(testbox::FieldPairSei()));
    EXPECT_TRUE(testbox::IsFieldPairSei(nal({0x06, 0xE0, 0x01, 0x00, 0x80})));
    EXPECT_FALSE(testbox::IsFieldPairSei(nal({0x06, 0x05, 0x01, 0x00, 0x80})));
    EXPECT_FALSE(testbox::IsFieldPairSei(nal({0x65, 0xE0})));
    EXPECT_FALSE(testbox::IsFieldPairSei(nal({0x06})));
}

} // namespace
