/*
 * Scans an Annex B buffer for start codes and reads just enough of each unit's first bytes to tell
 * whether it uses a feature the decoder lacks. FirstBits strips emulation prevention bytes from at
 * most 16 payload bytes and reads single bits and unsigned Exp-Golomb codes from them, marking
 * when it runs out. A picture parameter set or slice is reported only when every bit asked for was
 * there.
 */
#include "decodefilter/H264Support.h"

#include "platform/dshow/Interfaces.h"

#include <cstddef>
#include <cstdint>

namespace {

// The first bytes of a unit's payload without its emulation prevention bytes, read bit by bit: enough for
// the few fields looked at here.
class FirstBits {
public:
    // After two zero bytes a 3 is dropped and the zero run restarts; copying stops at 16 kept
    // bytes or at the end of the input.
    FirstBits(const BYTE* data, size_t size) {
        int zeros = 0;
        for (size_t i = 0; i < size && count_ < sizeof bytes_; ++i) {
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            bytes_[count_++] = data[i];
        }
    }
    // Past the kept bytes it gives 0 and marks the read short, so callers can discard the value.
    unsigned Bit() {
        if (at_ >= 8 * count_) {
            short_ = true;
            return 0;
        }
        const unsigned bit = (bytes_[at_ / 8] >> (7 - at_ % 8)) & 1;
        ++at_;
        return bit;
    }
    // Counts leading zeros, capped at 31 to fit 32 bits, then reads that many bits after the 1:
    // e.g. 011 gives one zero, value 3, result 2.
    uint32_t Ue() {
        int zeros = 0;
        while (!Bit() && !short_ && zeros < 31)
            ++zeros;
        uint32_t value = 1;
        for (int i = 0; i < zeros; ++i)
            value = value << 1 | Bit();
        return value - 1;
    }
    bool Read() const { return !short_; } // every bit asked for was there

private:
    BYTE bytes_[16] = {};
    size_t count_ = 0;
    size_t at_ = 0;
    bool short_ = false;
};

bool highProfile(unsigned profileIdc) {
    switch (profileIdc) {
    case 44:
    case 83:
    case 86:
    case 100:
    case 110:
    case 118:
    case 122:
    case 128:
    case 134:
    case 135:
    case 138:
    case 139:
    case 244:
        return true;
    default:
        return false;
    }
}

constexpr unsigned kSlice = 1, kIdrSlice = 5, kSequenceParameters = 7, kPictureParameters = 8;
constexpr uint32_t kSliceB = 1; // slice_type modulo 5

} // namespace

// Null or empty input gives S_OK.
HRESULT CheckH264Support(const BYTE* data, LONG length) {
    if (!data || length <= 0)
        return S_OK;
    const size_t size = static_cast<size_t>(length);
    // The bound keeps the unit's header byte inside the input; a four-byte start code is found at
    // its last three bytes.
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const size_t unit = i + 3;
        // The payload starts after the one-byte header; its size cannot underflow, since unit is
        // below size.
        FirstBits bits(data + unit + 1, size - unit - 1);
        switch (data[unit] & 0x1F) {
        case kSequenceParameters:
            // profile_idc is the byte right after the header.
            if (unit + 1 < size && highProfile(data[unit + 1]))
                return VIDEO_E_H264_HIGH_PROFILE;
            break;
        case kPictureParameters:
            bits.Ue(); // pic_parameter_set_id
            bits.Ue(); // seq_parameter_set_id
            if (bits.Bit() && bits.Read())
                return VIDEO_E_H264_CABAC; // entropy_coding_mode_flag
            break;
        case kSlice:
        case kIdrSlice:
            bits.Ue(); // first_mb_in_slice
            // slice_type 1 and 6 both mean B: e.g. 6 % 5 == 1.
            if (bits.Ue() % 5 == kSliceB && bits.Read())
                return VIDEO_E_H264_B_PICTURES;
            break;
        default:
            break;
        }
        // The scan resumes after the header byte, so the payload is still searched for later start
        // codes.
        i = unit;
    }
    return S_OK;
}
