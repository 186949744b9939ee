/*
 * Checks how ScanMediaUnit and ScanAccessUnit classify an access unit from the NAL headers behind
 * its start codes: whether it holds an IDR slice, parameter sets or any picture slice. A media
 * unit is four timestamp bytes followed by the access unit; ScanAccessUnit takes the access unit
 * alone. The parameterised cases run each unit through both functions and expect the same answer.
 * One test checks the field-pair flag read from an SEI with a fixed header, and another checks the
 * kinds of every unit in the shared stream fixture.
 */
#include "media/AccessUnitKind.h"
#include "tests/support/fakes/StreamFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// One case: the expected three flags for one media unit.
struct KindCase {
    const char* name;
    std::vector<uint8_t> unit; // a MediaUnit: timestamp, then the access unit
    bool idr;
    bool parameterSets;
    bool picture;
};

// Googletest calls this to print a case, so failures show the case's name and not its bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class UnitKinds : public testing::TestWithParam<KindCase> {};

TEST_P(UnitKinds, ScansEveryNalHeader) {
    const KindCase& c = GetParam();
    const AccessUnitKind kind = ScanMediaUnit(c.unit.data(), c.unit.size());
    EXPECT_EQ(kind.idr, c.idr);
    EXPECT_EQ(kind.parameterSets, c.parameterSets);
    EXPECT_EQ(kind.picture, c.picture);
    // Only a unit longer than its four timestamp bytes has an access unit to scan on its own.
    if (c.unit.size() > 4) {
        const AccessUnitKind bare = ScanAccessUnit(c.unit.data() + 4, c.unit.size() - 4);
        EXPECT_EQ(bare.idr, c.idr);
        EXPECT_EQ(bare.parameterSets, c.parameterSets);
        EXPECT_EQ(bare.picture, c.picture);
    }
}

// The NAL type is the header byte's low five bits: 0x65 & 0x1F = 5 and 0x25 & 0x1F = 5 are IDR
// slices, 0x41 and 0x01 give 1 (a non-IDR slice), 0x67 and 0x68 give 7 and 8 (parameter sets), and
// 0x06 gives 6 (SEI).
INSTANTIATE_TEST_SUITE_P(
    MediaUnit, UnitKinds,
    testing::Values(
        KindCase{"IdrBehindFourByteCode", {1, 2, 3, 4, 0, 0, 0, 1, 0x65, 0x88}, true, false, true},
        KindCase{"IdrBehindThreeByteCode", {1, 2, 3, 4, 0, 0, 1, 0x65, 0x88}, true, false, true},
        KindCase{"ParameterSetsThenIdr",
                 {0, 0, 0, 0, 0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88},
                 true,
                 true,
                 true},
        KindCase{"SeiThenPictureParameterSet",
                 {9, 9, 9, 9, 0, 0, 0, 1, 0x06, 0xE0, 0, 0, 0, 1, 0x68, 0xCE},
                 false,
                 true,
                 false},
        KindCase{"IdrAfterNonIdrSlice",
                 {0, 0, 0, 0, 0, 0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x25, 0xB8},
                 true,
                 false,
                 true},
        KindCase{
            "NonIdrSlices", {0, 0, 0, 0, 0, 0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1, 0x01, 0x9E}, false, false, true},
        // Timestamp bytes that look like a start code and an IDR header are not part of the unit.
        KindCase{"TimestampLooksLikeStartCode", {0, 0, 1, 0x65, 0, 0, 0, 1, 0x41, 0x9A}, false, false, true},
        KindCase{"StartCodeWithoutHeaderAtTheEnd",
                 {0, 0, 0, 0, 0, 0, 0, 1, 0x41, 0x9A, 0, 0, 1},
                 false,
                 false,
                 true},
        KindCase{"OnlyATimestamp", {0, 0, 1, 0x65}, false, false, false},
        KindCase{"Empty", {}, false, false, false}),
    [](const testing::TestParamInfo<KindCase>& info) { return info.param.name; });

// The field-pair SEI as the decoder reads it: an SEI NAL unit that begins E0 01, bit 0 of the third byte;
// the last one of a unit counts.
TEST(MediaUnit, FieldPairSei) {
    // fieldPairs is empty when no SEI of the expected form was found, and otherwise holds bit 0 of
    // its third byte.
    struct Case {
        const char* name;
        std::vector<uint8_t> unit;
        std::optional<bool> fieldPairs;
    };
    // For example, the last of two SEIs has 0x02 as its third byte, so bit 0 is clear and the
    // answer is false although the first SEI said true.
    const Case cases[] = {
        {"before parameter sets",
         {0, 0, 0, 0, 0, 0, 0, 1, 0x06, 0xE0, 0x01, 0x01, 0x80, 0, 0, 0, 1, 0x67, 0x42},
         true},
        {"for frames", {0, 0, 0, 0, 0, 0, 1, 0x06, 0xE0, 0x01, 0x00, 0x80, 0, 0, 1, 0x65, 0x88}, false},
        {"the last of two",
         {0, 0, 0, 0, 0, 0, 1, 0x06, 0xE0, 0x01, 0x01, 0x80, 0, 0, 1, 0x06, 0xE0, 0x01, 0x02, 0x80},
         false},
        {"another payload size", {0, 0, 0, 0, 0, 0, 1, 0x06, 0xE0, 0x02, 0x01, 0x01, 0x80}, std::nullopt},
        {"another payload type", {0, 0, 0, 0, 0, 0, 1, 0x06, 0x05, 0x01, 0x01, 0x80}, std::nullopt},
        {"cut short", {0, 0, 0, 0, 0, 0, 1, 0x06, 0xE0, 0x01}, std::nullopt},
        {"not an SEI", {0, 0, 0, 0, 0, 0, 1, 0x01, 0xE0, 0x01, 0x01}, std::nullopt},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case name to any failure inside this pass.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanMediaUnit(c.unit.data(), c.unit.size()).fieldPairs, c.fieldPairs);
    }
}

TEST(MediaUnit, KindsOfTheFixtureUnits) {
    const streamfixture::Fixture& fixture = streamfixture::fixture();
    int idr = 0, parameterSets = 0;
    for (const streamfixture::Unit& unit : fixture.units()) {
        const AccessUnitKind kind = ScanMediaUnit(unit.media.data(), unit.media.size());
        // Each fixture unit is labelled idr, params or another kind; a params unit holds no
        // picture, and every other unit does.
        EXPECT_EQ(kind.idr, unit.kind == "idr") << unit.timestamp;
        EXPECT_EQ(kind.parameterSets, unit.kind == "params") << unit.timestamp;
        EXPECT_EQ(kind.picture, unit.kind != "params") << unit.timestamp;
        idr += kind.idr;
        parameterSets += kind.parameterSets;
    }
    // The fixture stream holds three IDR units and three parameter-set units.
    EXPECT_EQ(idr, 3);
    EXPECT_EQ(parameterSets, 3);
}

} // namespace
