// What an access unit holds, for every consumer that asks whether a unit is an IDR picture, carries a
// picture at all or parameter sets (GOP caches, recording start and durations, the MP4 writer), or marks its
// pictures as field pairs: the NAL headers behind each 3- or 4-byte start code are scanned; nothing is read
// at a fixed offset. Units come from the box: every read is bounded by the length given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct AccessUnitKind {
    bool idr = false;           // a NAL unit of type 5 (IDR slice)
    bool parameterSets = false; // a NAL unit of type 7 or 8 (sequence or picture parameter set)
    bool picture = false;       // a slice (NAL unit of type 1 to 5)
    // What the unit's last field-pair SEI says (the box's private SEI, payload type 224 of one byte, read as
    // the decoder reads it: the first three bytes of an SEI NAL unit E0 01 xx, bit 0 of xx): true for field
    // pairs, false for frames; none without such an SEI.
    std::optional<bool> fieldPairs;
};

// The box's field-pair SEI saying field pairs (E0 01 01), a NAL unit of its own with its 4-byte start code
// and trailing bits.
inline constexpr uint8_t kFieldPairSei[] = {0x00, 0x00, 0x00, 0x01, 0x06, 0xE0, 0x01, 0x01, 0x80};

// An access unit in Annex B form (start codes included).
AccessUnitKind ScanAccessUnit(const uint8_t* data, size_t length);
// A MediaUnit: the 4-byte timestamp, then the access unit.
AccessUnitKind ScanMediaUnit(const uint8_t* unit, size_t length);
