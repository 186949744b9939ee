/*
 * Portable byte movers between picture rows at a caller's stride and work blocks at a fixed stride
 * of 8, written as plain loops and memcpy with no alignment needs. The edge gather and scatter
 * pair, and the luma row gather and scatter pair, are each other's inverse over the bytes they
 * both touch. The macroblock stores unpack the work buffers' layout into picture rows.
 */
#include "h264/kernels/portable/Portable.h"

#include <cstring>

namespace h264::portable {

// Each element above the diagonal swaps with its mirror once; starting c at r + 1 leaves the
// diagonal alone and keeps pairs from being swapped back.
void Transpose8x8(uint8_t* block) {
    for (int r = 0; r < 8; ++r)
        for (int c = r + 1; c < 8; ++c) {
            const uint8_t t = block[8 * r + c];
            block[8 * r + c] = block[8 * c + r];
            block[8 * c + r] = t;
        }
}

// Column c of row r lands at byte 8c + r; first fills bytes 0..31 and second bytes 32..63. For
// example, row 3, column 2 of first goes to byte 19.
void GatherEdgeColumns(const uint8_t* first, const uint8_t* second, uint8_t* destination, int stride) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c) {
            destination[8 * c + r] = first[r * stride + c];
            destination[32 + 8 * c + r] = second[r * stride + c];
        }
}

// Reads byte 8c + r back to row r, column c. For example, byte 19 returns to row 3, column 2 of
// first.
void ScatterEdgeColumns(uint8_t* first, uint8_t* second, const uint8_t* source, int stride) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c) {
            first[r * stride + c] = source[8 * c + r];
            second[r * stride + c] = source[32 + 8 * c + r];
        }
}

// Takes rows 0 and 1 of source, one after the other.
void GatherChromaRows(uint8_t* destination, const uint8_t* source, int stride) {
    std::memcpy(destination, source, 8);
    std::memcpy(destination + 8, source + stride, 8);
}

void CopyRow8(const uint8_t* source, uint8_t* destination) {
    std::memcpy(destination, source, 8);
}

// Left gets columns 0..7 and right gets columns 8..15 of each row.
void GatherLumaRows(uint8_t* left, uint8_t* right, const uint8_t* source, int stride) {
    for (int r = 0; r < 4; ++r) {
        std::memcpy(left + 8 * r, source + r * stride, 8);
        std::memcpy(right + 8 * r, source + r * stride + 8, 8);
    }
}

// Writes only rows 0..2 of each half; row 3 of the blocks is not stored.
void ScatterLumaRows(const uint8_t* left, const uint8_t* right, uint8_t* destination, int stride) {
    for (int r = 0; r < 3; ++r) {
        std::memcpy(destination + r * stride, left + 8 * r, 8);
        std::memcpy(destination + r * stride + 8, right + 8 * r, 8);
    }
}

// The buffer keeps 8-wide halves at stride 8: left rows 0..7 at 0, right at 64, and the next 8
// rows from 128. For example, y = 10 reads 144 and 208.
void StoreLumaMacroblock(uint8_t* destination, const LumaWorkBuffer* luma, int stride) {
    for (int y = 0; y < 16; ++y) {
        const uint8_t* row = luma->bytes + (y / 8) * 128 + (y % 8) * 8;
        std::memcpy(destination + y * stride, row, 8);
        std::memcpy(destination + y * stride + 8, row + 64, 8);
    }
}

// Each plane's rows are 8 contiguous bytes; Cb and Cr share one picture stride.
void StoreChromaMacroblock(uint8_t* cbDestination, uint8_t* crDestination, const ChromaWorkBuffer* cb,
                           const ChromaWorkBuffer* cr, int stride) {
    for (int y = 0; y < 8; ++y) {
        std::memcpy(cbDestination + y * stride, cb->bytes + 8 * y, 8);
        std::memcpy(crDestination + y * stride, cr->bytes + 8 * y, 8);
    }
}

} // namespace h264::portable
